// A bitmap's pixels, row by row, into 8-bit samples.
#include "bmp.h"

#include <cstring>

#include "byte_order.h"
#include "inputs.h"

namespace pix::decode {
namespace {

// Rows through the colour table, 1, 4 or 8 bits a pixel, the leftmost
// pixel in a byte's high bits.
void IndexedRow(const std::uint8_t* row, const BmpLayout& layout, std::uint8_t* out) {
    const unsigned bits = layout.bits, perByte = 8 / bits, mask = (1u << bits) - 1;
    for (std::uint32_t x = 0; x < layout.width; ++x, out += 3) {
        const unsigned shift = 8 - bits * (x % perByte + 1);
        const std::uint8_t* colour = &layout.palette[3 * ((row[x / perByte] >> shift) & mask)];
        std::memcpy(out, colour, 3);
    }
}

// Rows of 16-, 24- or 32-bit pixels, each a little-endian number that the
// channels' masks take apart.
void FieldsRow(const std::uint8_t* row, const BmpLayout& layout, unsigned channels, std::uint8_t* out) {
    const unsigned bytes = layout.bits / 8;
    for (std::uint32_t x = 0; x < layout.width; ++x, row += bytes, out += channels) {
        std::uint32_t pixel = 0;
        for (unsigned i = 0; i < bytes; ++i) pixel |= std::uint32_t{row[i]} << (8 * i);
        for (unsigned c = 0; c < channels; ++c) {
            const BmpChannel& channel = layout.channels[c];
            out[c] = channel.bits == 0 ? 0 : EightBits((pixel & channel.mask) >> channel.shift, channel.bits);
        }
    }
}

unsigned ChannelsOf(const BmpLayout& layout) {
    return layout.coding == BmpCoding::Fields && layout.channels[3].bits != 0 ? 4 : 3;
}

// A row of the widest bitmap fits in one piece of its file.
static_assert((std::uint64_t{kLargestSide} * 32 + 31) / 32 * 4 <= kPieceBytes);

// Row `y` of an uncompressed bitmap, counted top first: false where it
// can't be read.
bool PictureRow(Source& source, const BmpLayout& layout, std::uint32_t y, unsigned channels, std::uint8_t* out) {
    const std::uint64_t at = layout.pixelsAt + (layout.topDown ? y : layout.height - 1 - y) * layout.stride;
    const std::span<const std::uint8_t> row = BytesAt(source, at, static_cast<std::size_t>(layout.stride));
    if (row.size() != layout.stride) return false;
    if (layout.coding == BmpCoding::Indexed) {
        IndexedRow(row.data(), layout, out);
    } else {
        FieldsRow(row.data(), layout, channels, out);
    }
    return true;
}

}  // namespace

bool StreamsByRows(const BmpLayout&) { return true; }

Result DecodeBmp(Source& source, const BmpLayout& layout, Pixels& pixels) {
    if (!WithinLimits(layout.width, layout.height, Decoding::Whole)) return Result::TooLarge;
    const unsigned channels = ChannelsOf(layout);
    if (!ObtainPixels(pixels, layout.width, layout.height, channels)) return Result::OutOfMemory;
    Result result = Result::Decoded;
    if (IsRunLength(layout.coding)) {
        result = ExpandRle(source, layout, pixels);
    } else {
        const std::size_t outStride = std::size_t{layout.width} * channels;
        for (std::uint32_t y = 0; y < layout.height && result == Result::Decoded; ++y)
            if (!PictureRow(source, layout, y, channels, pixels.bytes + y * outStride)) result = Result::Corrupt;
    }
    if (result != Result::Decoded) ReleasePixels(pixels);
    return result;
}

Result StreamBmp(Source& source, const BmpLayout& layout, Background background, picture::RowScreen& screen) {
    const unsigned channels = ChannelsOf(layout);
    Pixels row;
    if (!ObtainPixels(row, layout.width, 1, channels)) return Result::OutOfMemory;
    Result result = Result::Decoded;
    if (IsRunLength(layout.coding)) {
        result = StreamRle(source, layout, row.bytes, screen);
    } else {
        for (std::uint32_t y = 0; y < layout.height; ++y) {
            if (!PictureRow(source, layout, y, channels, row.bytes)) {
                result = Result::Corrupt;
                break;
            }
            if (channels == 4) LayOverPixels(row.bytes, layout.width, background);
            picture::AddScreenRow(screen, y, row.bytes);
        }
    }
    ReleasePixels(row);
    return result;
}

}  // namespace pix::decode
