// GIF's first frame, decoded by the project's own code on every host, from
// what ReadGifLayout found: its colour table, and its LZW codes into the
// frame's entries. Every code is checked against the table as it stands:
// one that the table doesn't hold yet, or an end of the data before the
// frame's last entry, makes the file corrupt (no entry is guessed).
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
// ended by an empty one.
struct CodeReader {
    std::span<const std::uint8_t> file;
    std::size_t at = 0;        // the next byte
    std::size_t blockEnd = 0;  // the end of the sub-block `at` lies in
    std::uint32_t bits = 0;    // read and not yet taken, `count` of them
    unsigned count = 0;

    // False where the sub-blocks end first.
    bool Next(unsigned width, unsigned& code) {
        while (count < width) {
            if (at == blockEnd) {
                const std::size_t length = file[at];
                if (length == 0) return false;
                blockEnd = at + 1 + length;
                ++at;
            }
            bits |= std::uint32_t{file[at++]} << count;
            count += 8;
        }
        code = bits & ((1u << width) - 1);
        bits >>= width;
        count -= width;
        return true;
    }
};

// The entries' places in order: row after row, or in an interlaced frame
// four passes of rows, every eighth row from row 0, every eighth from row
// 4, every fourth from row 2, every second from row 1.
struct Rows {
    Pixels& entries;
    bool interlaced;
    unsigned pass = 0;
    std::uint32_t y = 0, x = 0;

    void Put(std::uint8_t entry) {
        entries.bytes[std::size_t{y} * entries.width + x] = entry;
        if (++x < entries.width) return;
        x = 0;
        if (!interlaced) {
            ++y;
            return;
        }
        constexpr std::uint32_t kFirst[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
        y += kStep[pass];
        while (y >= entries.height && pass < 3) y = kFirst[++pass];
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
    for (std::uint64_t left = std::uint64_t{rows.entries.width} * rows.entries.height; left > 0;) {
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

}  // namespace

Result DecodeGifFrame(std::span<const std::uint8_t> file, const GifLayout& layout, GifFrame& frame) {
    const unsigned rootBits = file[layout.dataAt];
    if (rootBits > kLargestRootBits) return Result::Corrupt;
    frame.colours = layout.colours;
    std::memcpy(frame.palette.data(), file.data() + layout.tableAt, 3 * std::size_t{layout.colours});
    // The table, 28 KB, from the heap: the page's stack is small.
    auto* table = static_cast<Table*>(std::malloc(sizeof(Table)));
    if (table == nullptr || !ObtainPixels(frame.entries, layout.frameWidth, layout.frameHeight, 1)) {
        std::free(table);
        return Result::OutOfMemory;
    }
    CodeReader reader{file, layout.dataAt + 1, layout.dataAt + 1};
    Rows rows{frame.entries, layout.interlaced};
    const Result decoded = DecodeCodes(reader, rootBits, *table, rows);
    std::free(table);
    if (decoded != Result::Decoded) ReleasePixels(frame.entries);
    return decoded;
}

}  // namespace pix::decode
