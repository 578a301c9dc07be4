// The picture work on memory: where a picture lands on the screen, the
// resampling, and the palette it is given.
#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "colour.h"
#include "fit.h"
#include "make_screen.h"
#include "palette_stages.h"
#include "quantize.h"

namespace pix::picture {
namespace {

TEST(PlacePicture, FitsAsTheGameShowsIt) {
    struct Case {
        std::uint32_t width, height;
        Fit fit;
        Placement expected;
    };
    const Case cases[] = {
        // Screen pixels, at 1, 2 and 3 times: taken whole, whatever the fit.
        {320, 200, Fit::Contain, {0, 0, 320, 200, 0, 0, 320, 200}},
        {640, 400, Fit::Cover, {0, 0, 640, 400, 0, 0, 320, 200}},
        {960, 600, Fit::Contain, {0, 0, 960, 600, 0, 0, 320, 200}},
        // 4:3 fills the screen either way.
        {640, 480, Fit::Cover, {0, 0, 640, 480, 0, 0, 320, 200}},
        {640, 480, Fit::Contain, {0, 0, 640, 480, 0, 0, 320, 200}},
        // 2:1: cover takes the middle 4:3 of it, contain bands it.
        {1000, 500, Fit::Cover, {500.0 / 3, 0, 2000.0 / 3, 500, 0, 0, 320, 200}},
        {1000, 500, Fit::Contain, {0, 0, 1000, 500, 0, 33, 320, 133}},
        // A square: 240 screen pixels wide is as wide as 200 are high.
        {500, 500, Fit::Contain, {0, 0, 500, 500, 40, 0, 240, 200}},
        {500, 500, Fit::Cover, {0, 62.5, 500, 375, 0, 0, 320, 200}},
        {500, 500, Fit::Stretch, {0, 0, 500, 500, 0, 0, 320, 200}},
        // 640 x 200 is not twice the screen, but a picture of 16:5: banded.
        {640, 200, Fit::Contain, {0, 0, 640, 200, 0, 58, 320, 83}},
        // 320 x 199 is no screen but a picture of square pixels, wider than 4:3.
        {320, 199, Fit::Contain, {0, 0, 320, 199, 0, 17, 320, 166}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " fit " << static_cast<int>(c.fit));
        const Placement p = PlacePicture(c.width, c.height, c.fit);
        EXPECT_DOUBLE_EQ(p.sourceX, c.expected.sourceX);
        EXPECT_DOUBLE_EQ(p.sourceY, c.expected.sourceY);
        EXPECT_DOUBLE_EQ(p.sourceWidth, c.expected.sourceWidth);
        EXPECT_DOUBLE_EQ(p.sourceHeight, c.expected.sourceHeight);
        EXPECT_EQ(p.x, c.expected.x);
        EXPECT_EQ(p.y, c.expected.y);
        EXPECT_EQ(p.width, c.expected.width);
        EXPECT_EQ(p.height, c.expected.height);
    }
}

std::vector<std::uint8_t> Noise(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    std::vector<std::uint8_t> rgb(std::size_t{width} * height * 3);
    for (std::uint8_t& byte : rgb) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        byte = static_cast<std::uint8_t>(seed);
    }
    return rgb;
}

struct Screens {
    std::vector<float> linear = std::vector<float>(kScreenSamples);
    std::span<float, kScreenSamples> Linear() { return std::span<float, kScreenSamples>(linear.data(), kScreenSamples); }
};

std::vector<float> Resampled(const Picture& picture, Fit fit) {
    Screens s;
    Resample(picture, PlacePicture(picture.width, picture.height, fit), s.Linear());
    return s.linear;
}

TEST(Resample, TwoByTwoBlocksGiveTheirOwnColoursBackExactly) {
    const std::vector<std::uint8_t> small = Noise(320, 200, 7);
    std::vector<std::uint8_t> doubled(640 * 400 * 3);
    for (std::size_t y = 0; y < 400; ++y)
        for (std::size_t x = 0; x < 640; ++x)
            for (std::size_t c = 0; c < 3; ++c) doubled[(y * 640 + x) * 3 + c] = small[((y / 2) * 320 + x / 2) * 3 + c];
    EXPECT_EQ(Resampled({640, 400, doubled.data()}, Fit::Cover), Resampled({320, 200, small.data()}, Fit::Cover));
}

TEST(Resample, EnlargesAMirroredPictureIntoAMirroredScreen) {
    // Noise of 37 x 23 and its mirror image beside it, stretched to the
    // screen: each screen pixel is the one across the middle from it.
    const std::vector<std::uint8_t> half = Noise(37, 23, 3);
    std::vector<std::uint8_t> mirrored(74 * 23 * 3);
    for (std::size_t y = 0; y < 23; ++y)
        for (std::size_t x = 0; x < 37; ++x)
            for (std::size_t c = 0; c < 3; ++c)
                mirrored[(y * 74 + x) * 3 + c] = mirrored[(y * 74 + 73 - x) * 3 + c] = half[(y * 37 + x) * 3 + c];
    const std::vector<float> screen = Resampled({74, 23, mirrored.data()}, Fit::Stretch);
    for (std::size_t y = 0; y < 200; ++y)
        for (std::size_t x = 0; x < 160; ++x)
            for (std::size_t c = 0; c < 3; ++c)
                ASSERT_NEAR(screen[(y * 320 + x) * 3 + c], screen[(y * 320 + 319 - x) * 3 + c], 1e-5f) << x << ", " << y;
}

TEST(Resample, AveragesTheAreaOnALargeReduction) {
    // Lines of one pixel, black and white: shrunk by ten they are grey, not
    // a pattern of whichever lines the samples hit.
    std::vector<std::uint8_t> lines(3200 * 2000 * 3);
    for (std::size_t y = 0; y < 2000; ++y)
        for (std::size_t x = 0; x < 3200; ++x)
            for (std::size_t c = 0; c < 3; ++c) lines[(y * 3200 + x) * 3 + c] = x % 2 == 0 ? 255 : 0;
    const std::vector<float> screen = Resampled({3200, 2000, lines.data()}, Fit::Cover);
    for (const float v : screen) EXPECT_NEAR(v, 0.5f, 1e-4f);
}

TEST(ChoosePalette, GivesDistinctSixBitEntries) {
    const std::vector<std::uint8_t> noise = Noise(320, 200, 9);
    std::vector<float> linear = Resampled({320, 200, noise.data()}, Fit::Cover), srgb(kScreenSamples);
    ToSrgb(std::span<const float, kScreenSamples>(linear.data(), kScreenSamples),
           std::span<float, kScreenSamples>(srgb.data(), kScreenSamples));
    std::array<std::uint8_t, kPaletteBytes> palette;
    std::array<std::uint8_t, kPixelBytes> pixels;
    ChoosePalette(std::span<const float, kScreenSamples>(srgb.data(), kScreenSamples), palette, pixels);
    std::set<std::array<std::uint8_t, 3>> entries;
    for (std::size_t e = 0; e < 256; ++e) {
        entries.insert({palette[3 * e], palette[3 * e + 1], palette[3 * e + 2]});
        for (std::size_t c = 0; c < 3; ++c) EXPECT_LE(palette[3 * e + c], 63);
    }
    EXPECT_EQ(entries.size(), 256u);
}

// Points of the colours, three bytes each, of a pixel each, at entry 0.
std::vector<Point> PointsOf(const std::vector<std::uint8_t>& colours) {
    std::vector<Point> points(colours.size() / 3);
    for (std::size_t k = 0; k < points.size(); ++k) {
        points[k].colour = {static_cast<float>(colours[3 * k]), static_cast<float>(colours[3 * k + 1]),
                            static_cast<float>(colours[3 * k + 2])};
        points[k].placed = ToPlacingSpace(points[k].colour);
        points[k].weight = 1;
        points[k].entry = 0;
    }
    return points;
}

// The entry nearest to the point in the placing space by a search of them
// all, of entries as near the lowest.
std::size_t NearestBySearch(const Point& p, const std::array<std::uint8_t, kPaletteBytes>& palette) {
    std::size_t nearest = 0;
    for (std::size_t e = 1; e < 256; ++e)
        if (SquaredDistance(p.placed, ToPlacingSpace(ShownColour(palette, e))) <
            SquaredDistance(p.placed, ToPlacingSpace(ShownColour(palette, nearest))))
            nearest = e;
    return nearest;
}

TEST(GiveNearestEntries, LeavesEveryPointAtItsNearestEntry) {
    // Points of random colours each at a random entry of a random palette
    // (100 to 155 the same as 0 to 55), and again after a round, when most
    // are near their own: each ends at the entry a search of them all finds
    // nearest, of entries as near the lowest.
    const std::vector<std::uint8_t> colours = Noise(4000, 1, 13), random = Noise(256, 1, 17);
    std::array<std::uint8_t, kPaletteBytes> palette;
    for (std::size_t i = 0; i < kPaletteBytes; ++i) palette[i] = random[i] & 63;
    std::copy_n(&palette[0], 3 * 56, &palette[3 * 100]);
    std::vector<Point> points = PointsOf(colours);
    for (std::size_t k = 0; k < points.size(); ++k) points[k].entry = random[k % 768];
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        if (round == 1)
            for (std::size_t i = 0; i < kPaletteBytes; ++i) palette[i] = static_cast<std::uint8_t>((palette[i] + i / 3 % 2) & 63);
        GiveNearestEntries(points, palette);
        for (const Point& p : points) ASSERT_EQ(p.entry, NearestBySearch(p, palette));
    }
}

