// Choosing a palette, stage by stage: the pictures kept as they are, Wu's
// boxes, k-means, the free colours an entry moves to, and the entries no
// pixel was given.
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "colour.h"
#include "make_screen.h"
#include "palette_stages.h"
#include "quantize.h"

namespace pix::picture {
namespace {

using Six = std::array<std::uint8_t, 3>;

std::uint8_t ByteOf(std::uint8_t six) { return static_cast<std::uint8_t>((six * 255 * 2 + 63) / (2 * 63)); }

std::span<const std::uint8_t, kScreenSamples> Samples(const std::vector<std::uint8_t>& rgb) {
    return std::span<const std::uint8_t, kScreenSamples>(rgb.data(), kScreenSamples);
}

Six EntryOf(const std::array<std::uint8_t, kPaletteBytes>& palette, std::size_t e) {
    return {palette[3 * e], palette[3 * e + 1], palette[3 * e + 2]};
}

// A screen-sized picture of a gradient along each axis, from `low` over
// `span` 8-bit levels, with noise of two levels: near enough to 256 6-bit
// colours that entries placed by k-means end up beside a twin, or on a
// colour whose pixels all lie nearer to others.
std::vector<std::uint8_t> NoisyGradient(const std::array<int, 3>& low, const std::array<int, 3>& span) {
    std::vector<std::uint8_t> rgb(kScreenSamples);
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < kPixelBytes; ++i) {
        const int x = static_cast<int>(i % 320), y = static_cast<int>(i / 320);
        const std::array<int, 3> along = {x * span[0] / 320, y * span[1] / 200, (x + y) * span[2] / 520};
        for (std::size_t c = 0; c < 3; ++c) {
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            rgb[3 * i + c] = static_cast<std::uint8_t>(low[c] + along[c] + static_cast<int>(seed % 3));
        }
    }
    return rgb;
}

// The 6-bit colours that are the nearest of all to some pixel by the
// mapping measure (9 parts of the plain squared differences to 1 of
// lightness and of blue and red less lightness), searched two levels
// around each pixel's own.
std::set<Six> NearestColours(const std::vector<std::uint8_t>& rgb) {
    std::map<Six, Six> nearestOf;
    for (std::size_t i = 0; i < kPixelBytes; ++i) {
        const Six pixel = {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]};
        if (nearestOf.count(pixel) != 0) continue;
        double best = -1;
        Six found{};
        for (int dr = -2; dr <= 2; ++dr)
            for (int dg = -2; dg <= 2; ++dg)
                for (int db = -2; db <= 2; ++db) {
                    const std::array<int, 3> six = {NearestSixBit(pixel[0]) + dr, NearestSixBit(pixel[1]) + dg, NearestSixBit(pixel[2]) + db};
                    if (std::min({six[0], six[1], six[2]}) < 0 || std::max({six[0], six[1], six[2]}) > 63) continue;
                    std::array<double, 3> d;
                    for (std::size_t c = 0; c < 3; ++c) d[c] = pixel[c] - six[c] * 255.0 / 63.0;
                    const double y = 0.299 * d[0] + 0.587 * d[1] + 0.114 * d[2];
                    const double distance = 0.9 * (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) +
                                            0.1 * (y * y + (d[2] - y) * (d[2] - y) + (d[0] - y) * (d[0] - y));
                    if (best < 0 || distance < best) {
                        best = distance;
                        found = {static_cast<std::uint8_t>(six[0]), static_cast<std::uint8_t>(six[1]), static_cast<std::uint8_t>(six[2])};
                    }
                }
        nearestOf[pixel] = found;
    }
    std::set<Six> colours;
    for (const auto& [pixel, nearest] : nearestOf) colours.insert(nearest);
    return colours;
}

std::size_t SixBitColours(const std::vector<std::uint8_t>& rgb) {
    std::set<Six> colours;
    for (std::size_t i = 0; i < kPixelBytes; ++i)
        colours.insert({NearestSixBit(rgb[3 * i]), NearestSixBit(rgb[3 * i + 1]), NearestSixBit(rgb[3 * i + 2])});
    return colours.size();
}

