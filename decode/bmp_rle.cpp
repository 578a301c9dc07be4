#include "bmp_rle.h"

#include <cstdlib>
#include <cstring>

#include "byte_order.h"
#include "decode.h"
#include "inputs.h"

namespace pix::decode {
namespace {


constexpr std::uint32_t kRle8 = 1, kRle4 = 2;

struct Layout {
    std::uint32_t pixelsAt = 0, width = 0, height = 0, bits = 0, compression = 0;
    bool topDown = false;
    std::uint64_t stride = 0;  // bytes a row, a multiple of 4
};

bool ReadLayout(std::span<const std::uint8_t> file, Layout& layout) {
    if (!BmpClaimedSize(file, layout.width, layout.height, layout.topDown)) return false;
    layout.pixelsAt = Little32(file, 10);
    if (Little32(file, 14) == 12) {  // OS/2's core header: no compression
        layout.bits = Little16(file, 24);
    } else {
        if (file.size() < 54) return false;
        layout.bits = Little16(file, 28);
        layout.compression = Little32(file, 30);
    }
    layout.stride = (std::uint64_t{layout.width} * layout.bits + 31) / 32 * 4;
    return true;
}

// Runs of pixels into the rows, bottom row first, as the RLE codes say.
class RleRows {
public:
    RleRows(const Layout& layout, std::uint8_t* rows) : layout_(layout), rows_(rows) {}

    void Set(std::uint32_t value) {
        if (x_ < layout_.width && y_ < layout_.height) {
            std::uint8_t* row = rows_ + y_ * layout_.stride;
            if (layout_.bits == 8) {
                row[x_] = static_cast<std::uint8_t>(value);
            } else {
                row[x_ / 2] |= static_cast<std::uint8_t>((value & 15) << (x_ % 2 == 0 ? 4 : 0));
            }
        }
        ++x_;
    }
    void NextRow() {
        x_ = 0;
        ++y_;
    }
    void Move(std::uint32_t right, std::uint32_t up) {
        x_ += right;
        y_ += up;
    }
    bool Done() const { return y_ >= layout_.height; }

private:
    const Layout& layout_;
    std::uint8_t* rows_;
    std::uint64_t x_ = 0, y_ = 0;
};

bool Expand(std::span<const std::uint8_t> codes, const Layout& layout, std::uint8_t* rows) {
    RleRows out(layout, rows);
    std::size_t at = 0;
    while (at + 2 <= codes.size()) {
        const std::uint32_t count = codes[at], value = codes[at + 1];
        at += 2;
        if (count > 0) {  // a run: one colour, or two alternating in RLE4
            for (std::uint32_t i = 0; i < count; ++i) out.Set(layout.bits == 8 ? value : (i % 2 == 0 ? value >> 4 : value));
        } else if (value == 0) {
            out.NextRow();
        } else if (value == 1) {
            return true;
        } else if (value == 2) {
            if (at + 2 > codes.size()) return false;
            out.Move(codes[at], codes[at + 1]);
            at += 2;
        } else {  // `value` pixels as they are, padded to a whole 16-bit word
            const std::size_t bytes = layout.bits == 8 ? value : (value + 1) / 2;
            if (at + bytes > codes.size()) return false;
            for (std::uint32_t i = 0; i < value; ++i)
                out.Set(layout.bits == 8 ? codes[at + i] : (i % 2 == 0 ? codes[at + i / 2] >> 4 : codes[at + i / 2]));
            at += bytes + bytes % 2;
        }
    }
    // Codes that end without the end-of-bitmap mark: whole only if every
    // row was reached.
    return out.Done();
}

}  // namespace

RleResult ExpandRle(std::span<const std::uint8_t> file, std::uint8_t*& expanded, std::size_t& size) {
    Layout layout;
    if (!ReadLayout(file, layout) || (layout.compression != kRle8 && layout.compression != kRle4)) return RleResult::NotRle;
    if (layout.bits != (layout.compression == kRle8 ? 8u : 4u) || layout.topDown || layout.pixelsAt > file.size() ||
        layout.pixelsAt < 54)
        return RleResult::Corrupt;
    if (layout.width == 0 || layout.height == 0) return RleResult::Corrupt;
    if (layout.width > kLargestSide || layout.height > kLargestSide ||
        std::uint64_t{layout.width} * layout.height > kLargestPixels)
        return RleResult::TooLarge;

    const std::uint64_t pixelBytes = layout.stride * layout.height;
    size = static_cast<std::size_t>(layout.pixelsAt + pixelBytes);
    expanded = static_cast<std::uint8_t*>(std::calloc(1, size));
    if (expanded == nullptr) return RleResult::OutOfMemory;
    std::memcpy(expanded, file.data(), layout.pixelsAt);
    const std::span<std::uint8_t> header(expanded, layout.pixelsAt);
    PutLittle32(header, 2, static_cast<std::uint32_t>(size));
    PutLittle32(header, 30, 0);  // BI_RGB
    PutLittle32(header, 34, static_cast<std::uint32_t>(pixelBytes));
    if (!Expand(file.subspan(layout.pixelsAt), layout, expanded + layout.pixelsAt)) {
        ReleaseExpanded(expanded);
        expanded = nullptr;
        return RleResult::Corrupt;
    }
    return RleResult::Expanded;
}

void ReleaseExpanded(std::uint8_t* expanded) { std::free(expanded); }

bool BmpClaimedSize(std::span<const std::uint8_t> file, std::uint32_t& width, std::uint32_t& height, bool& topDown) {
    if (file.size() < 26) return false;
    if (Little32(file, 14) == 12) {  // OS/2's core header: 16-bit sizes
        width = Little16(file, 18);
        height = Little16(file, 20);
        topDown = false;
        return true;
    }
    const auto rows = static_cast<std::int32_t>(Little32(file, 22));
    width = Little32(file, 18);
    topDown = rows < 0;
    height = rows < 0 ? 0u - static_cast<std::uint32_t>(rows) : static_cast<std::uint32_t>(rows);
    return true;
}

bool BmpIsWhole(std::span<const std::uint8_t> file) {
    Layout layout;
    if (!ReadLayout(file, layout)) return false;
    return std::uint64_t{layout.pixelsAt} + layout.stride * layout.height <= file.size();
}

}  // namespace pix::decode
