// Colours as the game shows them, and the sRGB transfer, computed the same
// on every host: the tables are built with + - * / alone (no pow), and the
// build forbids contracting a multiply and an add into one, so that a
// picture gives the same screen on Linux, on Windows and in the page.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "fit.h"

namespace pix::picture {

// The game's VGA DAC shows a 6-bit value v at full scale: v * 255 / 63 of
// 8-bit white (not the v * 4 that a bitmap from pixdump holds). Only the
// low 6 bits of a palette byte reach the DAC.
constexpr float Displayed(std::uint8_t sixBit) { return static_cast<float>(sixBit & 63) * (255.0f / 63.0f); }

// The 6-bit value whose displayed colour is nearest to `value` (0 to 255).
constexpr std::uint8_t NearestSixBit(float value) {
    const float v = value * (63.0f / 255.0f) + 0.5f;
    return static_cast<std::uint8_t>(v < 0.0f ? 0 : v >= 63.0f ? 63 : static_cast<int>(v));
}

// sRGB 8-bit value to linear light, 0 to 1.
const std::array<float, 256>& LinearFromSrgb();

// Linear light, 0 to 1, to sRGB on the 0 to 255 scale (not rounded; but
// LinearFromSrgb()[v] gives v back exactly).
float SrgbFromLinear(float linear);

// The screen in sRGB, 0 to 255, three floats a pixel: what the palette is
// chosen for and measured against. `srgb` may be `linear` itself.
void ToSrgb(std::span<const float, kScreenSamples> linear, std::span<float, kScreenSamples> srgb);

// The exact curve for any sRGB value on the 0 to 255 scale, for the few
// values (a palette's) that need more than the 8-bit table.
float LinearFromSrgbValue(float srgb);

}  // namespace pix::picture