TEST(GiveNearestEntries, FromTheNearestOfAPaletteBeforeFollowsTheEntriesThatMoved) {
    // Points of random colours at their nearest entries of a random palette
    // (100 to 155 the same as 0 to 55), then every other entry moved a
    // level: each ends at the entry a search of them all finds nearest, of
    // entries as near the lowest.
    const std::vector<std::uint8_t> colours = Noise(4000, 1, 23), random = Noise(256, 1, 29);
    std::array<std::uint8_t, kPaletteBytes> before, palette;
    for (std::size_t i = 0; i < kPaletteBytes; ++i) before[i] = random[i] & 63;
    std::copy_n(&before[0], 3 * 56, &before[3 * 100]);
    for (std::size_t i = 0; i < kPaletteBytes; ++i) palette[i] = static_cast<std::uint8_t>((before[i] + i / 3 % 2) & 63);
    std::vector<Point> points = PointsOf(colours);
    GiveNearestEntries(points, before);
    std::vector<std::uint8_t> entryBefore;
    for (const Point& p : points) entryBefore.push_back(p.entry);
    EXPECT_TRUE(GiveNearestEntries(points, before, palette));
    std::size_t changed = 0;
    for (std::size_t k = 0; k < points.size(); ++k) {
        ASSERT_EQ(points[k].entry, NearestBySearch(points[k], palette)) << k;
        changed += points[k].entry != entryBefore[k] ? 1 : 0;
    }
    EXPECT_GT(changed, 100u);  // the moves are felt
}

