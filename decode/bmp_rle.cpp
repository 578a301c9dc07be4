// RLE8 and RLE4: pairs of bytes, each a run of one colour (two alternating
// in RLE4), or after a 0 an end of row, the end of the bitmap, a move of
// the pen, or a run of pixels as they are. A run of one colour past the
// end of its row is cut there; a run as they are that doesn't fit its row
// is an error, as are codes that stop before every row is reached.
#include <cstring>

#include "bmp.h"

namespace pix::decode {
namespace {

// The pen: where the next pixel goes, counted in the file's order of
// rows; pixels that fall outside the picture are dropped.
struct Pen {
    const BmpLayout& layout;
    Pixels& pixels;
    std::uint64_t x = 0, y = 0;

    void Put(unsigned index) {
        if (x < layout.width && y < layout.height) {
            const std::uint64_t row = layout.topDown ? y : layout.height - 1 - y;
            std::memcpy(pixels.bytes + 3 * (row * layout.width + x), &layout.palette[3 * index], 3);
        }
        ++x;
    }
    // Past the last pixel of the last row.
    bool Done() const { return y >= layout.height || (y + 1 == layout.height && x >= layout.width); }
};

// The `i`th of the pixels packed in `bytes`, two to a byte in RLE4, the
// first in the high bits.
unsigned Packed(const std::uint8_t* bytes, std::uint32_t i, bool rle4) {
    return rle4 ? (i % 2 == 0 ? bytes[i / 2] >> 4 : bytes[i / 2] & 15u) : bytes[i];
}

}  // namespace

Result ExpandRle(std::span<const std::uint8_t> codes, const BmpLayout& layout, Pixels& pixels) {
    const bool rle4 = layout.coding == BmpCoding::Rle4;
    const std::uint64_t count = std::uint64_t{layout.width} * layout.height;
    for (std::uint64_t i = 0; i < count; ++i) std::memcpy(pixels.bytes + 3 * i, &layout.palette[0], 3);
    Pen pen{layout, pixels};
    std::size_t at = 0;
    while (at + 2 <= codes.size()) {
        const std::uint32_t first = codes[at], second = codes[at + 1];
        at += 2;
        if (first > 0) {
            const std::uint64_t end = pen.x + first;
            for (std::uint32_t i = 0; pen.x < end && pen.x < layout.width; ++i)
                pen.Put(rle4 ? (i % 2 == 0 ? second >> 4 : second & 15) : second);
            pen.x = end;  // past the rest of a run cut at the row's end
        } else if (second == 0) {
            pen.x = 0;
            ++pen.y;
        } else if (second == 1) {
            return Result::Decoded;
        } else if (second == 2) {
            if (at + 2 > codes.size()) return Result::Corrupt;
            pen.x += codes[at];
            pen.y += codes[at + 1];
            at += 2;
        } else {
            const std::size_t bytes = rle4 ? (second + 1) / 2 : second;
            if (pen.x + second > layout.width || at + bytes > codes.size()) return Result::Corrupt;
            for (std::uint32_t i = 0; i < second; ++i) pen.Put(Packed(codes.data() + at, i, rle4));
            at += bytes + bytes % 2;  // padded to a 16-bit word
        }
    }
    // Codes that end without the end of the bitmap are whole only if they
    // reached its last pixel.
    return pen.Done() ? Result::Decoded : Result::Corrupt;
}

}  // namespace pix::decode
