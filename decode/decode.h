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
#include <optional>
#include <span>

#include "fit.h"
#include "make_screen.h"
#include "source.h"

namespace pix::decode {

enum class Result { Decoded, UnknownFormat, Corrupt, TooLarge, OutOfMemory };

// Red, green and blue, 8 bits each.
using Background = std::array<std::uint8_t, 3>;

// On Decoded, `picture` holds 8-bit sRGB pixels in memory that Release
// gives back, each transparent or translucent one laid over `background`.
// Where `fittedAs` is given, a JPEG at least twice the size it is fitted to
// on both axes is decoded at the largest of 1/2, 1/4 and 1/8 of its size
// that still leaves twice that size (libjpeg-turbo reduces it in its
// DCT, at a fraction of the cost of the whole picture), so that the
// picture comes out smaller than the file claims. The pixels decoded are
// judged against the limits of a picture decoded whole.
Result Decode(Source& source, picture::Picture& picture, Background background = {},
              std::optional<picture::Fit> fittedAs = std::nullopt);
Result Decode(std::span<const std::uint8_t> file, picture::Picture& picture, Background background = {},
              std::optional<picture::Fit> fittedAs = std::nullopt);

// Whether a picture that begins with these bytes (its first 8, or the
// whole of a shorter file) is read from its file in pieces as it is
// decoded (a PNG, a JPEG, a GIF, a BMP); any other is read whole first,
// into memory.
bool ReadInPieces(std::span<const std::uint8_t> start);

// Decode for a screen made as `options` say: a picture that can be fitted
// as its rows come (StreamsByRows in system.h and bmp.h: a PNG not
// interlaced, a JPEG, neither turned by its EXIF orientation, a GIF whose
// frame is not interlaced, any bitmap; none of the screen's own size as
// decoded) goes straight from the decoder into `screen`, started in
// `work`, with `streamed` set, in memory for a row of it, and gives the
// screen that the whole picture gives; any other is decoded into
// `picture` as Decode decodes it, fitted as `options.fit` says. The
// file's structure is read once, then the decoder reads it again from the
// start.
Result DecodeForScreen(Source& source, Background background, const picture::ScreenOptions& options,
                       const picture::Workspace& work, picture::RowScreen& screen, picture::Picture& picture,
                       bool& streamed);

// The divisor (1, 2, 4 or 8) at which a JPEG of width x height stored
// pixels, shown as its EXIF `orientation` says, is decoded when fitted as
// `fit`: the largest that leaves at least twice the screen pixels the
// picture is fitted to on both axes, and takes the same part of the
// reduced picture, to within one of its pixels, onto the same part of
// the screen.
unsigned JpegReduction(std::uint32_t width, std::uint32_t height, unsigned orientation, picture::Fit fit);
void Release(picture::Picture& picture);

// Where the decoders' libraries have no setjmp to unwind a failed call to
// (the page), the run ends in it, by this function of the program's: it
// refuses the picture as Decode's `result` would have it refused, and ends
// the run (the page gives each run one picture).
[[noreturn]] void EndRefused(Result result);

}  // namespace pix::decode