TEST(GiveNearestEntries, FindsAnEntryJustWithinAPointsReach) {
    // Entry 0 amid a shell of entries about as far from it, in a random
    // order, the rest far off; a point of entry 0 a little past halfway to
    // each of the shell's, so that that one lies just within the distance
    // at which an entry can still be nearer to the point than its own:
    // each point ends at the entry a search of them all finds nearest.
    const std::vector<std::uint8_t> random = Noise(256, 1, 19);
    const Colour centre = ShownColour(std::array<std::uint8_t, kPaletteBytes>{32, 32, 32}, 0);
    std::vector<std::array<std::uint8_t, 3>> shell;
    for (int r = 24; r <= 40; ++r)
        for (int g = 24; g <= 40; ++g)
            for (int b = 24; b <= 40; ++b) {
                const std::array<std::uint8_t, 3> six = {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                                         static_cast<std::uint8_t>(b)};
                const float d = PlacingDistance(centre, {Displayed(six[0]), Displayed(six[1]), Displayed(six[2])});
                if (d >= 400 && d < 440) shell.push_back(six);
            }
    ASSERT_GT(shell.size(), 100u);
    for (std::size_t k = shell.size() - 1; k > 0; --k) std::swap(shell[k], shell[random[k] % (k + 1)]);
    std::array<std::uint8_t, kPaletteBytes> palette{32, 32, 32};
    for (std::size_t k = 0; k < shell.size(); ++k) std::copy(shell[k].begin(), shell[k].end(), &palette[3 * (k + 1)]);
    std::vector<Point> points(shell.size());
    for (std::size_t k = 0; k < shell.size(); ++k) {
        const Colour to = ShownColour(palette, k + 1);
        const float t = 0.5f + static_cast<float>(k % 8 + 1) / 256;
        for (std::size_t c = 0; c < 3; ++c) points[k].colour[c] = centre[c] + t * (to[c] - centre[c]);
        points[k].placed = ToPlacingSpace(points[k].colour);
        points[k].weight = 1;
        points[k].entry = 0;
    }
    GiveNearestEntries(points, palette);
    for (const Point& p : points) ASSERT_EQ(p.entry, NearestBySearch(p, palette));
}

