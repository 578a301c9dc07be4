// The bounds Floyd-Steinberg dithering keeps each pixel within: flat
// areas get no specks, and a colour the palette holds keeps its entry.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "colour.h"
#include "dither.h"
#include "make_screen.h"
#include "quantize.h"

namespace pix::picture {
namespace {

TEST(DitherBounds, AreTheEightBitLevelsWithinTheReach) {
    // From the lowest level at or above the colour less the reach to the
    // highest at or below it plus the reach, within 0 to 255.
    struct Case {
        float srgb, reach;
        std::size_t low, high;
    };
    const Case cases[] = {{100.5f, 2, 99, 102}, {100, 2, 98, 102}, {99.75f, 16, 84, 115},
                          {1, 2, 0, 3},         {254.5f, 2, 253, 255}, {0, 16, 0, 16}};
    const auto& linear = LinearFromSrgb();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.srgb << " by " << c.reach);
        const Bounds b = Around({c.srgb, c.srgb, c.srgb}, c.reach);
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(b.low[k], linear[c.low]);
            EXPECT_EQ(b.high[k], linear[c.high]);
        }
    }
}

struct Made {
    std::array<std::uint8_t, kPixelBytes> pixels;
    std::array<std::uint8_t, kPaletteBytes> palette;
};

Made Make(const std::vector<std::uint8_t>& rgb, Dither dither, const std::uint8_t* palette = nullptr) {
    std::vector<float> linear(kScreenSamples), srgb(kScreenSamples);
    const Workspace work = {std::span<float, kScreenSamples>(linear.data(), kScreenSamples),
                            std::span<float, kScreenSamples>(srgb.data(), kScreenSamples)};
    Made made;
    MakeScreen({320, 200, rgb.data()}, {Fit::Cover, dither, palette}, work, made.pixels, made.palette);
    return made;
}

TEST(DitherToPalette, KeepsAFlatAreaOfAnEntrysColourOnIt) {
    // Grey 32 and every colour one level from it in the palette; on the
    // left a grey the palette lacks, whose error runs on into the right
    // half, grey 32 exactly as the game shows it: every pixel there is
    // grey 32.
    std::array<std::uint8_t, kPaletteBytes> palette{};
    std::size_t e = 1;
    for (int r = 31; r <= 33; ++r)
        for (int g = 31; g <= 33; ++g)
            for (int b = 31; b <= 33; ++b) {
                palette[3 * e] = static_cast<std::uint8_t>(r);
                palette[3 * e + 1] = static_cast<std::uint8_t>(g);
                palette[3 * e + 2] = static_cast<std::uint8_t>(b);
                ++e;
            }
    std::fill_n(&palette[3 * e], 3, 63);
    const std::uint8_t grey = 32, held = static_cast<std::uint8_t>(1 + 13);  // (32, 32, 32)
    ASSERT_EQ(palette[3 * held], grey);
    for (const std::uint8_t left : {170, 60, 118}) {
        SCOPED_TRACE(int{left});
        std::vector<float> linear(kScreenSamples);
        for (std::size_t i = 0; i < kScreenSamples; ++i)
            linear[i] = i / 3 % 320 < 160 ? LinearFromSrgb()[left] : LinearFromSrgbValue(Displayed(grey));
        std::array<std::uint8_t, kPixelBytes> pixels;
        DitherToPalette(std::span<const float, kScreenSamples>(linear.data(), kScreenSamples), palette, pixels);
        for (std::size_t y = 0; y < 200; ++y)
            for (std::size_t x = 160; x < 320; ++x) ASSERT_EQ(pixels[y * 320 + x], held) << x << ", " << y;
    }
}

// Two flat fields, of colours no entry has, and a gradient of many
// colours between them, across the middle of the screen.
std::vector<std::uint8_t> FlatFields() {
    std::vector<std::uint8_t> rgb(kScreenSamples);
    for (std::size_t i = 0; i < kPixelBytes; ++i) {
        const int x = static_cast<int>(i % 320), y = static_cast<int>(i / 320);
        std::array<int, 3> c = {6, 11, 30};
        if (x >= 200) c = {22, 0, 255};
        if (x >= 140 && x < 200) c = {x, 2 * y % 256, (x * y) % 256};
        for (std::size_t k = 0; k < 3; ++k) rgb[3 * i + k] = static_cast<std::uint8_t>(c[k]);
    }
    return rgb;
}

TEST(DitherToPalette, LeavesNoSpecksInAFlatAreaOfAColourThePaletteNearlyHolds) {
    // Onto entries one and two levels from the two fields' own colours:
    // wherever the picture is one colour over 3 x 3 pixels, the dithered
    // screen is within one 6-bit level of the screen made without
    // dithering, in every channel, and mixes the entries that are. Onto a
    // coarse cube of 6 levels a channel, whose entries are all far from
    // the fields' colours, the fields are mixed of them as usual.
    std::array<std::uint8_t, kPaletteBytes> near{}, cube{};
    const std::array<std::array<std::uint8_t, 3>, 6> entries = {{{2, 3, 8}, {1, 2, 7}, {1, 2, 6}, {0, 3, 6}, {6, 0, 63}, {3, 0, 62}}};
    for (std::size_t e = 0; e < entries.size(); ++e) std::copy(entries[e].begin(), entries[e].end(), &near[3 * (e + 1)]);
    std::fill_n(&near[3 * 7], 3, 63);
    for (std::size_t e = 0; e < 216; ++e) {
        const std::array<std::size_t, 3> level = {e / 36, e / 6 % 6, e % 6};
        for (std::size_t c = 0; c < 3; ++c) cube[3 * e + c] = static_cast<std::uint8_t>(level[c] * 63 / 5);
    }
    const std::vector<std::uint8_t> rgb = FlatFields();
    for (const auto* palette : {&near, &cube}) {
        SCOPED_TRACE(palette == &cube ? "cube" : "near");
        const Made plain = Make(rgb, Dither::None, palette->data()), dithered = Make(rgb, Dither::FloydSteinberg, palette->data());
        std::size_t flat = 0, moved = 0, specks = 0;
        for (std::size_t y = 1; y + 1 < 200; ++y)
            for (std::size_t x = 1; x + 1 < 320; ++x) {
                bool same = true;
                for (std::size_t dy = 0; dy < 3; ++dy)
                    for (std::size_t dx = 0; dx < 3; ++dx)
                        same = same && std::equal(&rgb[3 * ((y + dy - 1) * 320 + x + dx - 1)],
                                                  &rgb[3 * ((y + dy - 1) * 320 + x + dx - 1)] + 3, &rgb[3 * (y * 320 + x)]);
                if (!same) continue;
                ++flat;
                const std::size_t i = y * 320 + x;
                moved += dithered.pixels[i] != plain.pixels[i] ? 1 : 0;
                bool off = false;
                for (std::size_t c = 0; c < 3; ++c)
                    off = off || std::abs(plain.palette[3 * plain.pixels[i] + c] - dithered.palette[3 * dithered.pixels[i] + c]) > 1;
                specks += off ? 1 : 0;
            }
        EXPECT_GT(flat, 40000u);
        if (palette == &near) {
            EXPECT_EQ(specks, 0u);
            EXPECT_GT(moved, 20u);
        } else {
            EXPECT_GT(moved, 10000u);
        }
    }
}

}  // namespace
}  // namespace pix::picture
