// RLE8 and RLE4: pairs of bytes, each a run of one colour (two alternating
// in RLE4), or after a 0 an end of row, the end of the bitmap, a move of
// the pen, or a run of pixels as they are. A run of one colour past the
// end of its row is cut there; a run as they are that doesn't fit its row
// is an error, as are codes that stop before every row is reached.
//
// The codes are read a row at a time, the pen kept between rows, so that
// the whole bitmap and its rows one by one come from the same steps. They
// run from the bitmap's pixels to the end of its file.
#include <cstdlib>
#include <cstring>

#include "bmp.h"

namespace pix::decode {
namespace {

// The pen: the next code, and where its next pixel goes, counted in the
// file's order of rows; pixels that fall outside the picture are dropped.
struct RlePen {
    std::uint64_t at = 0;  // in the file
    std::uint64_t x = 0, y = 0;
};

enum class RleEnd { Row, Bitmap, Corrupt };

// Past the last pixel of the last row.
bool Done(const RlePen& pen, const BmpLayout& layout) {
    return pen.y >= layout.height || (pen.y + 1 == layout.height && pen.x >= layout.width);
}

// The `i`th of the pixels packed in `bytes`, two to a byte in RLE4, the
// first in the high bits.
unsigned Packed(const std::uint8_t* bytes, std::uint32_t i, bool rle4) {
    return rle4 ? (i % 2 == 0 ? bytes[i / 2] >> 4 : bytes[i / 2] & 15u) : bytes[i];
}

// The codes from the pen on for as long as it stays in its row, their
// pixels put into `row` (width pixels of three channels), or only followed
// where it is null: Row where the pen moves on to a later row.
RleEnd ExpandRow(Source& source, const BmpLayout& layout, RlePen& pen, std::uint8_t* row) {
    const bool rle4 = layout.coding == BmpCoding::Rle4;
    const auto put = [&](unsigned index) {
        if (row != nullptr && pen.x < layout.width) std::memcpy(row + 3 * pen.x, &layout.palette[3 * index], 3);
        ++pen.x;
    };
    while (pen.at + 2 <= source.size) {
        const std::span<const std::uint8_t> pair = FewBytesAt(source, pen.at, 2);
        if (pair.size() < 2) return RleEnd::Corrupt;
        const std::uint32_t first = pair[0], second = pair[1];
        pen.at += 2;
        if (first > 0) {
            const std::uint64_t end = pen.x + first;
            for (std::uint32_t i = 0; pen.x < end && pen.x < layout.width; ++i)
                put(rle4 ? (i % 2 == 0 ? second >> 4 : second & 15) : second);
            pen.x = end;  // past the rest of a run cut at the row's end
        } else if (second == 0) {
            pen.x = 0;
            ++pen.y;
            return RleEnd::Row;
        } else if (second == 1) {
            return RleEnd::Bitmap;
        } else if (second == 2) {
            const std::span<const std::uint8_t> move = FewBytesAt(source, pen.at, 2);
            if (move.size() < 2) return RleEnd::Corrupt;
            const std::uint64_t y = pen.y;
            pen.x += move[0];
            pen.y += move[1];
            pen.at += 2;
            if (pen.y != y) return RleEnd::Row;
        } else {
            const std::size_t bytes = rle4 ? (second + 1) / 2 : second;
            const std::span<const std::uint8_t> packed = FewBytesAt(source, pen.at, bytes);
            if (pen.x + second > layout.width || packed.size() < bytes) return RleEnd::Corrupt;
            for (std::uint32_t i = 0; i < second; ++i) put(Packed(packed.data(), i, rle4));
            pen.at += bytes + bytes % 2;  // padded to a 16-bit word
        }
    }
    // Codes that end without the end of the bitmap are whole only if they
    // reached its last pixel.
    return Done(pen, layout) ? RleEnd::Bitmap : RleEnd::Corrupt;
}

Result ResultOf(RleEnd end) { return end == RleEnd::Bitmap ? Result::Decoded : Result::Corrupt; }

void FillRow(std::uint8_t* row, const BmpLayout& layout) {
    for (std::uint32_t x = 0; x < layout.width; ++x) std::memcpy(row + 3 * x, &layout.palette[0], 3);
}

// Where each row stored bottom first begins, in the picture's order (its
// top row first), found by following every code; a row that no code
// reaches has its `y` past the picture.
Result FindRows(Source& source, const BmpLayout& layout, RlePen* starts) {
    for (std::uint32_t y = 0; y < layout.height; ++y) starts[y].y = layout.height;
    RlePen pen{layout.pixelsAt};
    RleEnd end = RleEnd::Row;
    while (end == RleEnd::Row) {
        if (pen.y < layout.height) starts[layout.height - 1 - pen.y] = pen;
        end = ExpandRow(source, layout, pen, nullptr);
    }
    return ResultOf(end);
}

}  // namespace

Result ExpandRle(Source& source, const BmpLayout& layout, Pixels& pixels) {
    const std::size_t stride = 3 * std::size_t{layout.width};
    for (std::uint32_t y = 0; y < layout.height; ++y) FillRow(pixels.bytes + y * stride, layout);
    RlePen pen{layout.pixelsAt};
    RleEnd end = RleEnd::Row;
    while (end == RleEnd::Row) {
        std::uint8_t* row = nullptr;
        if (pen.y < layout.height) row = pixels.bytes + (layout.topDown ? pen.y : layout.height - 1 - pen.y) * stride;
        end = ExpandRow(source, layout, pen, row);
    }
    return ResultOf(end);
}

Result StreamRle(Source& source, const BmpLayout& layout, std::uint8_t* row,
                 picture::RowScreen& screen) {
    RlePen* starts = nullptr;
    if (!layout.topDown) {
        starts = static_cast<RlePen*>(std::malloc(layout.height * sizeof(RlePen)));
        if (starts == nullptr) return Result::OutOfMemory;
        const Result found = FindRows(source, layout, starts);
        if (found != Result::Decoded) {
            std::free(starts);
            return found;
        }
    }
    RlePen pen{layout.pixelsAt};
    RleEnd end = RleEnd::Row;
    std::uint64_t rowEnd = source.size;  // where the codes of the row last expanded, bottom first, begin
    for (std::uint32_t y = 0; y < layout.height; ++y) {
        FillRow(row, layout);
        if (starts != nullptr) {
            // Rows stored bottom first, each from where it begins; the
            // piece of the file read for a row ends with its codes, so
            // that the rows before it come from the same piece.
            pen = starts[y];
            if (pen.y < layout.height) {
                BytesAt(source, pen.at, UpToAPiece(rowEnd - pen.at));
                rowEnd = pen.at;
                ExpandRow(source, layout, pen, row);
            }
        } else if (end == RleEnd::Row && pen.y == y) {
            end = ExpandRow(source, layout, pen, row);
        }
        picture::AddScreenRow(screen, y, row);
    }
    std::free(starts);
    if (!layout.topDown) return Result::Decoded;
    // What follows the last row must be whole too.
    while (end == RleEnd::Row) end = ExpandRow(source, layout, pen, nullptr);
    return ResultOf(end);
}

}  // namespace pix::decode