TEST(ChoosePalette, KeepsAPictureOfAtMostTheEntriesColoursInTheOrderMet) {
    // 255 and exactly 256 6-bit colours, met in an order unlike any of Wu's
    // boxes: each colour is the entry numbered as it was met, each pixel
    // its own colour's entry, and the entries left over black.
    for (const std::size_t count : {std::size_t{255}, std::size_t{256}}) {
        SCOPED_TRACE(count);
        std::vector<Six> colours(count);
        for (std::size_t k = 0; k < count; ++k)
            colours[k] = {static_cast<std::uint8_t>(k * 37 % 64), static_cast<std::uint8_t>((k / 64 * 16 + k * 5) % 64),
                          static_cast<std::uint8_t>(63 - k % 64)};
        std::vector<std::uint8_t> rgb(kScreenSamples);
        std::vector<std::size_t> colourOf(kPixelBytes);
        for (std::size_t i = 0; i < kPixelBytes; ++i) {
            colourOf[i] = i < count ? i : (i * 7919) % count;
            for (std::size_t c = 0; c < 3; ++c) rgb[3 * i + c] = ByteOf(colours[colourOf[i]][c]);
        }
        std::array<std::uint8_t, kPaletteBytes> palette;
        std::array<std::uint8_t, kPixelBytes> pixels;
        ChoosePalette(Samples(rgb), palette, pixels);
        for (std::size_t e = 0; e < kEntries; ++e) ASSERT_EQ(EntryOf(palette, e), e < count ? colours[e] : Six{}) << e;
        for (std::size_t i = 0; i < kPixelBytes; ++i) ASSERT_EQ(pixels[i], colourOf[i]) << i;
    }
}

TEST(ChoosePalette, UsesEveryEntryThatSomePixelsCanBeNearest) {
    // Entries k-means leaves without pixels are given colours some pixels
    // are nearer to, until every entry has pixels or every colour nearest
    // to a pixel is an entry (then each pixel is its nearest colour); the
    // entries stay distinct, and the pixels are as MapToPalette maps them.
    struct Case {
        std::array<int, 3> low, span;
    };
    const Case cases[] = {{{125, 123, 179}, {42, 30, 37}}, {{88, 61, 79}, {39, 35, 32}}, {{72, 114, 94}, {43, 25, 41}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.low[0] << ", " << c.low[1] << ", " << c.low[2]);
        const std::vector<std::uint8_t> rgb = NoisyGradient(c.low, c.span);
        ASSERT_GT(SixBitColours(rgb), kEntries);
        const std::set<Six> nearest = NearestColours(rgb);
        std::array<std::uint8_t, kPaletteBytes> palette;
        std::array<std::uint8_t, kPixelBytes> pixels;
        ChoosePalette(Samples(rgb), palette, pixels);
        const std::set<std::uint8_t> used(pixels.begin(), pixels.end());
        EXPECT_EQ(used.size(), std::min(nearest.size(), kEntries)) << nearest.size() << " nearest colours";
        std::set<Six> entries;
        for (std::size_t e = 0; e < kEntries; ++e) entries.insert(EntryOf(palette, e));
        EXPECT_EQ(entries.size(), kEntries);
        std::array<std::uint8_t, kPixelBytes> mapped;
        MapToPalette(Samples(rgb), palette, mapped);
        EXPECT_EQ(mapped, pixels);
    }
}

Point PointOf(const Six& six, std::uint32_t weight) {
    Point p{};
    p.six = six;
    p.weight = weight;
    for (std::size_t c = 0; c < 3; ++c) p.colour[c] = Displayed(six[c]);
    p.placed = ToPlacingSpace(p.colour);
    return p;
}

// The moments of `weight` pixels of the colour the game shows for `six`.
Sums SumsOf(const Six& six, double weight) {
    const Colour c = {Displayed(six[0]), Displayed(six[1]), Displayed(six[2])};
    return {weight, weight * c[0], weight * c[1], weight * c[2],
            weight * (double{c[0]} * c[0] + double{c[1]} * c[1] + double{c[2]} * c[2])};
}

// The same of that colour's nearest bytes.
WholeSums WholeSumsOf(const Six& six, std::uint32_t weight) {
    std::array<std::uint32_t, 3> c;
    for (std::size_t k = 0; k < 3; ++k) c[k] = static_cast<std::uint32_t>(std::lround(Displayed(six[k])));
    return {weight, weight * c[0], weight * c[1], weight * c[2], std::uint64_t{weight} * (c[0] * c[0] + c[1] * c[1] + c[2] * c[2])};
}

