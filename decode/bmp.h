// The project's own BMP decoder, reading the file through its source (in
// memory, or from the file in pieces), the same on every host and in the
// web page. It reads every kind of bitmap in
// common use:
//   headers   OS/2 1.x (12 bytes), OS/2 2.x (16 to 64), Windows' 40, 52,
//             56, 108 and 124; the file header's size field is not read
//   pixels    1, 4 and 8 bits through a colour table; 16 and 32 bits
//             through bit fields (5-5-5 and 8-8-8 by default, any
//             contiguous masks given, an alpha mask among them); 24 bits
//   coding    uncompressed, RLE8, RLE4, bottom row first or top row first
// Channels narrower or wider than 8 bits become 8 as EightBits says.
// Every kind is decoded whole (DecodeBmp) or row by row, top row first,
// into a screen (StreamBmp), with the same pixels.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "make_screen.h"
#include "pixels.h"
#include "source.h"

namespace pix::decode {

enum class BmpCoding { Indexed, Fields, Rle8, Rle4 };

inline bool IsRunLength(BmpCoding coding) { return coding == BmpCoding::Rle8 || coding == BmpCoding::Rle4; }

// A channel of a 16-, 24- or 32-bit pixel: (pixel & mask) >> shift, of
// `bits` bits; bits 0 where the channel is absent.
struct BmpChannel {
    std::uint32_t mask = 0;
    unsigned shift = 0, bits = 0;
};

// What a bitmap's headers say, checked.
struct BmpLayout {
    std::uint32_t width = 0, height = 0;
    bool topDown = false;
    unsigned bits = 0;  // a pixel's
    BmpCoding coding = BmpCoding::Indexed;
    std::array<BmpChannel, 4> channels;  // red, green, blue, alpha
    std::array<std::uint8_t, 3 * 256> palette{};  // red, green, blue; black past the file's entries
    std::uint64_t pixelsAt = 0;  // in the file; RLE codes run from here to its end
    std::uint64_t stride = 0;  // bytes a row, a multiple of 4
};

// The layout of a bitmap (`source` begins with "BM"). The size it claims
// is judged first: TooLarge past the limits of a picture fitted by rows,
// before anything else is read.
Result ReadBmpLayout(Source& source, BmpLayout& layout);

// Whether a bitmap's rows go to the screen as they are decoded
// (decode::DecodeForScreen): every kind's do.
bool StreamsByRows(const BmpLayout& layout);

// RLE8 or RLE4 codes, expanded into `pixels` (three channels a pixel),
// which hold the colour of entry 0 where the codes set none.
Result ExpandRle(Source& source, const BmpLayout& layout, Pixels& pixels);
// The same a row at a time, top row first, into `row` (width pixels of
// three channels) and on to `screen`. Rows stored bottom first are found
// by a first pass over the codes, which keeps where each row begins (24
// bytes a row) and checks them all before any row is given.
Result StreamRle(Source& source, const BmpLayout& layout, std::uint8_t* row,
                 picture::RowScreen& screen);

// The whole bitmap of `layout` (ReadBmpLayout's) as pixels: three
// channels, or four with an alpha mask; judged against the limits of a
// picture decoded whole.
Result DecodeBmp(Source& source, const BmpLayout& layout, Pixels& pixels);
// The same, its rows top first, each laid over `background` where it has
// alpha, into `screen`, started for the bitmap's size: memory for a row.
// Rows stored bottom first are read from the file's end back, each piece
// of the file read ending with the row wanted.
Result StreamBmp(Source& source, const BmpLayout& layout, Background background, picture::RowScreen& screen);

}  // namespace pix::decode
