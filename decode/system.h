// The decoders of PNG, JPEG and GIF, behind one interface: libpng and
// libjpeg-turbo (libpng.cpp, libjpeg.cpp), the same versions on every host
// (Debian's), and the project's own GIF decoder (gif.cpp). Each is called on a file whose
// structure container.h has read and found whole and within the limits;
// each gives the pixels at the size the file claims.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "container.h"
#include "make_screen.h"
#include "pixels.h"
#include "source.h"

namespace pix::decode {

// Three channels, or four where the picture may hold alpha; a 16-bit
// sample reduced to its high byte, as EightBits does.
Result DecodePng(Source& source, Pixels& pixels);

// A PNG that is not interlaced, of the size `screen` was started for, its
// rows laid over `background` and given to the screen as they are
// decoded: memory for one row.
Result StreamPng(Source& source, Background background, picture::RowScreen& screen);

// Three channels, as stored (the EXIF orientation is not applied), each
// side divided by `reduction` (1, 2, 4 or 8) and rounded up.
Result DecodeJpeg(Source& source, unsigned reduction, Pixels& pixels);

// The same, of the size `screen` was started for, its rows given to the
// screen as they are decoded: memory for one row.
Result StreamJpeg(Source& source, unsigned reduction, picture::RowScreen& screen);

// The first frame's entries, one channel of frameWidth x frameHeight,
// rows top first (an interlaced frame's put in order), and the colour
// table it uses (its own or the global one); `colours` is 0 where there
// is none. Corrupt where a code is not in the LZW table, or the data ends
// before the frame does.
struct GifFrame {
    Pixels entries;
    std::array<std::uint8_t, 3 * 256> palette{};
    unsigned colours = 0;
};
Result DecodeGifFrame(std::span<const std::uint8_t> file, const GifLayout& layout, GifFrame& frame);

}  // namespace pix::decode
