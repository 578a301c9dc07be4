// Decoded pixels as every decoder here leaves them, whichever library or
// code of the project's own read the file: 8-bit samples, rows top first,
// in memory from std::malloc that decode::Release gives back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "decode.h"

namespace pix::decode {

struct Pixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    unsigned channels = 3;  // 3: red, green, blue; 4: and alpha, not premultiplied
    std::uint8_t* bytes = nullptr;
};

// How a picture's pixels are held on their way to the screen: a few rows
// at a time, or all of them.
enum class Decoding { ByRows, Whole };

// Whether a picture of this size, decoded so, is one pixfit takes
// (common/inputs.h).
bool WithinLimits(std::uint64_t width, std::uint64_t height, Decoding decoding);

// Memory for width x height pixels of `channels` bytes, filled with zeros
// where `zeroed`; false when it can't be had. The size lies within the
// limits.
bool ObtainPixels(Pixels& pixels, std::uint32_t width, std::uint32_t height, unsigned channels, bool zeroed = false);
void ReleasePixels(Pixels& pixels);

// Pixels with alpha laid over the background, in the same memory, which
// then holds three channels a pixel: each colour c over background b
// becomes (c x alpha + b x (255 - alpha)) / 255, rounded. Nothing to do for
// pixels of three channels.
void LayOver(Pixels& pixels, Background background);
// The same for `count` pixels of four channels, in place.
void LayOverPixels(std::uint8_t* rgba, std::uint64_t count, Background background);

// A sample of `bits` bits (1 to 32) as an 8-bit one. Fewer than 8 bits
// scale to x * 255 / (2^bits - 1), rounded to the nearest (a 5-bit 3 is
// 25); more than 8 keep their top 8 bits (a 16-bit 0x12FF is 0x12), as
// every 16-bit sample here is reduced.
std::uint8_t EightBits(std::uint32_t value, unsigned bits);

// Hands the pixels, three channels a pixel, over as the picture.
void HandOver(Pixels& pixels, picture::Picture& picture);

}  // namespace pix::decode
