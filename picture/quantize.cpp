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

// A point for each cell that holds any pixel, in the order the cells are
// first met.
template <typename Sample>
void Accumulate(std::span<const Sample, kScreenSamples> srgb, std::vector<Point>& points) {
    constexpr std::size_t kCells = std::size_t{kBoxLevels} * kBoxLevels * kBoxLevels;
    std::vector<std::uint16_t> pointOf(kCells);  // one more than the number of the cell's point, if it has one
    for (std::size_t i = 0; i < kPixelBytes; ++i) {
        const std::array<float, 3> c = {static_cast<float>(srgb[3 * i]), static_cast<float>(srgb[3 * i + 1]),
                                        static_cast<float>(srgb[3 * i + 2])};
        std::array<std::uint8_t, 3> cell;
        for (std::size_t k = 0; k < 3; ++k) {
            if constexpr (std::is_same_v<Sample, std::uint8_t>) {
                cell[k] = kSixBitOfByte[srgb[3 * i + k]] >> 1;
            } else {
                cell[k] = NearestSixBit(c[k]) >> 1;
            }
        }
        std::uint16_t& number = pointOf[(std::size_t{cell[0]} * kBoxLevels + cell[1]) * kBoxLevels + cell[2]];
        if (number == 0) {
            points.push_back({{}, {}, {}, cell, 0});
            number = static_cast<std::uint16_t>(points.size());
        }
        Sums& sums = points[number - 1u].sums;
        sums.weight += 1;
        sums.red += c[0];
        sums.green += c[1];
        sums.blue += c[2];
        sums.squares += double{c[0]} * c[0] + double{c[1]} * c[1] + double{c[2]} * c[2];
    }
    for (Point& p : points) {
        p.colour = {static_cast<float>(p.sums.red / p.sums.weight), static_cast<float>(p.sums.green / p.sums.weight),
                    static_cast<float>(p.sums.blue / p.sums.weight)};
        p.placed = ToPlacingSpace(p.colour);
    }
}

// The picture's 6-bit colours in the order they come, if it has no more
// than the palette's entries.
template <typename Sample>
bool FewColours(std::span<const Sample, kScreenSamples> srgb, std::vector<std::uint32_t>& colours) {
    std::vector<bool> seen(std::size_t{1} << 18);
    for (std::size_t i = 0; i < kPixelBytes; ++i) {
        const std::array<float, 3> c = {static_cast<float>(srgb[3 * i]), static_cast<float>(srgb[3 * i + 1]),
                                        static_cast<float>(srgb[3 * i + 2])};
        const std::uint32_t colour = SixBitIndex(NearestSixBit(c[0]), NearestSixBit(c[1]), NearestSixBit(c[2]));
        if (seen[colour]) continue;
        if (colours.size() == kEntries) return false;
        seen[colour] = true;
        colours.push_back(colour);
    }
    return true;
}

template <typename Sample>
void ChooseFor(std::span<const Sample, kScreenSamples> srgb, ScreenPalette palette) {
    std::fill(palette.begin(), palette.end(), 0);
    std::vector<Point> points;
    points.reserve(4096);  // enough for most pictures (a photo of 320 x 200 has some 3000 cells)
    Accumulate(srgb, points);

    // No more 6-bit colours than entries: each is an entry, the rest black.
    // The cells hold fewer colours than the picture, so only when they are
    // few are the colours counted.
    std::vector<std::uint32_t> colours;
    if (points.size() <= kEntries && FewColours(srgb, colours)) {
        for (std::size_t i = 0; i < colours.size(); ++i) {
            palette[3 * i] = static_cast<std::uint8_t>(colours[i] >> 12);
            palette[3 * i + 1] = static_cast<std::uint8_t>((colours[i] >> 6) & 63);
            palette[3 * i + 2] = static_cast<std::uint8_t>(colours[i] & 63);
        }
        return;
    }

    WuBoxes(points);
    Refine(points, palette);
}

}  // namespace

void ChoosePalette(std::span<const float, kScreenSamples> srgb, ScreenPalette palette) { ChooseFor(srgb, palette); }

void ChoosePalette(std::span<const std::uint8_t, kScreenSamples> srgb, ScreenPalette palette) { ChooseFor(srgb, palette); }

}  // namespace pix::picture
