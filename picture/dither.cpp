// Floyd-Steinberg error diffusion onto a palette, in linear light and
// serpentine, kept from scattering.
//
// Plain error diffusion carries each pixel's error on to its neighbours
// until it is spent. Where the palette can't spend it (a picture's colour
// the palette lacks, such as its darkest blues), it grows until it throws
// a pixel far off, and a flat area of a colour the palette holds gets
// specks of another. So three rules keep it in bounds:
// - a pixel whose own 6-bit colour is an entry (the palette holds its
//   colour within half a 6-bit level) is that entry or one a level from
//   it, whatever error it is handed; it passes on only its own small
//   difference from the entry;
// - the colour a pixel is mapped for, its own plus the error handed to it,
//   keeps within a few 6-bit levels of its own colour, in every channel;
// - in a flat area (the pixel and its eight neighbours one colour) whose
//   colour the palette nearly holds (its nearest entry is within two 6-bit
//   levels of it in every channel), a pixel keeps within one level of
//   that entry, so that the area is mixed of it and those beside it,
//   never specked with one further off. A colour the palette is far from
//   is mixed as usual, since no entry comes near it alone.
// A picture whose colours are all in the palette dithers so to the very
// screen it maps to without dithering, but for the few pixels whose
// nearest entry is not their own 6-bit colour.
#include <algorithm>
#include <cmath>
#include <array>
#include <vector>

#include "colour.h"
#include "dither.h"
#include "nearest.h"
#include "quantize.h"

