// How far apart two colours are, as the game shows them: the measures by
// which the palette's entries are placed and each pixel given its entry,
// shared by every stage of choosing a palette and mapping onto it.
//
// Both count an error in lightness for more than the same error in a
// single channel, since it shows more: the squared differences of
// lightness and of the two colour differences from it (blue and red less
// lightness). The entries are placed by that measure alone; each pixel is
// then given its nearest entry by one that counts mostly the plain squared
// channel differences, 9 to its 1: a picture mapped so keeps near the
// least plain error (PSNR) that the palette allows, and a little more to
// the eye (CIEDE2000).
//
// Each measure is a squared length of a linear map of the difference, so
// the searches carry every colour once into a space where it is the plain
// squared distance: lightness and the two colour differences for placing;
// for mapping, the Cholesky factor of the measure's matrix, worked out in
// double (a square root is exact to the last bit on every host).
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "colour.h"
#include "screen.h"

namespace pix::picture {

constexpr int kLevels = 64;  // 6-bit values per channel
constexpr std::size_t kEntries = kPaletteEntries;

using Colour = std::array<float, 3>;

inline float SquaredDistance(const Colour& a, const Colour& b) {
    const float x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return x * x + y * y + z * z;
}

inline float LightnessAndColour(float r, float g, float b) {
    const float y = 0.299f * r + 0.587f * g + 0.114f * b;
    const float blue = b - y, red = r - y;
    return y * y + blue * blue + red * red;
}

// The measure the entries are placed by.
inline float PlacingDistance(const Colour& a, const Colour& b) {
    return LightnessAndColour(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

inline Colour ToPlacingSpace(const Colour& c) {
    const float y = 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
    return {y, c[2] - y, c[0] - y};
}

// The mapping measure's matrix: 9 parts of the plain squared differences
// to 1 of placing's.
using Matrix = std::array<std::array<double, 3>, 3>;
inline constexpr Matrix kMappingMatrix = [] {
    constexpr Matrix kPlacing = {{{0.299, 0.587, 0.114}, {-0.299, -0.587, 0.886}, {0.701, -0.587, -0.114}}};
    Matrix m{};
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) {
            double placing = 0;
            for (std::size_t k = 0; k < 3; ++k) placing += kPlacing[k][i] * kPlacing[k][j];
            m[i][j] = (i == j ? 0.9 : 0.0) + 0.1 * placing;
        }
    return m;
}();

struct CholeskyFactor {
    float rr, rg, rb, gg, gb, bb;  // upper triangle, by row
};

inline const CholeskyFactor& MappingFactor() {
    static const CholeskyFactor factor = [] {
        const Matrix& m = kMappingMatrix;
        const double l00 = std::sqrt(m[0][0]), l10 = m[1][0] / l00, l20 = m[2][0] / l00;
        const double l11 = std::sqrt(m[1][1] - l10 * l10), l21 = (m[2][1] - l20 * l10) / l11;
        const double l22 = std::sqrt(m[2][2] - l20 * l20 - l21 * l21);
        return CholeskyFactor{static_cast<float>(l00), static_cast<float>(l10), static_cast<float>(l20),
                              static_cast<float>(l11), static_cast<float>(l21), static_cast<float>(l22)};
    }();
    return factor;
}

inline Colour ToMappingSpace(const Colour& c) {
    const CholeskyFactor& f = MappingFactor();
    return {f.rr * c[0] + f.rg * c[1] + f.rb * c[2], f.gg * c[1] + f.gb * c[2], f.bb * c[2]};
}

// How near, squared, another colour must lie to one of a point's colours
// for it to be nearer to the point than that colour is, which lies
// `squared` from it: within twice that distance (the triangle inequality),
// with a little over for the rounding in the distances.
inline float TriangleReach(float squared) { return 4 * squared * 1.001f + 1e-3f; }

// A 6-bit colour's number among the 2^18.
inline std::uint32_t SixBitIndex(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return (std::uint32_t{r} << 12) | (std::uint32_t{g} << 6) | b;
}

// An entry as the game shows it, 0 to 255 a channel.
inline Colour ShownColour(std::span<const std::uint8_t, kPaletteBytes> palette, std::size_t entry) {
    return {Displayed(palette[3 * entry]), Displayed(palette[3 * entry + 1]), Displayed(palette[3 * entry + 2])};
}

}  // namespace pix::picture
