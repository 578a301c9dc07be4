// The two palette mappings between the screen's 6-bit colour values and the
// bitmap's 8-bit ones. Screen entries are red, green, blue; colour-table
// entries are blue, green, red and a reserved byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "bitmap.h"
#include "screen.h"

namespace pix {

// Fills all 256 colour entries: each value times 4, keeping the low 8 bits
// (63 becomes 252, 64 becomes 0: no clamping, no scaling to 255), and every
// reserved byte 0.
void ScreenToBitmapPalette(std::span<const std::uint8_t, kPaletteBytes> palette, ColourTable table);

// Fills palette entries 0 to count - 1, each value shifted right by 2; the
// reserved bytes are not read and entries from `count` on are left as they
// were. `count` is at most 256.
void BitmapToScreenPalette(std::span<const std::uint8_t, kColourTableBytes> table, std::size_t count,
                           ScreenPalette palette);

}  // namespace pix