// The measure the game's colours are mapped by, written out again in
// double: 9 parts of the squared channel differences to 1 of those of
// lightness and of blue and red less lightness.
double ShownDistance(const std::array<double, 3>& colour, const std::uint8_t* entry) {
    std::array<double, 3> d;
    for (std::size_t c = 0; c < 3; ++c) d[c] = colour[c] - (entry[c] & 63) * 255.0 / 63.0;
    const double y = 0.299 * d[0] + 0.587 * d[1] + 0.114 * d[2];
    return 0.9 * (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) +
           0.1 * (y * y + (d[2] - y) * (d[2] - y) + (d[0] - y) * (d[0] - y));
}

TEST(MapToPalette, GivesEachPixelTheEntryTheGameShowsNearestToIt) {
    // A palette of random 6-bit colours, 100 to 155 the same as 0 to 55,
    // against noise as floats and as bytes: each pixel's entry is as near
    // as any by a search of them all, of entries alike the lowest, and
    // numbered as in the palette, past the entries alike before it.
    const std::vector<std::uint8_t> noise = Noise(320, 200, 11), random = Noise(256, 1, 5);
    std::array<std::uint8_t, kPaletteBytes> palette;
    for (std::size_t i = 0; i < kPaletteBytes; ++i) palette[i] = random[i] & 63;
    for (std::size_t e = 100; e < 156; ++e) std::copy_n(&palette[3 * (e - 100)], 3, &palette[3 * e]);
    std::vector<float> floats(kScreenSamples);
    for (std::size_t i = 0; i < kScreenSamples; ++i) floats[i] = static_cast<float>(noise[i]) + (i % 7) / 7.0f;
    std::array<std::uint8_t, kPixelBytes> fromFloats, fromBytes;
    MapToPalette(std::span<const float, kScreenSamples>(floats.data(), kScreenSamples), palette, fromFloats);
    MapToPalette(std::span<const std::uint8_t, kScreenSamples>(noise.data(), kScreenSamples), palette, fromBytes);
    for (const bool bytes : {false, true}) {
        for (std::size_t i = 0; i < kPixelBytes; ++i) {
            std::array<double, 3> colour;
            for (std::size_t c = 0; c < 3; ++c) colour[c] = bytes ? noise[3 * i + c] : floats[3 * i + c];
            const std::uint8_t chosen = bytes ? fromBytes[i] : fromFloats[i];
            double nearest = ShownDistance(colour, &palette[0]);
            for (std::size_t e = 1; e < 256; ++e) nearest = std::min(nearest, ShownDistance(colour, &palette[3 * e]));
            ASSERT_LE(ShownDistance(colour, &palette[3 * chosen]), nearest * (1 + 1e-5) + 1e-3) << i << (bytes ? " bytes" : " floats");
            ASSERT_FALSE(chosen >= 100 && chosen < 156) << i << ": an entry whose colour a lower one has";
        }
    }
}

