// The web page's decoder. A BMP is read as it is, by the same decoder as
// on every other host (bmp.h). A picture of another kind the browser has
// decoded already (createImageBitmap, without colour-space conversion or
// premultiplied alpha, and laid over black as pixels.h lays one), and the
// page hands pixfit its pixels in a container of its own: the eight bytes
// "PIXRGB" 0 0, the width and the height as 32-bit little-endian numbers,
// then three bytes a pixel, rows top first.
#include <cstring>

#include "bmp.h"
#include "byte_order.h"
#include "container.h"
#include "decode.h"
#include "pixels.h"

namespace pix::decode {
namespace {

constexpr std::uint8_t kSignature[] = {'P', 'I', 'X', 'R', 'G', 'B', 0, 0};
constexpr std::size_t kHeaderBytes = 16;

Result DecodeContainer(std::span<const std::uint8_t> file, Pixels& pixels) {
    if (file.size() < kHeaderBytes || std::memcmp(file.data(), kSignature, sizeof kSignature) != 0)
        return Result::UnknownFormat;
    const std::uint32_t width = Little32(file, 8), height = Little32(file, 12);
    if (width == 0 || height == 0) return Result::Corrupt;
    if (!WithinLimits(width, height)) return Result::TooLarge;
    if (file.size() - kHeaderBytes != std::uint64_t{3} * width * height) return Result::Corrupt;
    // The file is let go before the screen is made; the pixels are kept.
    if (!ObtainPixels(pixels, width, height, 3)) return Result::OutOfMemory;
    std::memcpy(pixels.bytes, file.data() + kHeaderBytes, file.size() - kHeaderBytes);
    return Result::Decoded;
}

}  // namespace

// The page lays the pictures it decodes over black itself; a BMP is laid
// over the background given.
Result Decode(std::span<const std::uint8_t> file, picture::Picture& picture, Background background) {
    Pixels pixels;
    const Result result = FormatOf(file) == Format::Bmp ? DecodeBmp(file, pixels) : DecodeContainer(file, pixels);
    if (result == Result::Decoded) {
        LayOver(pixels, background);
        HandOver(pixels, picture);
    }
    return result;
}

}  // namespace pix::decode
