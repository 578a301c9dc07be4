// A bitmap's headers: the file header (14 bytes, of which the signature
// and the pixels' offset are read), an information header of one of the
// sizes in use, bit-field masks, and the colour table.
#include <algorithm>
#include <bit>

#include "bitmap.h"
#include "bmp.h"
#include "byte_order.h"

namespace pix::decode {
namespace {

// The headers, the masks and the colour table lie within the file's first
// bytes: 14 + 124 + 16, then 256 entries of 4 bytes at most.
constexpr std::size_t kHeadBytes = 2048;

// OS/2 2.x's header, whose writers may leave out any of its last fields.
bool IsOs2Header(std::uint32_t size) { return size >= 16 && size <= kOs2HeaderBytes && !IsWindowsHeader(size); }

// A 32-bit field of the information header at `at` (from its start), or 0
// where the header is too short to hold it.
std::uint32_t Field(std::span<const std::uint8_t> file, std::uint32_t headerSize, std::size_t at) {
    return at + 4 <= headerSize ? Little32(file, kFileHeaderBytes + at) : 0;
}

bool SetChannel(BmpChannel& channel, std::uint32_t mask) {
    channel = {};
    if (mask == 0) return true;
    const auto shift = static_cast<unsigned>(std::countr_zero(mask));
    const std::uint32_t bits = mask >> shift;
    if ((bits & (bits + 1)) != 0) return false;  // not one run of ones
    channel = {mask, shift, static_cast<unsigned>(std::bit_width(bits))};  // ones from bit 0: their count, without libgcc's popcount
    return true;
}

// The masks of a 16-, 24- or 32-bit pixel; the default ones (5-5-5, or
// 8-8-8 and no alpha) where a bitmap gives no colour mask.
bool SetChannels(BmpLayout& layout, std::uint32_t red, std::uint32_t green, std::uint32_t blue, std::uint32_t alpha) {
    if ((red | green | blue) == 0) {
        const bool narrow = layout.bits == 16;
        red = narrow ? 0x7C00 : 0xFF0000;
        green = narrow ? 0x03E0 : 0x00FF00;
        blue = narrow ? 0x001F : 0x0000FF;
    }
    return SetChannel(layout.channels[0], red) && SetChannel(layout.channels[1], green) &&
           SetChannel(layout.channels[2], blue) && SetChannel(layout.channels[3], alpha);
}

// The coding and, for bit fields, the masks, which follow a 40-byte header
// and lie within a longer one. `maskBytes` is what follows the header.
bool ReadCoding(std::span<const std::uint8_t> file, std::uint32_t headerSize, std::uint32_t compression,
                BmpLayout& layout, std::size_t& maskBytes) {
    maskBytes = 0;
    const unsigned bits = layout.bits;
    switch (compression) {
        case kUncompressed:
            layout.coding = bits <= 8 ? BmpCoding::Indexed : BmpCoding::Fields;
            if (bits == 1 || bits == 4 || bits == 8) return true;
            return (bits == 16 || bits == 24 || bits == 32) && SetChannels(layout, 0, 0, 0, 0);
        case kRle8:
            layout.coding = BmpCoding::Rle8;
            return bits == 8;
        case kRle4:
            layout.coding = BmpCoding::Rle4;
            return bits == 4;
        case kBitFields:
        case kAlphaBitFields: {
            // OS/2 2.x gives these numbers to Huffman coding and RLE24.
            if (!IsWindowsHeader(headerSize) || (bits != 16 && bits != 32)) return false;
            layout.coding = BmpCoding::Fields;
            const std::size_t masks = compression == kAlphaBitFields ? 4 : 3;
            std::size_t at = kFileHeaderBytes + kInfoHeaderBytes;
            if (headerSize == kInfoHeaderBytes) {
                maskBytes = 4 * masks;
                if (file.size() < at + maskBytes) return false;
            }
            const auto mask = [&](std::size_t i) {
                const bool given = headerSize == kInfoHeaderBytes || kInfoHeaderBytes + 4 * i + 4 <= headerSize;
                return i < masks && given ? Little32(file, at + 4 * i) : 0u;
            };
            const std::uint32_t alpha = headerSize >= 56 ? Field(file, headerSize, 52) : mask(3);
            return SetChannels(layout, mask(0), mask(1), mask(2), alpha);
        }
        default: return false;
    }
}

// The colour table between the headers and the pixels: as many entries as
// the header says (all that the pixels can index where it says 0), but no
// more than lie before the pixels.
void ReadPalette(std::span<const std::uint8_t> file, std::size_t at, std::size_t entryBytes, std::uint32_t declared,
                 BmpLayout& layout) {
    const std::size_t indexable = std::size_t{1} << layout.bits;
    std::size_t count = declared == 0 ? indexable : std::min<std::size_t>(declared, indexable);
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, (layout.pixelsAt - at) / entryBytes));
    for (std::size_t i = 0; i < count; ++i, at += entryBytes) {
        layout.palette[3 * i] = file[at + 2];
        layout.palette[3 * i + 1] = file[at + 1];
        layout.palette[3 * i + 2] = file[at];
    }
}

}  // namespace

Result ReadBmpLayout(Source& source, BmpLayout& layout) {
    const std::span<const std::uint8_t> file = BytesAt(source, 0, kHeadBytes);
    if (file.size() < kFileHeaderBytes + 12) return Result::Corrupt;
    const std::uint32_t headerSize = Little32(file, kFileHeaderBytes);
    const bool core = headerSize == kCoreHeaderBytes;
    if (!core && !IsWindowsHeader(headerSize) && !IsOs2Header(headerSize)) return Result::Corrupt;

    // The size, judged before anything else.
    std::int64_t width = 0, height = 0;
    if (core) {
        width = Little16(file, 18);
        height = Little16(file, 20);
    } else {
        width = static_cast<std::int32_t>(Little32(file, 18));
        height = static_cast<std::int32_t>(Little32(file, 22));
    }
    layout.topDown = height < 0;
    height = height < 0 ? -height : height;
    if (width <= 0 || height <= 0 || height > INT32_MAX) return Result::Corrupt;
    if (!WithinLimits(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), Decoding::ByRows))
        return Result::TooLarge;
    layout.width = static_cast<std::uint32_t>(width);
    layout.height = static_cast<std::uint32_t>(height);

    if (file.size() < kFileHeaderBytes + headerSize) return Result::Corrupt;
    const std::uint32_t planes = core ? Little16(file, 22) : Little16(file, 26);
    layout.bits = core ? Little16(file, 24) : Little16(file, 28);
    const std::uint32_t compression = core ? kUncompressed : Field(file, headerSize, 16);
    std::size_t maskBytes = 0;
    if (planes != 1 || !ReadCoding(file, headerSize, compression, layout, maskBytes)) return Result::Corrupt;

    // The pixels lie after the headers and the masks, and within the file.
    const std::size_t paletteAt = kFileHeaderBytes + headerSize + maskBytes;
    layout.pixelsAt = Little32(file, 10);
    if (layout.pixelsAt < paletteAt || layout.pixelsAt > source.size) return Result::Corrupt;
    if (layout.coding != BmpCoding::Fields)
        ReadPalette(file, paletteAt, core ? 3 : 4, core ? 0 : Field(file, headerSize, 32), layout);
    layout.stride = (std::uint64_t{layout.width} * layout.bits + 31) / 32 * 4;
    if (!IsRunLength(layout.coding) && layout.pixelsAt + layout.stride * layout.height > source.size)
        return Result::Corrupt;
    return Result::Decoded;
}

}  // namespace pix::decode