TEST(MapToPalette, FindsTheNearestOfADensePalette) {
    // 256 greys and colours one level off grey, against float pixels on a
    // grid of fractions of a level along the grey axis and across it: the
    // cells are cut down to their finest, where a slip in the bounds shows.
    std::array<std::uint8_t, kPaletteBytes> palette;
    for (std::size_t e = 0; e < 256; ++e) {
        const auto v = static_cast<std::uint8_t>(e / 4), off = static_cast<std::uint8_t>(v < 63 ? v + 1 : v - 1);
        const std::array<std::uint8_t, 3> colour = {e % 4 == 3 ? off : v, e % 4 == 2 ? off : v, e % 4 == 1 ? off : v};
        std::copy(colour.begin(), colour.end(), &palette[3 * e]);
    }
    std::vector<float> floats(kScreenSamples);
    for (std::size_t i = 0; i < kPixelBytes; ++i) {
        const float grey = static_cast<float>(i / 125) / 2;
        const std::array<std::size_t, 3> across = {i % 5, i / 5 % 5, i / 25 % 5};
        for (std::size_t c = 0; c < 3; ++c)
            floats[3 * i + c] = std::clamp(grey + static_cast<float>(across[c]) * 0.3f - 0.6f, 0.0f, 255.0f);
    }
    std::array<std::uint8_t, kPixelBytes> pixels;
    MapToPalette(std::span<const float, kScreenSamples>(floats.data(), kScreenSamples), palette, pixels);
    for (std::size_t i = 0; i < kPixelBytes; ++i) {
        const std::array<double, 3> colour = {floats[3 * i], floats[3 * i + 1], floats[3 * i + 2]};
        double nearest = ShownDistance(colour, &palette[0]);
        for (std::size_t e = 1; e < 256; ++e) nearest = std::min(nearest, ShownDistance(colour, &palette[3 * e]));
        ASSERT_LE(ShownDistance(colour, &palette[3 * pixels[i]]), nearest * (1 + 1e-5) + 1e-3) << i;
    }
}

TEST(RemapToPalette, MapsAsMapToPaletteDoesAfterSomeEntriesMoved) {
    // Noise mapped onto a random palette (100 to 155 the same as 0 to 55),
    // then every fifth entry moved a level or two (their pixels compared
    // with their rivals), or every second (more than a quarter: their
    // pixels searched for anew), entry 3 onto the colour of entry 201,
    // which stayed, and entry 211 onto that of entry 7: the pixels
    // remapped are those mapped anew, as floats and as bytes.
    const std::vector<std::uint8_t> noise = Noise(320, 200, 23), random = Noise(256, 1, 29);
    std::vector<float> floats(kScreenSamples);
    for (std::size_t i = 0; i < kScreenSamples; ++i) floats[i] = static_cast<float>(noise[i]) + (i % 5) / 5.0f;
    const std::span<const float, kScreenSamples> fromFloats(floats.data(), kScreenSamples);
    const std::span<const std::uint8_t, kScreenSamples> fromBytes(noise.data(), kScreenSamples);
    for (const std::size_t every : {5, 2}) {
        std::array<std::uint8_t, kPaletteBytes> before, after;
        for (std::size_t i = 0; i < kPaletteBytes; ++i) before[i] = random[i] & 63;
        for (std::size_t e = 100; e < 156; ++e) std::copy_n(&before[3 * (e - 100)], 3, &before[3 * e]);
        after = before;
        for (std::size_t e = 0; e < 256; e += every) {
            std::uint8_t& channel = after[3 * e + e / every % 3];
            channel = static_cast<std::uint8_t>(channel < 62 ? channel + 1 + e / (3 * every) % 2 : channel - 1);
        }
        std::copy_n(&before[3 * 201], 3, &after[3 * 3]);
        std::copy_n(&before[3 * 7], 3, &after[3 * 211]);
        std::array<std::uint8_t, kPixelBytes> remapped, mapped;
        MapToPalette(fromFloats, before, remapped);
        RemapToPalette(fromFloats, before, after, remapped);
        MapToPalette(fromFloats, after, mapped);
        EXPECT_EQ(remapped, mapped) << "floats, every " << every;
        MapToPalette(fromBytes, before, remapped);
        RemapToPalette(fromBytes, before, after, remapped);
        MapToPalette(fromBytes, after, mapped);
        EXPECT_EQ(remapped, mapped) << "bytes, every " << every;
        EXPECT_NE(std::find(mapped.begin(), mapped.end(), 3), mapped.end());
        EXPECT_EQ(std::find(mapped.begin(), mapped.end(), 201), mapped.end());
        EXPECT_EQ(std::find(mapped.begin(), mapped.end(), 211), mapped.end());
    }
}

