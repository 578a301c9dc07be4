// The conversion at the heart of pixdump, in memory.
#pragma once

#include <cstdint>
#include <span>

#include "bitmap.h"
#include "screen.h"

namespace pix {

// What precedes the pixels in the bitmap: both headers and the colour table.
using BitmapHeaderArea = std::span<std::uint8_t, kPixelAreaOffset>;

// Turns a screen image into a bitmap: the rows of `pixels` bottom first,
// and `area` filled with the headers and the colour table made from
// `palette`.
void ScreenToBitmap(ScreenPixels pixels, std::span<const std::uint8_t, kPaletteBytes> palette,
                    BitmapHeaderArea area);

}  // namespace pix
