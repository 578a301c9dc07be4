// Giving the entries that no pixel has a colour some pixels are nearer to.
//
// An entry k-means places beside a twin, or on a 6-bit colour whose pixels
// all lie nearer to others by the mapping measure, is given no pixel. It
// is given, first, the colour of the point whose pixels are served worst
// among those whose colour no entry has; and where none of those helps, a
// colour that is the nearest of all 6-bit colours to some pixels, which
// serves those pixels better than any entry. Only when every such colour
// is an entry is one left without pixels: the picture then has no more
// colours that any pixel is nearest to than the palette has entries, and
// each pixel is its nearest 6-bit colour.
#include <algorithm>
#include <array>
#include <vector>

#include "palette_stages.h"

namespace pix::picture {
namespace {

// Each pixel in the mapping space, and its distance from its entry there.
struct Mapped {
    std::vector<Colour> colour;
    std::vector<float> distance;
};

Colour Mapping(const std::array<std::uint8_t, 3>& six) {
    return ToMappingSpace({Displayed(six[0]), Displayed(six[1]), Displayed(six[2])});
}

// Gives entry `e` the 6-bit colour `six`, and it the pixels that are
// nearer to it than to their own entry, if any are: false, with nothing
// changed, if none is.
bool Give(std::uint8_t e, const std::array<std::uint8_t, 3>& six, Mapped& mapped, ScreenPalette palette,
          ScreenPixels pixels) {
    const Colour at = Mapping(six);
    bool given = false;
    for (std::size_t i = 0; i < kPixelBytes; ++i) {
        const float d = SquaredDistance(mapped.colour[i], at);
        if (d >= mapped.distance[i]) continue;
        mapped.distance[i] = d;
        pixels[i] = e;
        given = true;
    }
    if (given) std::copy(six.begin(), six.end(), palette.begin() + static_cast<std::ptrdiff_t>(3 * e));
    return given;
}

// The 6-bit colour nearest to a pixel by the mapping measure: its own, or
// one a level from it in some channels.
std::uint32_t NearestColour(const Colour& srgb, const Colour& mapped) {
    const std::array<int, 3> own = {NearestSixBit(srgb[0]), NearestSixBit(srgb[1]), NearestSixBit(srgb[2])};
    std::uint32_t best = 0;
    float bestDistance = -1;
    for (int dr = -1; dr <= 1; ++dr)
        for (int dg = -1; dg <= 1; ++dg)
            for (int db = -1; db <= 1; ++db) {
                const std::array<int, 3> c = {own[0] + dr, own[1] + dg, own[2] + db};
                if (std::min({c[0], c[1], c[2]}) < 0 || std::max({c[0], c[1], c[2]}) >= kLevels) continue;
                const std::array<std::uint8_t, 3> six = {static_cast<std::uint8_t>(c[0]), static_cast<std::uint8_t>(c[1]),
                                                         static_cast<std::uint8_t>(c[2])};
                const float d = SquaredDistance(mapped, Mapping(six));
                if (bestDistance < 0 || d < bestDistance) {
                    bestDistance = d;
                    best = SixBitIndex(six[0], six[1], six[2]);
                }
            }
    return best;
}

std::array<std::uint8_t, 3> SixOfIndex(std::uint32_t index) {
    return {static_cast<std::uint8_t>(index >> 12), static_cast<std::uint8_t>(index >> 6 & 63),
            static_cast<std::uint8_t>(index & 63)};
}

// The colours, worst served first (ties to the first in `order`), that
// aren't taken.
std::vector<std::array<std::uint8_t, 3>> WorstServed(const std::vector<std::uint32_t>& order, const std::vector<double>& error,
                                                     const std::vector<bool>& taken) {
    std::vector<std::uint32_t> free;
    for (std::uint32_t k = 0; k < order.size(); ++k)
        if (!taken[order[k]]) free.push_back(k);
    std::stable_sort(free.begin(), free.end(), [&](std::uint32_t a, std::uint32_t b) { return error[a] > error[b]; });
    std::vector<std::array<std::uint8_t, 3>> colours;
    for (const std::uint32_t k : free) colours.push_back(SixOfIndex(order[k]));
    return colours;
}

// The colours that are the nearest of all to some pixels and aren't taken,
// those whose pixels are served worst first.
std::vector<std::array<std::uint8_t, 3>> NearestColours(const std::vector<Colour>& colours, const Mapped& mapped,
                                                        const std::vector<bool>& taken) {
    std::vector<std::uint32_t> order, numberOf(std::size_t{1} << 18);
    std::vector<double> error;
    for (std::size_t i = 0; i < kPixelBytes; ++i) {
        const std::uint32_t c = NearestColour(colours[i], mapped.colour[i]);
        if (numberOf[c] == 0) {
            order.push_back(c);
            error.push_back(0);
            numberOf[c] = static_cast<std::uint32_t>(order.size());
        }
        error[numberOf[c] - 1] += mapped.distance[i];
    }
    return WorstServed(order, error, taken);
}

}  // namespace

bool FillUnusedEntries(const std::vector<Point>& points, const std::vector<std::uint16_t>& pointOf,
                       const std::vector<Colour>& colours, ScreenPalette palette, ScreenPixels pixels) {
    std::array<bool, kEntries> used{};
    for (const std::uint8_t e : pixels) used[e] = true;
    std::vector<bool> taken(std::size_t{1} << 18);
    Mapped mapped{std::vector<Colour>(kPixelBytes), std::vector<float>(kPixelBytes)};
    for (std::size_t e = 0; e < kEntries; ++e) taken[SixBitIndex(palette[3 * e], palette[3 * e + 1], palette[3 * e + 2])] = true;
    std::vector<double> error(points.size());
    for (std::size_t i = 0; i < kPixelBytes; ++i) {
        mapped.colour[i] = ToMappingSpace(colours[i]);
        mapped.distance[i] = SquaredDistance(mapped.colour[i], ToMappingSpace(ShownColour(palette, pixels[i])));
        error[pointOf[i]] += mapped.distance[i];
    }
    std::vector<std::uint32_t> pointColours(points.size());
    for (std::size_t k = 0; k < points.size(); ++k) pointColours[k] = SixBitIndex(points[k].six[0], points[k].six[1], points[k].six[2]);
    std::vector<std::array<std::uint8_t, 3>> candidates = WorstServed(pointColours, error, taken);
    bool nearestTried = false;
    std::size_t next = 0;
    bool gave = false;
    for (std::size_t e = 0; e < kEntries; ++e) {
        if (used[e]) continue;
        // The points' colours first; when they are spent, the colours
        // nearest to some pixels.
        bool given = false;
        while (!given) {
            if (next == candidates.size()) {
                if (nearestTried) break;
                nearestTried = true;
                candidates = NearestColours(colours, mapped, taken);
                next = 0;
                continue;
            }
            const std::array<std::uint8_t, 3> six = candidates[next++];
            given = !taken[SixBitIndex(six[0], six[1], six[2])] && Give(static_cast<std::uint8_t>(e), six, mapped, palette, pixels);
        }
        if (!given) break;
        taken[SixBitIndex(palette[3 * e], palette[3 * e + 1], palette[3 * e + 2])] = true;
        gave = true;
    }
    return gave;
}

}  // namespace pix::picture
