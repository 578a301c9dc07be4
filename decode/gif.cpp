// GIF's first frame, decoded by the project's own code on every host, from
// what ReadGifLayout found: its colour table, and its LZW codes into the
// frame's entries, laid on its canvas row by row. Every code is checked
// against the table as it stands: one that the table doesn't hold yet, or
// an end of the data before the frame's last entry, makes the file corrupt
// (no entry is guessed).
#include <array>
#include <cstdlib>
#include <cstring>

#include "system.h"

namespace pix::decode {
namespace {

constexpr unsigned kLargestCodeBits = 12, kTableSize = 1u << kLargestCodeBits;
constexpr unsigned kLargestRootBits = 8;  // an entry is one byte

// The codes, low bit first, from the image data's sub-blocks, each a
// length byte and that many bytes, which ReadGifLayout found whole and
// ended by an empty one; a sub-block is read whole from the source.
struct CodeReader {
    Source& source;
    std::uint64_t at = 0;                // the next sub-block's length byte
    const std::uint8_t* block = nullptr;  // what is left of the sub-block being read, `left` bytes
    std::size_t left = 0;
    std::uint32_t bits = 0;  // read and not yet taken, `count` of them
    unsigned count = 0;

    // False where the sub-blocks end first.
    bool Next(unsigned width, unsigned& code) {
        while (count < width) {
            if (left == 0) {
                const std::span<const std::uint8_t> length = BytesAt(source, at, 1);
                if (length.empty() || length[0] == 0) return false;
                const std::size_t blockLength = length[0];
                const std::span<const std::uint8_t> bytes = BytesAt(source, at + 1, blockLength);
                if (bytes.size() != blockLength) return false;
                block = bytes.data();
                left = blockLength;
                at += 1 + blockLength;
            }
            bits |= std::uint32_t{*block++} << count;
            --left;
            count += 8;
        }
        code = bits & ((1u << width) - 1);
        bits >>= width;
        count -= width;
        return true;
    }
};

// The canvas the frame lies on: the colours of its entries, and the
// background; where `screen` is given, each of its rows goes there, in
// `rgb`, as it is made.
struct Canvas {
    const GifLayout& layout;
    Background background;
    std::array<std::uint8_t, 3 * 256> palette{};
    picture::RowScreen* screen = nullptr;
    std::uint8_t* rgb = nullptr;  // a row of it
};

void FillBackground(const Canvas& canvas, std::uint8_t* out) {
    for (std::uint32_t x = 0; x < canvas.layout.width; ++x) std::memcpy(out + 3 * x, canvas.background.data(), 3);
}

// A row of the frame's entries on a canvas row of the background.
void LayFrameRow(const Canvas& canvas, const std::uint8_t* entries, std::uint8_t* out) {
    const GifLayout& layout = canvas.layout;
    FillBackground(canvas, out);
    out += 3 * std::size_t{layout.frameLeft};
    for (std::uint32_t x = 0; x < layout.frameWidth; ++x, out += 3)
        if (entries[x] != layout.transparent) std::memcpy(out, &canvas.palette[3 * entries[x]], 3);
}

// The canvas's rows from `from` up to `to`, of the background alone, to
// its screen.
void GiveBackgroundRows(const Canvas& canvas, std::uint32_t from, std::uint32_t to) {
    FillBackground(canvas, canvas.rgb);
    for (std::uint32_t y = from; y < to; ++y) picture::AddScreenRow(*canvas.screen, y, canvas.rgb);
}

// The entries' places in order: row after row, or in an interlaced frame
// four passes of rows, every eighth row from row 0, every eighth from row
// 4, every fourth from row 2, every second from row 1. Where the canvas
// has a screen, `entries` holds one row, which goes there as it ends.
struct Rows {
    std::uint8_t* entries;
    std::uint32_t width, height;  // the frame's
    bool interlaced;
    const Canvas& canvas;
    unsigned pass = 0;
    std::uint32_t y = 0, x = 0;
    std::size_t rowAt = 0;  // where row y lies in `entries`

