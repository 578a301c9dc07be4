/*
 * Carries a decoder's buffer from its allocation, through blending and sample reduction, to one of
 * two ends: freed by ReleasePixels, or moved by HandOver into a picture that Release frees. The
 * pointer alone tells who owns the memory, so both ends set it to null. ObtainPixels multiplies
 * the sizes unchecked and relies on the limits WithinLimits tests.
 */
#include "pixels.h"

#include <cstdlib>

#include "inputs.h"

namespace pix::decode {

bool WithinLimits(std::uint64_t width, std::uint64_t height, Decoding decoding) {
    const std::uint64_t largest = decoding == Decoding::ByRows ? kLargestPixels : kLargestWholePixels;
    return width <= kLargestSide && height <= kLargestSide && width * height <= largest;
}

bool ObtainPixels(Pixels& pixels, std::uint32_t width, std::uint32_t height, unsigned channels, bool zeroed) {
    // Within the limits of a picture decoded whole, at most 160 MB, which a
    // 32-bit size holds too.
    const auto size = static_cast<std::size_t>(std::uint64_t{width} * height * channels);
    // An earlier pointer is overwritten, not freed, so `pixels` must own nothing on entry.
    pixels.bytes = static_cast<std::uint8_t*>(zeroed ? std::calloc(size, 1) : std::malloc(size));
    if (pixels.bytes == nullptr) return false;
    pixels.width = width;
    pixels.height = height;
    pixels.channels = channels;
    return true;
}

void ReleasePixels(Pixels& pixels) {
    std::free(pixels.bytes);
    pixels.bytes = nullptr;
}

void LayOver(Pixels& pixels, Background background) {
    if (pixels.channels != 4) return;
    LayOverPixels(pixels.bytes, std::uint64_t{pixels.width} * pixels.height, background);
    pixels.channels = 3;
}

void LayOverPixels(std::uint8_t* pixels, std::uint64_t count, Background background) {
    const std::uint8_t* rgba = pixels;
    std::uint8_t* rgb = pixels;
    // Going forwards is what makes this work in place: pixel i is read from byte 4i and written to
    // byte 3i, so no write reaches a sample still to be read.
    for (std::uint64_t i = 0; i < count; ++i, rgba += 4, rgb += 3) {
        const unsigned alpha = rgba[3];
        // The added 127 rounds to the nearest: 200 at alpha 200 over 0 is 40127 / 255 = 157, where
        // plain division gives 156.
        for (std::size_t c = 0; c < 3; ++c)
            rgb[c] = alpha == 255 ? rgba[c]
                                  : static_cast<std::uint8_t>((rgba[c] * alpha + background[c] * (255 - alpha) + 127) / 255);
    }
}

std::uint8_t EightBits(std::uint32_t value, unsigned bits) {
    if (bits >= 8) return static_cast<std::uint8_t>(value >> (bits - 8));
    const std::uint32_t largest = (1u << bits) - 1;
    return static_cast<std::uint8_t>((value * 255 + largest / 2) / largest);
}

void HandOver(Pixels& pixels, picture::Picture& picture) {
    picture.width = pixels.width;
    picture.height = pixels.height;
    picture.rgb = pixels.bytes;
    pixels.bytes = nullptr;
}

void Release(picture::Picture& picture) {
    std::free(const_cast<std::uint8_t*>(picture.rgb));
    picture.rgb = nullptr;
}

}  // namespace pix::decode
