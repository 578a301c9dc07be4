// Fitting any picture onto the game's screen, in linear light.
//
// The game shows its 320 x 200 pixels on a 4:3 monitor, so each pixel is
// displayed 6/5 as tall as it is wide. A picture of 320 x 200, or a whole
// multiple of it, is taken as screen pixels; any other is one of square
// pixels, placed as the game will show it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "screen.h"

namespace pix::picture {

// A picture as decoded: 8-bit sRGB, three bytes a pixel, rows top first.
struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    const std::uint8_t* rgb = nullptr;
};

enum class Fit {
    Cover,    // fill the screen, the overflow cropped evenly
    Contain,  // the whole picture, black borders
    Stretch,  // onto the 320 x 200 pixels, whatever its shape
};

// The part of the picture taken, in its pixels, and where it lands on the
// screen, in screen pixels.
struct Placement {
    double sourceX = 0, sourceY = 0, sourceWidth = 0, sourceHeight = 0;
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
};

Placement PlacePicture(std::uint32_t width, std::uint32_t height, Fit fit);

// Resamples the placed part of the picture onto `screen` (black around
// it): an area average where it shrinks, which neither aliases on a large
// reduction nor blurs a 2:1 one (2 x 2 blocks give their own colours back
// exactly), and a linear interpolation where it grows.
// `linearOfByte` gives each byte's linear light (by default, the sRGB
// curve's).
void Resample(const Picture& picture, const Placement& placement, std::span<float, kScreenSamples> screen);
void Resample(const Picture& picture, const Placement& placement, std::span<float, kScreenSamples> screen,
              std::span<const float, 256> linearOfByte);

// The source pixels and weights that make one output pixel along an axis.
struct Taps {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    std::uint32_t weightsAt = 0;
};
struct AxisFilter {
    std::vector<Taps> taps;
    std::vector<float> weights;
};

// Resample fed the picture's rows one at a time, top first, as a decoder
// gives them: the same sums in the same order, in the memory of one row.
// StartResampling clears the screen; ResampleRow takes every row of the
// picture (those the placement leaves out are passed over), `rgb` its
// pixels.
struct RowResampling {
    AxisFilter across, down;
    Placement placement;
    const float* linear = nullptr;  // 256 entries
    float* screen = nullptr;        // kScreenSamples
    std::uint32_t firstRow = 0, lastRow = 0;
    std::uint32_t firstReached = 0;  // the first screen row whose taps reach the next row or beyond
};
void StartResampling(RowResampling& resampling, std::uint32_t width, std::uint32_t height, const Placement& placement,
                     std::span<float, kScreenSamples> screen, std::span<const float, 256> linearOfByte);
void ResampleRow(RowResampling& resampling, std::uint32_t row, const std::uint8_t* rgb);

// Whether a picture is exactly 320 x 200, the screen's own pixels.
bool IsScreenSized(const Picture& picture);

}  // namespace pix::picture
