// Reading the pictures pixfit takes, behind an interface of their own, so
// that the web page can hand over the browser's pixels in their place:
// PNG (every colour type and depth, interlaced), JPEG (baseline and
// progressive), GIF (its first frame) and BMP (1 to 32 bits per pixel,
// RLE4 and RLE8, either row order). Transparent pixels are laid over black.
#pragma once

#include <cstdint>
#include <span>

#include "fit.h"

namespace pix::decode {

enum class Result { Decoded, UnknownFormat, Corrupt, TooLarge, OutOfMemory };

// On Decoded, `picture` holds 8-bit sRGB pixels in memory that Release
// gives back.
Result Decode(std::span<const std::uint8_t> file, picture::Picture& picture);
void Release(picture::Picture& picture);

}  // namespace pix::decode
