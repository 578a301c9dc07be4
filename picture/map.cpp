// Mapping a screen onto its palette: each pixel its nearest entry.
#include <algorithm>
#include <type_traits>
#include <vector>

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

}  // namespace pix::picture
