/*
 * Tests on memory that FlipRows turns a screen upside down in place, moving whole rows without
 * mirroring them.
 */
#include "screen.h"

#include <array>
#include <cstdint>

#include <gtest/gtest.h>

namespace pix {
namespace {

std::array<std::uint8_t, kPixelBytes> RowsNumbered() {
    std::array<std::uint8_t, kPixelBytes> pixels;
    // Row numbers end at 199, so each fits in a byte.
    for (std::size_t i = 0; i < kPixelBytes; ++i) pixels[i] = static_cast<std::uint8_t>(i / kScreenWidth);
    return pixels;
}

TEST(FlipRows, RowYTakesRow199MinusY) {
    auto pixels = RowsNumbered();
    FlipRows(pixels);
    for (std::size_t y = 0; y < kScreenHeight; ++y)
        for (std::size_t x = 0; x < kScreenWidth; ++x)
            ASSERT_EQ(pixels[y * kScreenWidth + x], 199 - y) << "row " << y << " column " << x;
}

TEST(FlipRows, KeepsTheOrderWithinARowAndUndoesItself) {
    std::array<std::uint8_t, kPixelBytes> original;
    // Neighbours differ by 7 or 8, so a mirrored row would show. Without i / 251 the bytes repeat
    // every 256, making rows four apart (1280 bytes) equal.
    for (std::size_t i = 0; i < kPixelBytes; ++i) original[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    auto pixels = original;

    FlipRows(pixels);
    for (std::size_t x = 0; x < kScreenWidth; ++x) {
        EXPECT_EQ(pixels[x], original[199 * kScreenWidth + x]);
        EXPECT_EQ(pixels[199 * kScreenWidth + x], original[x]);
    }
    FlipRows(pixels);
    EXPECT_EQ(pixels, original);
}

}  // namespace
}  // namespace pix
