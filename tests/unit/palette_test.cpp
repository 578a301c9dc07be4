/*
 * Checks both conversions between the screen palette, three bytes an entry with red first, and the
 * bitmap colour table, four bytes an entry with blue first. Single entries with known results test
 * the arithmetic and the channel order, and filler bytes show what was or wasn't written. The last
 * test chains the two functions and expects the palette back.
 */
#include "palette.h"

#include <array>
#include <cstdint>

#include <gtest/gtest.h>

namespace pix {
namespace {

using Table = std::array<std::uint8_t, kColourTableBytes>;
using Palette = std::array<std::uint8_t, kPaletteBytes>;

struct ToBitmapCase {
    std::uint8_t red, green, blue;
    std::array<std::uint8_t, 4> entry;  // blue, green, red, reserved
};

TEST(ScreenToBitmapPalette, TimesFourKeepingTheLowEightBits) {
    // The last row passes the six-bit range: 64 * 4 = 256 leaves 0, 65 * 4 = 260 leaves 4, and 255
    // * 4 = 1020 leaves 252.
    const ToBitmapCase cases[] = {
        {63, 63, 63, {0xFC, 0xFC, 0xFC, 0}},
        {0, 0, 0, {0, 0, 0, 0}},
        {1, 2, 3, {12, 8, 4, 0}},
        {64, 65, 255, {252, 4, 0, 0}},
    };
    for (const ToBitmapCase& c : cases) {
        Palette palette{};
        // Entry 200 is at palette byte 600 but table byte 800, so a wrong entry size on either
        // side shows.
        palette[3 * 200] = c.red;
        palette[3 * 200 + 1] = c.green;
        palette[3 * 200 + 2] = c.blue;
        Table table;
        table.fill(0x55);  // every byte, the reserved ones too, must be written
        ScreenToBitmapPalette(palette, table);
        EXPECT_EQ((std::array{table[800], table[801], table[802], table[803]}), c.entry)
            << int(c.red) << "," << int(c.green) << "," << int(c.blue);
        EXPECT_EQ((std::array{table[0], table[1], table[2], table[3]}), (std::array<std::uint8_t, 4>{}));
    }
}

TEST(BitmapToScreenPalette, ShiftsRightByTwoAndIgnoresTheReservedByte) {
    Table table{};
    table[4 * 9] = 255;      // blue
    table[4 * 9 + 1] = 128;  // green
    table[4 * 9 + 2] = 3;    // red
    table[4 * 9 + 3] = 77;   // reserved
    Palette palette{};
    BitmapToScreenPalette(table, kPaletteEntries, palette);
    // Entry 9 fills bytes 27 to 29, red first: 3 >> 2 is 0, 128 >> 2 is 32 and 255 >> 2 is 63.
    EXPECT_EQ(palette[27], 0);
    EXPECT_EQ(palette[28], 32);
    EXPECT_EQ(palette[29], 63);
}

TEST(BitmapToScreenPalette, WritesOnlyTheFirstCountEntries) {
    Table table;
    // 0xFF becomes 63, which differs from the 0xAA filler, so the boundary at 3 * count is exact.
    table.fill(0xFF);
    for (std::size_t count : {std::size_t{1}, std::size_t{16}, std::size_t{256}}) {
        Palette palette;
        palette.fill(0xAA);
        BitmapToScreenPalette(table, count, palette);
        for (std::size_t i = 0; i < kPaletteBytes; ++i)
            ASSERT_EQ(palette[i], i < 3 * count ? 63 : 0xAA) << "count " << count << " byte " << i;
    }
}

TEST(PaletteMappings, SixBitValuesMakeTheRoundTrip) {
    Palette palette;
    // Values stop at 63 because 64 would come back as 0; neighbouring bytes differ, so swapped
    // channels show.
    for (std::size_t i = 0; i < kPaletteBytes; ++i) palette[i] = static_cast<std::uint8_t>(i % 64);
    Table table;
    ScreenToBitmapPalette(palette, table);
    Palette back{};
    BitmapToScreenPalette(table, kPaletteEntries, back);
    EXPECT_EQ(back, palette);
}

}  // namespace
}  // namespace pix