    void Put(std::uint8_t entry) {
        entries[rowAt + x] = entry;
        if (++x < width) return;
        x = 0;
        if (!interlaced) {
            if (canvas.screen == nullptr) {
                rowAt += width;
            } else {
                LayFrameRow(canvas, entries, canvas.rgb);
                picture::AddScreenRow(*canvas.screen, canvas.layout.frameTop + y, canvas.rgb);
            }
            ++y;
            return;
        }
        constexpr std::uint32_t kFirst[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
        y += kStep[pass];
        while (y >= height && pass < 3) y = kFirst[++pass];
        rowAt = std::size_t{y} * width;
    }
};

// The strings the codes stand for: each a shorter one (`prefix`) and one
// entry more; a root code, below the clear code, is its own entry. Each
// entry is set before a code may use it. `string` holds one code's
// entries as they are spelled out.
struct Table {
    std::array<std::uint16_t, kTableSize> prefix, length;
    std::array<std::uint8_t, kTableSize> last, first, string;
};

Result DecodeCodes(CodeReader& reader, unsigned rootBits, Table& table, Rows& rows) {
    const unsigned clear = 1u << rootBits, end = clear + 1;
    for (unsigned code = 0; code < clear; ++code) {
        table.last[code] = table.first[code] = static_cast<std::uint8_t>(code);
        table.length[code] = 1;
    }
    unsigned width = rootBits + 1, next = end + 1;
    int previous = -1;  // the code before, none after a clear code
    for (std::uint64_t left = std::uint64_t{rows.width} * rows.height; left > 0;) {
        unsigned code = 0;
        if (!reader.Next(width, code)) return Result::Corrupt;
        if (code == clear) {
            width = rootBits + 1;
            next = end + 1;
            previous = -1;
            continue;
        }
        if (code == end) return Result::Corrupt;  // before the frame's last entry
        if (previous < 0 ? code > clear : code > next) return Result::Corrupt;  // a code not in the table
        if (previous >= 0 && next < kTableSize) {
            // The previous string and the first entry of this one, which
            // is the previous one's own where the code is the one being made.
            const auto before = static_cast<unsigned>(previous);
            table.prefix[next] = static_cast<std::uint16_t>(before);
            table.last[next] = table.first[code == next ? before : code];
            table.first[next] = table.first[before];
            table.length[next] = static_cast<std::uint16_t>(table.length[before] + 1);
            ++next;
        }
        const unsigned length = table.length[code];
        for (unsigned i = length, at = code; i-- > 0; at = table.prefix[at]) table.string[i] = table.last[at];
        const unsigned taken = length < left ? length : static_cast<unsigned>(left);
        for (unsigned i = 0; i < taken; ++i) rows.Put(table.string[i]);
        left -= taken;
        previous = static_cast<int>(code);
        if (next >= (1u << width) && width < kLargestCodeBits) ++width;
    }
    return Result::Decoded;
}

// The frame's entries into `entries` (a row of them where the canvas has a
// screen), from the codes; the canvas given the frame's colour table.
Result DecodeFrame(Source& source, const GifLayout& layout, Canvas& canvas, Pixels& entries) {
    const std::span<const std::uint8_t> codeSize = BytesAt(source, layout.dataAt, 1);
    if (codeSize.empty() || codeSize[0] > kLargestRootBits) return Result::Corrupt;
    const unsigned rootBits = codeSize[0];
    if (layout.colours == 0)
        for (std::size_t i = 0; i < 256; ++i) std::memset(&canvas.palette[3 * i], static_cast<int>(i), 3);
    if (!CopyBytes(source, layout.tableAt, canvas.palette.data(), 3 * std::size_t{layout.colours})) return Result::Corrupt;
    // The table, 28 KB, from the heap: the page's stack is small.
    auto* table = static_cast<Table*>(std::malloc(sizeof(Table)));
    const std::uint32_t rows = canvas.screen != nullptr ? 1 : layout.frameHeight;
    if (table == nullptr || !ObtainPixels(entries, layout.frameWidth, rows, 1)) {
        std::free(table);
        return Result::OutOfMemory;
    }
    CodeReader reader{source, layout.dataAt + 1};
    Rows order{entries.bytes, layout.frameWidth, layout.frameHeight, layout.interlaced, canvas};
    const Result decoded = DecodeCodes(reader, rootBits, *table, order);
    std::free(table);
    return decoded;
}

}  // namespace

Result DecodeGif(Source& source, const GifLayout& layout, Background background, Pixels& pixels) {
    if (!WithinLimits(layout.width, layout.height, Decoding::Whole)) return Result::TooLarge;
    Canvas canvas{layout, background};
    Pixels entries;
    Result result = DecodeFrame(source, layout, canvas, entries);
    if (result == Result::Decoded && !ObtainPixels(pixels, layout.width, layout.height, 3)) result = Result::OutOfMemory;
    if (result == Result::Decoded) {
        const std::size_t stride = 3 * std::size_t{layout.width};
        for (std::uint32_t y = 0; y < layout.height; ++y) {
            std::uint8_t* out = pixels.bytes + y * stride;
            if (y < layout.frameTop || y - layout.frameTop >= layout.frameHeight) {
                FillBackground(canvas, out);
            } else {
                LayFrameRow(canvas, entries.bytes + std::size_t{y - layout.frameTop} * layout.frameWidth, out);
            }
        }
    }
    ReleasePixels(entries);
    return result;
}

Result StreamGif(Source& source, const GifLayout& layout, Background background, picture::RowScreen& screen) {
    if (layout.interlaced) return Result::Corrupt;  // its rows don't come in order
    Pixels canvasRow;
    if (!ObtainPixels(canvasRow, layout.width, 1, 3)) return Result::OutOfMemory;
    Canvas canvas{layout, background, {}, &screen, canvasRow.bytes};
    GiveBackgroundRows(canvas, 0, layout.frameTop);
    Pixels entries;
    const Result result = DecodeFrame(source, layout, canvas, entries);
    if (result == Result::Decoded) GiveBackgroundRows(canvas, layout.frameTop + layout.frameHeight, layout.height);
    ReleasePixels(entries);
    ReleasePixels(canvasRow);
    return result;
}

}  // namespace pix::decode
