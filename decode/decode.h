// Reading the pictures pixfit takes, behind an interface of their own:
// PNG (every colour type and depth, interlaced), JPEG (baseline,
// progressive and arithmetic-coded, grey, colour or CMYK, turned as its
// EXIF orientation says), GIF (its first frame) and BMP (every kind that
// bmp.h lists). PNG and JPEG are decoded by libpng and libjpeg-turbo, the
// same versions on every host (system.h), GIF and BMP by the project's own
// code. Transparent pixels are laid over a background colour, black unless
// one is given.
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

// Where the decoders' libraries have no setjmp to unwind a failed call to
// (the page), the run ends in it, by this function of the program's: it
// refuses the picture as Decode's `result` would have it refused, and ends
// the run (the page gives each run one picture).
[[noreturn]] void EndRefused(Result result);

}  // namespace pix::decode
