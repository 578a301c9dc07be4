// The web page's decoder. The browser has decoded the picture already
// (createImageBitmap, without colour-space conversion or premultiplied
// alpha, and laid over black as decode.cpp lays one), and the page hands
// pixfit its pixels in a container of its own: the eight bytes "PIXRGB"
// 0 0, the width and the height as 32-bit little-endian numbers, then
// three bytes a pixel, rows top first.
#include <cstdlib>
#include <cstring>

#include "byte_order.h"
#include "decode.h"
#include "inputs.h"

namespace pix::decode {
namespace {

constexpr std::uint8_t kSignature[] = {'P', 'I', 'X', 'R', 'G', 'B', 0, 0};
constexpr std::size_t kHeaderBytes = 16;

}  // namespace

Result Decode(std::span<const std::uint8_t> file, picture::Picture& picture) {
    if (file.size() < kHeaderBytes || std::memcmp(file.data(), kSignature, sizeof kSignature) != 0)
        return Result::UnknownFormat;
    const std::uint64_t width = Little32(file, 8), height = Little32(file, 12);
    if (width == 0 || height == 0) return Result::Corrupt;
    if (width > kLargestSide || height > kLargestSide || width * height > kLargestPixels) return Result::TooLarge;
    const auto bytes = static_cast<std::size_t>(3 * width * height);  // within the limits, 120 MB at most
    if (file.size() - kHeaderBytes != bytes) return Result::Corrupt;
    // The file is let go before the screen is made; the pixels are kept.
    auto* rgb = static_cast<std::uint8_t*>(std::malloc(bytes));
    if (rgb == nullptr) return Result::OutOfMemory;
    std::memcpy(rgb, file.data() + kHeaderBytes, bytes);
    picture.width = static_cast<std::uint32_t>(width);
    picture.height = static_cast<std::uint32_t>(height);
    picture.rgb = rgb;
    return Result::Decoded;
}

void Release(picture::Picture& picture) {
    std::free(const_cast<std::uint8_t*>(picture.rgb));
    picture.rgb = nullptr;
}

}  // namespace pix::decode
