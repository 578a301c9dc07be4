#include "quantize.h"

#include <algorithm>
#include <array>
#include <type_traits>
#include <vector>

#include "colour.h"
#include "palette_stages.h"

namespace pix::picture {
namespace {

// NearestSixBit of each byte.
constexpr std::array<std::uint8_t, 256> kSixBitOfByte = [] {
    std::array<std::uint8_t, 256> six{};
    for (int v = 0; v < 256; ++v) six[static_cast<std::size_t>(v)] = NearestSixBit(static_cast<float>(v));
    return six;
}();

// The moments a point's pixels are summed into: exactly, for whole samples.
template <typename Sample>
using SumsOf = std::conditional_t<std::is_same_v<Sample, std::uint8_t>, WholeSums, Sums>;

// A point for each 6-bit colour that the picture's pixels round to, in
// the order the colours are first met, and its moments at its number in
// `sums`; `pointOf` is left with each pixel's point.
template <typename Sample>
void Gather(std::span<const Sample, kScreenSamples> srgb, std::vector<Point>& points, std::vector<SumsOf<Sample>>& sums,
            std::vector<std::uint16_t>& pointOf) {
    // One more than the number of each 6-bit colour's point, if it has one.
    std::vector<std::uint16_t> numberOf(std::size_t{1} << 18);
    for (std::size_t i = 0; i < kPixelBytes; ++i) {
        std::array<std::uint8_t, 3> six;
        for (std::size_t k = 0; k < 3; ++k) {
            if constexpr (std::is_same_v<Sample, std::uint8_t>) {
                six[k] = kSixBitOfByte[srgb[3 * i + k]];
            } else {
                six[k] = NearestSixBit(srgb[3 * i + k]);
            }
        }
        std::uint16_t& number = numberOf[SixBitIndex(six[0], six[1], six[2])];
        if (number == 0) {
            points.push_back({{}, {}, 0, six, 0});
            sums.emplace_back();
            number = static_cast<std::uint16_t>(points.size());
        }
        pointOf[i] = static_cast<std::uint16_t>(number - 1u);
        SumsOf<Sample>& s = sums[number - 1u];
        if constexpr (std::is_same_v<Sample, std::uint8_t>) {
            const std::uint32_t r = srgb[3 * i], g = srgb[3 * i + 1], b = srgb[3 * i + 2];
            s.weight += 1;
            s.red += r;
            s.green += g;
            s.blue += b;
            s.squares += r * r + g * g + b * b;
        } else {
            const float r = srgb[3 * i], g = srgb[3 * i + 1], b = srgb[3 * i + 2];
            s.weight += 1;
            s.red += r;
            s.green += g;
            s.blue += b;
            s.squares += double{r} * r + double{g} * g + double{b} * b;
        }
    }
    for (std::size_t k = 0; k < points.size(); ++k) {
        const Sums s = ToSums(sums[k]);
        Point& p = points[k];
        p.weight = static_cast<std::uint32_t>(s.weight);
        p.colour = {static_cast<float>(s.red / s.weight), static_cast<float>(s.green / s.weight),
                    static_cast<float>(s.blue / s.weight)};
        p.placed = ToPlacingSpace(p.colour);
    }
}

// Rounds of giving unused entries new colours, each followed by a new
// mapping: one nearly always does.
constexpr int kFillRounds = 4;

// Lloyd rounds over the pixels after k-means over the points: each point
// stands for all of its pixels there, where the pixels of one 6-bit colour
// may have different nearest entries.
constexpr int kPixelRounds = 1;

bool AnyUnused(ScreenPixels pixels) {
    std::array<bool, kEntries> used{};
    for (const std::uint8_t e : pixels) used[e] = true;
    return std::find(used.begin(), used.end(), false) != used.end();
}

// Lloyd rounds over the pixels themselves: each entry moved to the 6-bit
// colour nearest the mean of its pixels (the heaviest entry first, each
// on a free colour), and the pixels mapped anew, where few entries move.
template <typename Sample>
void RefineByPixels(std::span<const Sample, kScreenSamples> srgb, ScreenPalette palette, ScreenPixels pixels, int rounds) {
    for (int round = 0; round < rounds; ++round) {
        std::array<std::uint8_t, kPaletteBytes> before;
        std::copy(palette.begin(), palette.end(), before.begin());
        const EntrySums sums = SumByEntry(srgb, pixels);
        const std::array<double, kEntries>& weight = sums.weight;
        std::array<std::uint8_t, kEntries> byWeight;
        for (std::size_t e = 0; e < kEntries; ++e) byWeight[e] = static_cast<std::uint8_t>(e);
        std::sort(byWeight.begin(), byWeight.end(), [&](std::uint8_t a, std::uint8_t b) {
            return weight[a] != weight[b] ? weight[a] > weight[b] : a < b;
        });
        std::vector<bool> taken(std::size_t{1} << 18);
        for (const std::uint8_t e : byWeight) {
            if (weight[e] == 0) continue;
            const Colour mean = {static_cast<float>(sums.sum[e][0] / weight[e]), static_cast<float>(sums.sum[e][1] / weight[e]),
                                 static_cast<float>(sums.sum[e][2] / weight[e])};
            const std::array<std::uint8_t, 3> six = NearestFreeColour(mean, taken);
            taken[SixBitIndex(six[0], six[1], six[2])] = true;
            std::copy(six.begin(), six.end(), palette.begin() + static_cast<std::ptrdiff_t>(3 * e));
        }
        for (const std::uint8_t e : byWeight) {
            if (weight[e] != 0) continue;
            // An entry without pixels keeps its colour unless another took it.
            std::array<std::uint8_t, 3> six = {palette[3 * e], palette[3 * e + 1], palette[3 * e + 2]};
            six = NearestFreeColour({Displayed(six[0]), Displayed(six[1]), Displayed(six[2])}, taken);
            taken[SixBitIndex(six[0], six[1], six[2])] = true;
            std::copy(six.begin(), six.end(), palette.begin() + static_cast<std::ptrdiff_t>(3 * e));
        }
        RemapToPalette(srgb, before, palette, pixels);
    }
}

template <typename Sample>
void ChooseFor(std::span<const Sample, kScreenSamples> srgb, ScreenPalette palette, ScreenPixels pixels) {
    std::fill(palette.begin(), palette.end(), 0);
    std::vector<Point> points;
    points.reserve(16384);  // enough for most pictures (a photo of 320 x 200 has some 10000 colours)
    std::vector<SumsOf<Sample>> sums;
    sums.reserve(points.capacity());
    std::vector<std::uint16_t> pointOf(kPixelBytes);
    Gather(srgb, points, sums, pointOf);

    // No more 6-bit colours than entries: each is an entry, the rest black.
    if (points.size() <= kEntries) {
        for (std::size_t e = 0; e < points.size(); ++e) {
            std::copy(points[e].six.begin(), points[e].six.end(), palette.begin() + static_cast<std::ptrdiff_t>(3 * e));
            points[e].entry = static_cast<std::uint8_t>(e);
        }
        for (std::size_t i = 0; i < kPixelBytes; ++i) pixels[i] = points[pointOf[i]].entry;
        return;
    }

    // The mapping's order of the pixels, sorted while Wu's boxes are cut.
    StartSorting(srgb);
    WuBoxes(points, std::span<const SumsOf<Sample>>(sums));
    Refine(points, palette);
    MapToPalette(srgb, palette, pixels);
    RefineByPixels(srgb, palette, pixels, kPixelRounds);
    if (!AnyUnused(pixels)) return;
    std::vector<Colour> colours(kPixelBytes);
    for (std::size_t i = 0; i < kPixelBytes; ++i)
        colours[i] = {static_cast<float>(srgb[3 * i]), static_cast<float>(srgb[3 * i + 1]), static_cast<float>(srgb[3 * i + 2])};
    for (int round = 0; round < kFillRounds && FillUnusedEntries(points, pointOf, colours, palette, pixels); ++round)
        MapToPalette(srgb, palette, pixels);
}

}  // namespace

void ChoosePalette(std::span<const float, kScreenSamples> srgb, ScreenPalette palette, ScreenPixels pixels) {
    ChooseFor(srgb, palette, pixels);
}

void ChoosePalette(std::span<const std::uint8_t, kScreenSamples> srgb, ScreenPalette palette, ScreenPixels pixels) {
    ChooseFor(srgb, palette, pixels);
}

}  // namespace pix::picture