TEST(WuBoxes, GivesEachOfFewerPointsThanEntriesABoxOfItsOwn) {
    // Points on neighbouring levels, along a line and over a plane, with
    // moments as doubles and as whole numbers: a cut a level off from the
    // sums it was chosen by leaves a box without its points and two points
    // in one.
    for (const bool plane : {false, true})
        for (const bool whole : {false, true}) {
            SCOPED_TRACE(std::string(plane ? "plane" : "line") + (whole ? ", whole sums" : ", sums"));
            std::vector<Point> points;
            std::vector<Sums> sums;
            std::vector<WholeSums> wholeSums;
            for (std::uint8_t a = 10; a < 30; ++a)
                for (std::uint8_t b = 40; b < (plane ? 46 : 41); ++b) {
                    const Six six = {a, static_cast<std::uint8_t>(plane ? b : 7), b};
                    const auto weight = static_cast<std::uint32_t>(1 + a % 3);
                    points.push_back(PointOf(six, weight));
                    sums.push_back(SumsOf(six, weight));
                    wholeSums.push_back(WholeSumsOf(six, weight));
                }
            if (whole)
                WuBoxes(points, std::span<const WholeSums>(wholeSums));
            else
                WuBoxes(points, std::span<const Sums>(sums));
            std::set<std::uint8_t> entries;
            for (const Point& p : points) entries.insert(p.entry);
            EXPECT_EQ(entries.size(), points.size());
        }
}

TEST(WuBoxes, CutsWholeSumsAsTheSameSumsInDoubles) {
    // 3000 6-bit colours, each of 1 to 40 pixels of bytes about its own: the
    // boxes from whole sums, kept by slab and halved, are those that the
    // same sums as doubles give, summed anew at each cut.
    std::uint32_t seed = 7;
    const auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };
    std::set<Six> sixes;
    while (sixes.size() < 3000) sixes.insert({static_cast<std::uint8_t>(next() & 63), static_cast<std::uint8_t>(next() & 63),
                                              static_cast<std::uint8_t>(next() & 63)});
    std::vector<Point> points;
    std::vector<WholeSums> whole;
    for (const Six& six : sixes) {
        WholeSums s;
        for (std::uint32_t n = 1 + next() % 40; n > 0; --n) {
            std::array<std::uint32_t, 3> c;
            for (std::size_t k = 0; k < 3; ++k) c[k] = static_cast<std::uint32_t>(std::clamp(ByteOf(six[k]) + static_cast<int>(next() % 5) - 2, 0, 255));
            s = s + WholeSums{1, c[0], c[1], c[2], c[0] * c[0] + c[1] * c[1] + c[2] * c[2]};
        }
        points.push_back(PointOf(six, s.weight));
        whole.push_back(s);
    }
    std::vector<Sums> doubles;
    for (const WholeSums& s : whole) doubles.push_back(ToSums(s));
    std::vector<Point> fromDoubles = points;
    WuBoxes(points, std::span<const WholeSums>(whole));
    WuBoxes(fromDoubles, std::span<const Sums>(doubles));
    std::set<std::uint8_t> entries;
    for (std::size_t k = 0; k < points.size(); ++k) {
        ASSERT_EQ(points[k].entry, fromDoubles[k].entry) << k;
        entries.insert(points[k].entry);
    }
    EXPECT_EQ(entries.size(), kEntries);
}

// The mean squared error, per channel, of the screen as the game shows it
// against the picture.
double MeanSquaredError(const std::vector<std::uint8_t>& rgb, const std::array<std::uint8_t, kPaletteBytes>& palette,
                        const std::array<std::uint8_t, kPixelBytes>& pixels) {
    double sum = 0;
    for (std::size_t i = 0; i < kPixelBytes; ++i)
        for (std::size_t c = 0; c < 3; ++c) {
            const double d = rgb[3 * i + c] - double{Displayed(palette[3 * pixels[i] + c])};
            sum += d * d;
        }
    return sum / kScreenSamples;
}

TEST(ChoosePalette, ReachesTheErrorOfEachStageOnAPlasma) {
    // A plasma of many 6-bit colours. The bound is the mean squared error
    // this choice reaches (35.77), with a little room: k-means stopped
    // after its first round gives 36.11, no Lloyd round over the pixels
    // 36.36, and Wu's cuts a level off from the sums they were chosen by
    // 39.3 and more.
    std::vector<std::uint8_t> rgb(kScreenSamples);
    for (std::size_t i = 0; i < kPixelBytes; ++i) {
        const double x = static_cast<double>(i % 320), y = static_cast<double>(i / 320);
        const double v = std::sin(x / 23) + std::sin(y / 17) + std::sin((x + y) / 31) + std::sin(std::hypot(x - 160, y - 100) / 13);
        rgb[3 * i] = static_cast<std::uint8_t>(127.5 + 127 * std::sin(v * 1.7));
        rgb[3 * i + 1] = static_cast<std::uint8_t>(127.5 + 127 * std::sin(v * 2.3 + 1));
        rgb[3 * i + 2] = static_cast<std::uint8_t>(127.5 + 127 * std::sin(v * 1.1 + 2) * std::cos(x / 50));
    }
    ASSERT_GT(SixBitColours(rgb), 5000u);
    std::array<std::uint8_t, kPaletteBytes> palette;
    std::array<std::uint8_t, kPixelBytes> pixels;
    ChoosePalette(Samples(rgb), palette, pixels);
    EXPECT_LT(MeanSquaredError(rgb, palette, pixels), 35.9);
}

