/*
 * Pins the header layout down from both sides: encoding the constant headers must give known
 * bytes, and decoding known bytes must give known field values. Decoded headers are also encoded
 * again, and a negative height goes through both functions, so the two must agree on offsets, byte
 * order and sign.
 */
#include "bitmap.h"

#include <array>
#include <cstdint>

#include <gtest/gtest.h>

namespace pix {
namespace {

TEST(EncodeHeaders, WritesTheFixedHeaderOfAScreenBitmap) {
    const std::array<std::uint8_t, kHeaderBytes> expected = {
        0x42, 0x4D, 0x36, 0xFE, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36, 0x04, 0x00, 0x00,
        0x28, 0x00, 0x00, 0x00, 0x40, 0x01, 0x00, 0x00, 0xC8, 0x00, 0x00, 0x00, 0x01, 0x00,
        0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFA, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    std::array<std::uint8_t, kHeaderBytes> bytes;
    // 0xEE occurs nowhere in the expected bytes, so one that EncodeHeaders leaves unwritten shows
    // in the comparison.
    bytes.fill(0xEE);
    EncodeHeaders(kScreenBitmapHeaders, bytes);
    EXPECT_EQ(bytes, expected);
}

TEST(DecodeHeaders, ReadsEveryFieldLittleEndianAtItsOffset) {
    // Every byte distinct, so a field read at the wrong offset or in the
    // wrong byte order shows.
    std::array<std::uint8_t, kHeaderBytes> bytes;
    // Counting up from 0x80 puts 0x82 to 0x85 at bfSize, which then reads 0x85848382. The high bit
    // is set throughout, so the signed fields come out negative.
    for (std::size_t i = 0; i < kHeaderBytes; ++i) bytes[i] = static_cast<std::uint8_t>(0x80 + i);
    const BitmapHeaders h = DecodeHeaders(bytes);
    EXPECT_EQ(h.file.bfType, 0x8180);
    EXPECT_EQ(h.file.bfSize, 0x85848382u);
    EXPECT_EQ(h.file.bfReserved1, 0x8786);
    EXPECT_EQ(h.file.bfReserved2, 0x8988);
    EXPECT_EQ(h.file.bfOffBits, 0x8D8C8B8Au);
    EXPECT_EQ(h.info.biSize, 0x91908F8Eu);
    EXPECT_EQ(h.info.biWidth, static_cast<std::int32_t>(0x95949392u));
    EXPECT_EQ(h.info.biHeight, static_cast<std::int32_t>(0x99989796u));
    EXPECT_EQ(h.info.biPlanes, 0x9B9A);
    EXPECT_EQ(h.info.biBitCount, 0x9D9C);
    EXPECT_EQ(h.info.biCompression, 0xA1A09F9Eu);
    EXPECT_EQ(h.info.biSizeImage, 0xA5A4A3A2u);
    EXPECT_EQ(h.info.biXPelsPerMeter, static_cast<std::int32_t>(0xA9A8A7A6u));
    EXPECT_EQ(h.info.biYPelsPerMeter, static_cast<std::int32_t>(0xADACABAAu));
    EXPECT_EQ(h.info.biClrUsed, 0xB1B0AFAEu);
    EXPECT_EQ(h.info.biClrImportant, 0xB5B4B3B2u);

    // Encoding into zeroed bytes must restore the input, which fails if a field is dropped or
    // moved.
    std::array<std::uint8_t, kHeaderBytes> again{};
    EncodeHeaders(h, again);
    EXPECT_EQ(again, bytes);
}

TEST(DecodeHeaders, ReadsANegativeHeightAsSigned) {
    std::array<std::uint8_t, kHeaderBytes> bytes{};
    BitmapHeaders h = kScreenBitmapHeaders;
    // Stored as 38 FF FF FF; taken as unsigned it would read 4294967096.
    h.info.biHeight = -200;
    EncodeHeaders(h, bytes);
    EXPECT_EQ(DecodeHeaders(bytes).info.biHeight, -200);
}

}  // namespace
}  // namespace pix