namespace pix::picture {
namespace {

// How far, in 8-bit sRGB levels, the colour a pixel is mapped for may lie
// from its own: at least a few 6-bit levels; and, for a pixel whose own
// 6-bit colour is an entry, less than half a 6-bit level, so that it
// mixes only that entry and those one level from it.
constexpr float kReach = 16.0f;
constexpr float kHeldReach = 2.0f;  // of the 255 / 63 / 2 in half a 6-bit level

// How far a pixel that no entry holds may be moved: a few 6-bit levels, or
// twice as far as its nearest entry lies from it in any channel, so that
// it can mix that entry with those on its other side.
float Reach(const Colour& srgb, const Colour& entry) {
    float apart = 0;
    for (std::size_t c = 0; c < 3; ++c) apart = std::max(apart, std::abs(entry[c] - srgb[c]));
    return std::max(kReach, 2 * apart);
}

bool WithinLevels(std::span<const std::uint8_t, kPaletteBytes> palette, std::uint8_t entry,
                  const std::array<std::uint8_t, 3>& six, int levels) {
    for (std::size_t c = 0; c < 3; ++c) {
        const int apart = (palette[3 * entry + c] & 63) - six[c];
        if (apart < -levels || apart > levels) return false;
    }
    return true;
}

std::array<std::uint8_t, 3> SixBitOf(std::span<const std::uint8_t, kPaletteBytes> palette, std::uint8_t entry) {
    return {static_cast<std::uint8_t>(palette[3 * entry] & 63), static_cast<std::uint8_t>(palette[3 * entry + 1] & 63),
            static_cast<std::uint8_t>(palette[3 * entry + 2] & 63)};
}

// Whether the pixel at (x, y) and its neighbours on the screen are one
// colour, to well within an 8-bit level (a resampled flat area may differ
// in its last bits).
bool IsFlat(std::span<const float, kScreenSamples> linear, std::size_t x, std::size_t y) {
    constexpr float kSame = 1e-6f;
    const float* own = &linear[3 * (y * kScreenWidth + x)];
    for (std::size_t ny = y == 0 ? 0 : y - 1; ny <= std::min(y + 1, kScreenHeight - 1); ++ny)
        for (std::size_t nx = x == 0 ? 0 : x - 1; nx <= std::min(x + 1, kScreenWidth - 1); ++nx) {
            const float* other = &linear[3 * (ny * kScreenWidth + nx)];
            for (std::size_t c = 0; c < 3; ++c)
                if (std::abs(other[c] - own[c]) > kSame) return false;
        }
    return true;
}

}  // namespace

Bounds Around(const Colour& srgb, float reach) {
    const auto& linear = LinearFromSrgb();
    Bounds b;
    for (std::size_t c = 0; c < 3; ++c) {
        const float low = std::max(srgb[c] - reach, 0.0f), high = std::min(srgb[c] + reach, 255.0f);
        const auto lowLevel = static_cast<std::size_t>(low), highLevel = static_cast<std::size_t>(high);
        b.low[c] = linear[static_cast<float>(lowLevel) == low ? lowLevel : lowLevel + 1];
        b.high[c] = linear[highLevel];
    }
    return b;
}

void DitherToPalette(std::span<const float, kScreenSamples> linear,
                     std::span<const std::uint8_t, kPaletteBytes> palette, ScreenPixels pixels) {
    static NearestEntry nearest;
    nearest.Build(palette);
    std::array<Colour, kEntries> shownLinear;
    for (std::size_t e = 0; e < kEntries; ++e)
        for (std::size_t c = 0; c < 3; ++c) shownLinear[e][c] = LinearFromSrgbValue(nearest.shown[e][c]);
    // One more than the lowest entry of each 6-bit colour, 0 for none.
    std::vector<std::uint16_t> entryOf(std::size_t{1} << 18);
    for (std::size_t e = kEntries; e-- > 0;)
        entryOf[SixBitIndex(palette[3 * e] & 63, palette[3 * e + 1] & 63, palette[3 * e + 2] & 63)] =
            static_cast<std::uint16_t>(e + 1);

    // The error carried into this row and the next, one pixel of margin on
    // each side.
    constexpr std::size_t kRow = kScreenWidth + 2;
    std::vector<Colour> here(kRow, Colour{}), below(kRow, Colour{});
    for (std::size_t y = 0; y < kScreenHeight; ++y) {
        const bool rightward = y % 2 == 0;
        for (std::size_t step = 0; step < kScreenWidth; ++step) {
            const std::size_t x = rightward ? step : kScreenWidth - 1 - step;
            const std::size_t i = y * kScreenWidth + x;
            const std::size_t at = x + 1;
            Colour own, ownSrgb, wanted;
            for (std::size_t c = 0; c < 3; ++c) {
                own[c] = linear[3 * i + c];
                ownSrgb[c] = SrgbFromLinear(own[c]);
            }
            const std::array<std::uint8_t, 3> six = {NearestSixBit(ownSrgb[0]), NearestSixBit(ownSrgb[1]),
                                                     NearestSixBit(ownSrgb[2])};
            const std::uint16_t held = entryOf[SixBitIndex(six[0], six[1], six[2])];
            const std::uint8_t undithered = nearest.Nearest(ownSrgb);
            const Bounds bounds = Around(ownSrgb, held != 0 ? kHeldReach : Reach(ownSrgb, nearest.shown[undithered]));
            Colour asSrgb;
            for (std::size_t c = 0; c < 3; ++c) {
                wanted[c] = std::clamp(own[c] + here[at][c], bounds.low[c], bounds.high[c]);
                asSrgb[c] = SrgbFromLinear(wanted[c]);
            }
            std::uint8_t chosen = nearest.Nearest(asSrgb);
            // The nearest entry by the mapping's measure may lie further
            // along one channel where another matches the lightness: a
            // pixel held keeps within one level of its own colour.
            if (held != 0 && !WithinLevels(palette, chosen, six, 1)) chosen = static_cast<std::uint8_t>(held - 1);
            if (!WithinLevels(palette, chosen, SixBitOf(palette, undithered), 1) && WithinLevels(palette, undithered, six, 2) &&
                IsFlat(linear, x, y))
                chosen = undithered;
            pixels[i] = chosen;
            const std::size_t ahead = rightward ? at + 1 : at - 1, behind = rightward ? at - 1 : at + 1;
            for (std::size_t c = 0; c < 3; ++c) {
                const float error = wanted[c] - shownLinear[chosen][c];
                here[ahead][c] += error * (7.0f / 16.0f);
                below[behind][c] += error * (3.0f / 16.0f);
                below[at][c] += error * (5.0f / 16.0f);
                below[ahead][c] += error * (1.0f / 16.0f);
            }
        }
        std::swap(here, below);
        std::fill(below.begin(), below.end(), Colour{});
    }
}

}  // namespace pix::picture
