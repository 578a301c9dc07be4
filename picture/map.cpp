// Mapping a screen onto its palette: each pixel its nearest entry.
#include <algorithm>
#include <bit>
#include <type_traits>
#include <vector>

#include "nearest.h"
#include "quantize.h"

namespace pix::picture {
namespace {

NearestEntry nearest;

template <typename Sample>
Colour ColourAt(std::span<const Sample, kScreenSamples> srgb, std::size_t i) {
    return {static_cast<float>(srgb[3 * i]), static_cast<float>(srgb[3 * i + 1]), static_cast<float>(srgb[3 * i + 2])};
}

// Pixel i's nearest entry of the palette `nearest` was built for.
template <typename Sample>
std::uint8_t NearestAt(std::span<const Sample, kScreenSamples> srgb, std::size_t i) {
    if constexpr (std::is_same_v<Sample, std::uint8_t>) {
        return nearest.Nearest(ColourAt(srgb, i), {srgb[3 * i], srgb[3 * i + 1], srgb[3 * i + 2]});
    } else {
        return nearest.Nearest(ColourAt(srgb, i));
    }
}

template <typename Sample>
void MapOnto(std::span<const Sample, kScreenSamples> srgb, std::span<const std::uint8_t, kPaletteBytes> palette,
             ScreenPixels pixels) {
    nearest.Build(palette);
    for (std::size_t i = 0; i < kPixelBytes; ++i) pixels[i] = NearestAt(srgb, i);
}

// For each entry that stayed, the entries that moved, nearest to it first:
// each one's squared distance from it in the mapping space, as its float's
// bits, above its number.
struct Rivals {
    std::vector<std::uint64_t> entries;
    std::array<std::uint32_t, kEntries + 1> start;  // each entry's, in `entries`
};

// A pixel whose entry stayed has that entry still, unless one that moved
// came as near (the lower number then) or nearer: no entry that stayed
// came any nearer. Only one within the triangle inequality's reach of
// its entry can. A pixel whose entry moved is searched for anew.
template <typename Sample>
void RemapOnto(std::span<const Sample, kScreenSamples> srgb, std::span<const std::uint8_t, kPaletteBytes> before,
               std::span<const std::uint8_t, kPaletteBytes> palette, ScreenPixels pixels) {
    std::array<Colour, kEntries> at;
    std::array<bool, kEntries> moved;
    std::vector<std::uint8_t> movedEntries;
    for (std::size_t e = 0; e < kEntries; ++e) {
        at[e] = ToMappingSpace(ShownColour(palette, e));
        moved[e] = !std::equal(&before[3 * e], &before[3 * e] + 3, &palette[3 * e]);
        if (moved[e]) movedEntries.push_back(static_cast<std::uint8_t>(e));
    }
    if (movedEntries.empty()) return;
    Rivals rivals;
    for (std::size_t e = 0; e < kEntries; ++e) {
        rivals.start[e] = static_cast<std::uint32_t>(rivals.entries.size());
        if (moved[e]) continue;
        for (const std::uint8_t f : movedEntries)
            rivals.entries.push_back(std::uint64_t{std::bit_cast<std::uint32_t>(SquaredDistance(at[e], at[f]))} << 8 | f);
        std::sort(rivals.entries.begin() + static_cast<std::ptrdiff_t>(rivals.start[e]), rivals.entries.end());
    }
    rivals.start[kEntries] = static_cast<std::uint32_t>(rivals.entries.size());

    nearest.Build(palette);
    for (std::size_t i = 0; i < kPixelBytes; ++i) {
        const std::uint8_t own = pixels[i];
        if (moved[own]) {
            pixels[i] = NearestAt(srgb, i);
            continue;
        }
        const Colour mapped = ToMappingSpace(ColourAt(srgb, i));
        std::uint8_t best = own;
        float bestDistance = SquaredDistance(mapped, at[own]);
        const std::uint64_t reach = std::uint64_t{std::bit_cast<std::uint32_t>(TriangleReach(bestDistance))} << 8 | 255;
        for (std::uint32_t k = rivals.start[own]; k < rivals.start[own + 1u] && rivals.entries[k] <= reach; ++k) {
            const auto f = static_cast<std::uint8_t>(rivals.entries[k] & 255);
            const float d = SquaredDistance(mapped, at[f]);
            if (d < bestDistance || (d == bestDistance && f < best)) {
                best = f;
                bestDistance = d;
            }
        }
        pixels[i] = best;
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

void RemapToPalette(std::span<const float, kScreenSamples> srgb, std::span<const std::uint8_t, kPaletteBytes> before,
                    std::span<const std::uint8_t, kPaletteBytes> palette, ScreenPixels pixels) {
    RemapOnto(srgb, before, palette, pixels);
}

void RemapToPalette(std::span<const std::uint8_t, kScreenSamples> srgb, std::span<const std::uint8_t, kPaletteBytes> before,
                    std::span<const std::uint8_t, kPaletteBytes> palette, ScreenPixels pixels) {
    RemapOnto(srgb, before, palette, pixels);
}

}  // namespace pix::picture
