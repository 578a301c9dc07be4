// A bitmap's pixels, row by row, into 8-bit samples.
#include "bmp.h"

#include <cstring>

#include "byte_order.h"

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

// Row `y` of an uncompressed bitmap, counted top first.
void PictureRow(std::span<const std::uint8_t> file, const BmpLayout& layout, std::uint32_t y, unsigned channels,
                std::uint8_t* out) {
    const std::uint8_t* row = file.data() + layout.pixelsAt + (layout.topDown ? y : layout.height - 1 - y) * layout.stride;
    if (layout.coding == BmpCoding::Indexed) {
        IndexedRow(row, layout, out);
    } else {
        FieldsRow(row, layout, channels, out);
    }
}

}  // namespace

bool StreamsByRows(const BmpLayout&) { return true; }

Result DecodeBmp(std::span<const std::uint8_t> file, Pixels& pixels) {
    BmpLayout layout;
    const Result read = ReadBmpLayout(file, layout);
    if (read != Result::Decoded) return read;
    const unsigned channels = ChannelsOf(layout);
    if (!ObtainPixels(pixels, layout.width, layout.height, channels)) return Result::OutOfMemory;
    if (IsRunLength(layout.coding)) {
        const Result expanded = ExpandRle(file.subspan(layout.pixelsAt), layout, pixels);
        if (expanded != Result::Decoded) ReleasePixels(pixels);
        return expanded;
    }
    const std::size_t outStride = std::size_t{layout.width} * channels;
    for (std::uint32_t y = 0; y < layout.height; ++y) PictureRow(file, layout, y, channels, pixels.bytes + y * outStride);
    return Result::Decoded;
}

Result StreamBmp(std::span<const std::uint8_t> file, Background background, picture::RowScreen& screen) {
    BmpLayout layout;
    const Result read = ReadBmpLayout(file, layout);
    if (read != Result::Decoded) return read;
    const unsigned channels = ChannelsOf(layout);
    Pixels row;
    if (!ObtainPixels(row, layout.width, 1, channels)) return Result::OutOfMemory;
    Result result = Result::Decoded;
    if (IsRunLength(layout.coding)) {
        result = StreamRle(file.subspan(layout.pixelsAt), layout, row.bytes, screen);
    } else {
        for (std::uint32_t y = 0; y < layout.height; ++y) {
            PictureRow(file, layout, y, channels, row.bytes);
            if (channels == 4) LayOverPixels(row.bytes, layout.width, background);
            picture::AddScreenRow(screen, y, row.bytes);
        }
    }
    ReleasePixels(row);
    return result;
}

}  // namespace pix::decode
