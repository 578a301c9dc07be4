// libFuzzer target: any bytes as an APP1 segment's, for the EXIF
// orientation, which must come out as one of the eight; and that
// orientation applied to a small picture, which must come out of the
// size it says, every pixel one of the picture's.
#include <cstdint>

#include "exif.h"
#include "finding.h"

using pix::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const unsigned orientation = pix::decode::ExifOrientation({data, size});
    Check(orientation >= 1 && orientation <= 8, "an orientation out of range");
    // Pixels numbered in order, of a size that follows from the input.
    const auto width = static_cast<std::uint32_t>(1 + size % 7), height = static_cast<std::uint32_t>(1 + size / 7 % 5);
    pix::decode::Pixels pixels;
    Check(pix::decode::ObtainPixels(pixels, width, height, 3), "no memory");
    for (std::uint32_t i = 0; i < width * height * 3; ++i) pixels.bytes[i] = static_cast<std::uint8_t>(i / 3);
    Check(pix::decode::Orient(pixels, orientation) == pix::decode::Result::Decoded, "not turned");
    const bool turned = orientation >= 5;
    Check(pixels.width == (turned ? height : width) && pixels.height == (turned ? width : height), "the wrong size");
    std::uint64_t seen = 0;
    for (std::uint32_t i = 0; i < width * height; ++i) {
        Check(pixels.bytes[3 * i] < width * height && pixels.bytes[3 * i + 2] == pixels.bytes[3 * i], "a pixel torn");
        seen |= std::uint64_t{1} << pixels.bytes[3 * i];
    }
    Check(seen == (std::uint64_t{1} << (width * height)) - 1, "a pixel lost");
    pix::decode::ReleasePixels(pixels);
    return 0;
}