// Floyd-Steinberg as the textbook has it, in linear light and serpentine,
// onto black and white, over a patch of one grey: each pixel is white when
// it and the error handed to it are lighter than sRGB's middle, and hands
// on 7, 3, 5 and 1 sixteenths of its own error ahead, behind below, below
// and ahead below. The error that leaves the patch is dropped.
template <std::size_t kWidth, std::size_t kHeight>
std::array<std::array<std::uint8_t, kWidth>, kHeight> TextbookDither(double grey) {
    const double middle = std::pow((0.5 + 0.055) / 1.055, 2.4);
    std::array<std::array<double, kWidth + 2>, kHeight + 1> error{};
    std::array<std::array<std::uint8_t, kWidth>, kHeight> screen{};
    for (std::size_t y = 0; y < kHeight; ++y) {
        const bool rightward = y % 2 == 0;
        for (std::size_t step = 0; step < kWidth; ++step) {
            const std::size_t x = rightward ? step : kWidth - 1 - step, at = x + 1;
            const std::size_t ahead = rightward ? at + 1 : at - 1, behind = rightward ? at - 1 : at + 1;
            const double wanted = grey + error[y][at];
            screen[y][x] = wanted > middle ? 1 : 0;
            const double e = wanted - screen[y][x];
            error[y][ahead] += e * 7 / 16;
            error[y + 1][behind] += e * 3 / 16;
            error[y + 1][at] += e * 5 / 16;
            error[y + 1][ahead] += e * 1 / 16;
        }
    }
    return screen;
}

TEST(DitherToPalette, SpreadsTheErrorAsFloydAndSteinbergDo) {
    // A 4 x 3 patch of grey in the top left corner of a black screen, onto
    // black and white (every other entry black too): black is held, and
    // takes up next to nothing of the error that reaches it. Between them
    // the three greys' patches change under any swap, move or loss of a
    // weight, a weight too large (6/16 for 5/16), and with rows all one way.
    for (const double grey : {0.52, 0.536, 0.35}) {
        SCOPED_TRACE(grey);
        std::array<std::uint8_t, kPaletteBytes> palette{};
        std::fill_n(&palette[3], 3, 63);
        std::vector<float> linear(kScreenSamples, 0.0f);
        for (std::size_t y = 0; y < 3; ++y)
            for (std::size_t x = 0; x < 4; ++x) std::fill_n(&linear[3 * (y * 320 + x)], 3, static_cast<float>(grey));
        std::array<std::uint8_t, kPixelBytes> pixels;
        DitherToPalette(std::span<const float, kScreenSamples>(linear.data(), kScreenSamples), palette, pixels);
        const auto expected = TextbookDither<4, 3>(grey);
        for (std::size_t i = 0; i < kPixelBytes; ++i) {
            const std::size_t x = i % 320, y = i / 320;
            ASSERT_EQ(pixels[i], x < 4 && y < 3 ? expected[y][x] : 0) << x << ", " << y;
        }
    }
}

TEST(MakeScreen, APictureOfFewColoursKeepsThemExactly) {
    // Three colours the game can show, in stripes: they become entries, and
    // every pixel its own colour's.
    const std::array<std::array<std::uint8_t, 3>, 3> colours = {{{0, 0, 0}, {255, 255, 255}, {255, 0, 0}}};
    std::vector<std::uint8_t> rgb(320 * 200 * 3);
    for (std::size_t i = 0; i < 64000; ++i) std::copy_n(colours[i % 320 / 107].begin(), 3, rgb.begin() + static_cast<std::ptrdiff_t>(3 * i));
    std::vector<float> linear(kScreenSamples), srgb(kScreenSamples);
    const Workspace work = {std::span<float, kScreenSamples>(linear.data(), kScreenSamples),
                            std::span<float, kScreenSamples>(srgb.data(), kScreenSamples)};
    std::array<std::uint8_t, kPixelBytes> pixels;
    std::array<std::uint8_t, kPaletteBytes> palette;
    MakeScreen({320, 200, rgb.data()}, {}, work, pixels, palette);
    for (std::size_t i = 0; i < 64000; ++i) {
        const std::uint8_t* shown = &palette[3 * pixels[i]];
        const auto& wanted = colours[i % 320 / 107];
        ASSERT_EQ(shown[0], wanted[0] / 255 * 63) << i;
        ASSERT_EQ(shown[1], wanted[1] / 255 * 63) << i;
        ASSERT_EQ(shown[2], wanted[2] / 255 * 63) << i;
    }
}

}  // namespace
}  // namespace pix::picture
