// Reading the pictures pixfit takes, behind an interface of their own:
// PNG (every colour type and depth, interlaced), JPEG (baseline,
// progressive and arithmetic-coded, grey, colour or CMYK, turned as its
// EXIF orientation says), GIF (its first frame) and BMP (every kind that
// bmp.h lists). PNG and JPEG are decoded by the host's libraries
// (system.h), GIF and BMP by the project's own code. The web page decodes the
// other formats itself and hands over their pixels (decode_page.cpp).
// Transparent pixels are laid over a background colour, black unless one
// is given.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "fit.h"

namespace pix::decode {

enum class Result { Decoded, UnknownFormat, Corrupt, TooLarge, OutOfMemory };

// Red, green and blue, 8 bits each.
using Background = std::array<std::uint8_t, 3>;

// On Decoded, `picture` holds 8-bit sRGB pixels in memory that Release
// gives back, each transparent or translucent one laid over `background`.
Result Decode(std::span<const std::uint8_t> file, picture::Picture& picture, Background background = {});
void Release(picture::Picture& picture);

}  // namespace pix::decode