TEST(NearestFreeColour, KeepsToTheSixBitLevels) {
    // The colour's own 6-bit colour and its neighbours taken, at a corner
    // of the cube and in the middle: the colour found is free, within the
    // cube of 6-bit levels, and the nearest free one within two levels.
    struct Case {
        Colour colour;
        Six own;
    };
    const Case cases[] = {{{255, 0, 0}, {63, 0, 0}}, {{0, 255, 255}, {0, 63, 63}}, {{255, 255, 255}, {63, 63, 63}},
                          {{0, 0, 0}, {0, 0, 0}}, {{130, 130, 130}, {32, 32, 32}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.colour[0] << ", " << c.colour[1] << ", " << c.colour[2]);
        std::vector<bool> taken(std::size_t{1} << 18);
        EXPECT_EQ(NearestFreeColour(c.colour, taken), c.own);
        const auto near = [&](int r, int g, int b) { return std::abs(r - c.own[0]) <= 1 && std::abs(g - c.own[1]) <= 1 && std::abs(b - c.own[2]) <= 1; };
        for (int r = 0; r < 64; ++r)
            for (int g = 0; g < 64; ++g)
                for (int b = 0; b < 64; ++b)
                    if (near(r, g, b)) taken[SixBitIndex(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b))] = true;
        const Six found = NearestFreeColour(c.colour, taken);
        for (const std::uint8_t v : found) ASSERT_LT(v, 64);
        EXPECT_FALSE(taken[SixBitIndex(found[0], found[1], found[2])]);
        float nearest = -1;
        for (int r = 0; r < 64; ++r)
            for (int g = 0; g < 64; ++g)
                for (int b = 0; b < 64; ++b) {
                    if (near(r, g, b) || std::abs(r - c.own[0]) > 2 || std::abs(g - c.own[1]) > 2 || std::abs(b - c.own[2]) > 2) continue;
                    const float d = PlacingDistance(c.colour, {Displayed(static_cast<std::uint8_t>(r)), Displayed(static_cast<std::uint8_t>(g)),
                                                              Displayed(static_cast<std::uint8_t>(b))});
                    if (nearest < 0 || d < nearest) nearest = d;
                }
        EXPECT_EQ(PlacingDistance(c.colour, {Displayed(found[0]), Displayed(found[1]), Displayed(found[2])}), nearest);
    }
}

TEST(MakeScreen, TakesOnlyMultiplesOfFourAsTheGamesOwnColours) {
    // v * 4 throughout is the 6-bit v; a picture with any other value is
    // read as it stands, where 252 is nearest to 62 (62 * 255 / 63 = 251).
    struct Case {
        Six rgb, entry;
    };
    const Case cases[] = {{{252, 4, 4}, {63, 1, 1}}, {{252, 2, 2}, {62, 0, 0}}, {{252, 4, 2}, {62, 1, 0}},
                          {{248, 0, 1}, {61, 0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.rgb[0]} << ", " << int{c.rgb[1]} << ", " << int{c.rgb[2]});
        std::vector<std::uint8_t> rgb(kScreenSamples);
        for (std::size_t i = 0; i < kPixelBytes; ++i) std::copy(c.rgb.begin(), c.rgb.end(), rgb.begin() + static_cast<std::ptrdiff_t>(3 * i));
        std::vector<float> linear(kScreenSamples), srgb(kScreenSamples);
        const Workspace work = {std::span<float, kScreenSamples>(linear.data(), kScreenSamples),
                                std::span<float, kScreenSamples>(srgb.data(), kScreenSamples)};
        std::array<std::uint8_t, kPixelBytes> pixels;
        std::array<std::uint8_t, kPaletteBytes> palette;
        for (const Dither dither : {Dither::None, Dither::FloydSteinberg}) {
            MakeScreen({320, 200, rgb.data()}, {Fit::Cover, dither, nullptr}, work, pixels, palette);
            EXPECT_EQ(EntryOf(palette, pixels[0]), c.entry);
            EXPECT_EQ(std::count(pixels.begin(), pixels.end(), pixels[0]), static_cast<std::ptrdiff_t>(kPixelBytes));
        }
    }
}

}  // namespace
}  // namespace pix::picture
