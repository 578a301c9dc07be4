// Mapping a screen onto its palette: each pixel its nearest entry, or
// Floyd-Steinberg error diffusion.
#include <algorithm>
#include <type_traits>
#include <vector>

#include "colour.h"
#include "nearest.h"
#include "quantize.h"

namespace pix::picture {
namespace {

template <typename Sample>
void MapOnto(std::span<const Sample, kScreenSamples> srgb, std::span<const std::uint8_t, kPaletteBytes> palette,
             ScreenPixels pixels) {
    static NearestEntry nearest;
    nearest.Build(palette);
    for (std::size_t i = 0; i < kPixelBytes; ++i) {
        const Colour colour = {static_cast<float>(srgb[3 * i]), static_cast<float>(srgb[3 * i + 1]),
                               static_cast<float>(srgb[3 * i + 2])};
        if constexpr (std::is_same_v<Sample, std::uint8_t>) {
            pixels[i] = nearest.Nearest(colour, {srgb[3 * i], srgb[3 * i + 1], srgb[3 * i + 2]});
        } else {
            pixels[i] = nearest.Nearest(colour);
        }
    }
}

}  // namespace

void MapToPalette(std::span<const float, kScreenSamples> srgb, std::span<const std::uint8_t, kPaletteBytes> palette,
                  ScreenPixels pixels) {
    MapOnto(srgb, palette, pixels);
}

void MapToPalette(std::span<const std::uint8_t, kScreenSamples> srgb, std::span<const std::uint8_t, kPaletteBytes> palette,
                  ScreenPixels pixels) {
    MapOnto(srgb, palette, pixels);
}

void DitherToPalette(std::span<const float, kScreenSamples> linear,
                     std::span<const std::uint8_t, kPaletteBytes> palette, ScreenPixels pixels) {
    static NearestEntry nearest;
    nearest.Build(palette);
    std::array<Colour, kEntries> shownLinear;
    for (std::size_t e = 0; e < kEntries; ++e)
        for (std::size_t c = 0; c < 3; ++c) shownLinear[e][c] = LinearFromSrgbValue(nearest.shown[e][c]);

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
            Colour wanted, asSrgb;
            for (std::size_t c = 0; c < 3; ++c) {
                wanted[c] = std::clamp(linear[3 * i + c] + here[at][c], 0.0f, 1.0f);
                asSrgb[c] = SrgbFromLinear(wanted[c]);
            }
            const std::uint8_t chosen = nearest.Nearest(asSrgb);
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
