// The BMP decoder, through the decoding interface, on bitmaps made field
// by field: every kind of header and pixel, RLE8 and RLE4 code by code, and
// the bitmaps it refuses.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decode.h"
#include "pictures.h"

namespace pix::test {
namespace {

using decode::Result;
using Colours = std::vector<std::uint32_t>;  // 0xRRGGBB, rows top first

// What a decoding gave, copied out of the decoder's picture so that it can be compared after that
// picture is released. For a refused file the sizes stay 0 and the pixels empty.
struct Decoded {
    Result result = Result::Corrupt;
    std::uint32_t width = 0, height = 0;
    Colours pixels;
};

// Every test here decodes through this. A refusal returns at once, and only a picture that was
// decoded is read and released.
Decoded DecodeFile(const Bytes& file) {
    picture::Picture picture;
    Decoded decoded;
    decoded.result = decode::Decode(file, picture);
    if (decoded.result != Result::Decoded) return decoded;
    decoded.width = picture.width;
    decoded.height = picture.height;
    // Widened before multiplying, so that the count isn't reckoned in 32 bits.
    for (std::size_t i = 0; i < std::size_t{picture.width} * picture.height; ++i) {
        const std::uint8_t* rgb = picture.rgb + 3 * i;
        // Three bytes in the order red, green, blue become one number, 0x10 0x20 0x30 giving
        // 0x102030, so expected pixels can be written like the colour table's entries.
        decoded.pixels.push_back(std::uint32_t{rgb[0]} << 16 | std::uint32_t{rgb[1]} << 8 | rgb[2]);
    }
    decode::Release(picture);
    return decoded;
}

// Colours that tell the entries of a table apart.
const std::vector<std::uint32_t> kTable = {0x102030, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x808080,
                                           0x400000, 0x004000, 0x000040};

// A bitmap with a colour table. All nine entries of kTable are written and counted whatever the
// depth, even at 1 bit, where pixels can name only the first two.
BitmapFields Indexed(std::uint16_t bits, std::int32_t width, std::int32_t height, Bytes pixels) {
    BitmapFields f;
    f.bits = bits;
    f.width = width;
    f.height = height;
    f.colours = kTable;
    f.coloursUsed = static_cast<std::uint32_t>(kTable.size());
    f.pixels = std::move(pixels);
    return f;
}

// A bitmap without a colour table: its colours are in the pixels, split by `masks` where the
// compression calls for bit fields (3, or 6 with alpha).
BitmapFields Fields(std::uint16_t bits, std::int32_t width, std::int32_t height, Bytes pixels, std::uint32_t compression = 0,
                    std::vector<std::uint32_t> masks = {}, std::uint32_t headerSize = 40) {
    BitmapFields f;
    f.headerSize = headerSize;
    f.bits = bits;
    f.width = width;
    f.height = height;
    f.compression = compression;
    f.masks = std::move(masks);
    f.pixels = std::move(pixels);
    return f;
}

// Takes the fields by value, so a bitmap made by another helper can be given a different header in
// the middle of a table.
BitmapFields WithHeader(BitmapFields f, std::uint32_t headerSize) {
    f.headerSize = headerSize;
    return f;
}

// The width and height are the decoded picture's: for rows stored top first the field's height is
// negative, but the one here is not.
struct Case {
    std::string what;
    BitmapFields fields;
    std::uint32_t width, height;
    Colours expected;
};

// The assertion on the result leaves only this function when it fails, so sizes and pixels of a
// refused file aren't compared, while the caller goes on to its next case.
void ExpectDecoded(const Case& c) {
    SCOPED_TRACE(c.what);
    const Decoded decoded = DecodeFile(MakeBitmap(c.fields));
    ASSERT_EQ(decoded.result, Result::Decoded);
    EXPECT_EQ(decoded.width, c.width);
    EXPECT_EQ(decoded.height, c.height);
    EXPECT_EQ(decoded.pixels, c.expected);
}

TEST(Bmp, ReadsEveryKindOfPixel) {
    // Rows are stored bottom first; pad bytes hold 0xEE, so that a row
    // read from the wrong place shows.
    BitmapFields zeroSize = Indexed(8, 1, 1, {3, 0xEE, 0xEE, 0xEE});
    zeroSize.fileSize = 0;
    // With a negative height the first row stored is the top one. Each row is two pixels, 6 bytes,
    // and 2 of padding.
    BitmapFields topDown =
        Fields(24, 2, -2, {0x30, 0x20, 0x10, 0, 0, 0xFF, 0xEE, 0xEE, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xEE, 0xEE});
    BitmapFields gap = Indexed(8, 1, 1, {2, 0xEE, 0xEE, 0xEE});
    // The headers and the nine table entries end at 14 + 40 + 36 = 90, so the offset written is
    // 190, just past the 100 bytes put in front of the pixels. Those hold 0x77, beyond the table,
    // so reading at 90 would give black instead of entry 2.
    gap.pixelsAt = 14 + 40 + 4 * 9 + 100;
    gap.pixels.insert(gap.pixels.begin(), 100, 0x77);
    // The second pixel is 7, which the table written does hold as 0x004000; a decoder that went by
    // the bytes present instead of the count would show that.
    BitmapFields fewEntries = Indexed(8, 2, 1, {1, 7, 0xEE, 0xEE});
    fewEntries.coloursUsed = 2;  // entries 2 and above are black, though more are written
    BitmapFields core = Indexed(8, 3, 1, {4, 2, 0, 0xEE});
    core.headerSize = 12;
    // The 12-byte header has no field for a colour count.
    core.coloursUsed = 0;
    // Three of the values worked out. The 5-5-5 word 0x4210 has 16 in each channel, so each is
    // 132, 0x84. The 10-10-10 word 0x100FFFFF has red 256 of 1023, whose top 8 bits are 64, 0x40,
    // with green and blue full. White under alpha 0x80 over black is 255 * 128 / 255 = 128, and
    // under alpha 0 it is black.
    const Case cases[] = {
        {"1 bit, the leftmost pixel in the high bit", Indexed(1, 3, 2, {0b10100000, 0xEE, 0xEE, 0xEE, 0b01000000, 0xEE, 0xEE, 0xEE}),
         3, 2, {0x102030, 0xFF0000, 0x102030, 0xFF0000, 0x102030, 0xFF0000}},
        {"4 bits, the leftmost pixel in the high nibble", Indexed(4, 3, 1, {0x12, 0x30, 0xEE, 0xEE}), 3, 1,
         {0xFF0000, 0x00FF00, 0x0000FF}},
        {"8 bits, 5 wide: rows padded to 4 bytes", Indexed(8, 5, 2, StoredRows({{1, 2, 3, 4, 5}, {8, 7, 6, 5, 4}})), 5, 2,
         {0x000040, 0x004000, 0x400000, 0x808080, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x808080}},
        {"an entry past the colour table is black", Indexed(8, 1, 1, {200, 0xEE, 0xEE, 0xEE}), 1, 1, {0x000000}},
        {"entries past the count the header gives are black", fewEntries, 2, 1, {0xFF0000, 0x000000}},
        {"the pixels where the offset says, past a gap", gap, 1, 1, {0x00FF00}},
        {"24 bits, blue first", Fields(24, 3, 1, {0x30, 0x20, 0x10, 0, 0, 0xFF, 0xFF, 0, 0, 0xEE, 0xEE, 0xEE}), 3, 1,
         {0x102030, 0xFF0000, 0x0000FF}},
        {"24 bits, rows top first", topDown, 2, 2, {0x102030, 0xFF0000, 0xFF0000, 0xFFFFFF}},
        {"a file size field of 0", zeroSize, 1, 1, {0x0000FF}},
        // 5-bit 3 is 3 * 255 / 31 = 24.7: 25; 31 is 255; 16 is 131.6: 132.
        {"16 bits, 5-5-5 by default", Fields(16, 2, 1, {0x00, 0x0C, 0xFF, 0x7F}), 2, 1, {0x190000, 0xFFFFFF}},
        {"16 bits, 5-5-5: each channel scaled with rounding", Fields(16, 1, 1, {0x10, 0x42, 0xEE, 0xEE}), 1, 1, {0x848484}},
        {"16 bits, 5-6-5 bit fields", Fields(16, 2, 1, {0x1F, 0xF8, 0xE0, 0x07}, 3, {0xF800, 0x07E0, 0x001F}), 2, 1,
         {0xFF00FF, 0x00FF00}},
        {"16 bits, bit fields of all zeros: 5-5-5", Fields(16, 1, 1, {0x00, 0x7C, 0xEE, 0xEE}, 3, {0, 0, 0}), 1, 1, {0xFF0000}},
        {"32 bits: the fourth byte is not alpha", Fields(32, 2, 1, {0x30, 0x20, 0x10, 0x00, 0xFF, 0xFF, 0xFF, 0x40}), 2, 1,
         {0x102030, 0xFFFFFF}},
        {"32 bits, bit fields of all zeros: 8-8-8", Fields(32, 1, 1, {0x30, 0x20, 0x10, 0x99}, 3, {0, 0, 0}), 1, 1, {0x102030}},
        {"32 bits, 10-10-10 bit fields: the top 8 bits", Fields(32, 1, 1, {0xFF, 0xFF, 0x0F, 0x10}, 3, {0x3FF00000, 0x000FFC00, 0x000003FF}), 1, 1, {0x40FFFF}},
        {"32 bits, an alpha mask: laid over black", Fields(32, 2, 1, {0xFF, 0xFF, 0xFF, 0x80, 0xFF, 0xFF, 0xFF, 0x00}, 3,
                                                           {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 108), 2, 1, {0x808080, 0x000000}},
        {"32 bits, alpha bit fields after a 40-byte header", Fields(32, 1, 1, {0x40, 0x00, 0xFF, 0xFF}, 6, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}), 1, 1, {0x4000FF}},
        {"OS/2 1.x: 16-bit sizes, 3-byte entries", core, 3, 1, {0xFFFFFF, 0x00FF00, 0x102030}},
        {"OS/2 2.x, 64 bytes", WithHeader(Indexed(8, 1, 1, {5, 0xEE, 0xEE, 0xEE}), 64), 1, 1, {0x808080}},
        {"OS/2 2.x, its first 16 bytes alone", WithHeader(Fields(24, 1, 1, {0xFF, 0, 0, 0xEE}), 16), 1, 1, {0x0000FF}},
        {"Windows' 124-byte header", WithHeader(Fields(24, 1, 1, {0, 0xFF, 0, 0xEE}), 124), 1, 1, {0x00FF00}},
    };
    for (const Case& c : cases) ExpectDecoded(c);
}

// RLE codes for a picture 4 wide, rows bottom first: entry 0 where no code
// sets a pixel.
BitmapFields Rle(std::uint32_t compression, std::int32_t height, Bytes codes) {
    // Compression 1 goes with 8 bits a pixel and any other value here with 4, the depth that RLE4
    // (2) needs.
    BitmapFields f = Indexed(compression == 1 ? 8 : 4, 4, height, std::move(codes));
    f.compression = compression;
    return f;
}

TEST(Bmp, ExpandsRleCodeByCode) {
    // Entries 0 to 5 of kTable in order, so code value 1 shows as r and 5 as k; a is also what an
    // untouched pixel shows.
    constexpr std::uint32_t a = 0x102030, r = 0xFF0000, g = 0x00FF00, b = 0x0000FF, w = 0xFFFFFF, k = 0x808080;
    // The delta case traced: 1,1 sets one pixel and leaves the pen at column 1; 0,2,2,1 moves it
    // to column 3 of the next row up; 1,2 sets that pixel; 0,0 goes to the start of the third row;
    // 2,3 sets two there. The expected pixels are top first, so the third row stored leads. A code
    // of 0 followed by 3 or more copies that many pixels as they are, since 0, 1 and 2 are taken
    // by end of row, end of bitmap and delta.
    const Case cases[] = {
        {"RLE8 runs, one row each", Rle(1, 2, {4, 1, 0, 0, 2, 2, 2, 3, 0, 1}), 4, 2, {g, g, b, b, r, r, r, r}},
        {"RLE8 as they are, an odd count padded to a word", Rle(1, 1, {0, 3, 1, 2, 3, 0xEE, 1, 4, 0, 1}), 4, 1,
         {r, g, b, w}},
        {"a delta moves the pen right and up", Rle(1, 3, {1, 1, 0, 2, 2, 1, 1, 2, 0, 0, 2, 3, 0, 1}), 4, 3,
         {b, b, a, a, a, a, a, g, r, a, a, a}},
        {"the end of the bitmap leaves the rest entry 0", Rle(1, 2, {2, 5, 0, 1, 4, 4}), 4, 2, {a, a, a, a, k, k, a, a}},
        {"a run past its row is cut there", Rle(1, 2, {6, 3, 0, 0, 1, 1, 0, 0}), 4, 2, {r, a, a, a, b, b, b, b}},
        {"a run past the last row stays within it", Rle(1, 1, {255, 2}), 4, 1, {g, g, g, g}},
        {"codes that reach the last pixel need no end", Rle(1, 2, {0, 0, 4, 5}), 4, 2, {k, k, k, k, a, a, a, a}},
        {"a delta past the edge drops what follows", Rle(1, 1, {0, 2, 9, 0, 3, 1, 0, 1}), 4, 1, {a, a, a, a}},
        {"RLE4 runs alternate the nibbles, high first", Rle(2, 1, {4, 0x12, 0, 1}), 4, 1, {r, g, r, g}},
        {"RLE4 as they are, an odd count", Rle(2, 1, {0, 3, 0x12, 0x30, 1, 0x44, 0, 1}), 4, 1, {r, g, b, w}},
        {"RLE8, rows top first", Rle(1, -2, {4, 1, 0, 0, 4, 2, 0, 1}), 4, 2, {r, r, r, r, g, g, g, g}},
    };
    for (const Case& c : cases) ExpectDecoded(c);
}

// Each bitmap breaks one rule and is otherwise like those decoded above, so that the refusal can
// be laid to that rule.
TEST(Bmp, RefusesWhatIsNoWholeBitmap) {
    BitmapFields intoHeader = Indexed(8, 1, 1, {1, 0, 0, 0});
    // The headers run to 14 + 40 = 54, so 50 is inside them.
    intoHeader.pixelsAt = 50;
    BitmapFields intoMasks = Fields(16, 1, 1, {0, 0, 0, 0}, 3, {0xF800, 0x07E0, 0x001F});
    // Three masks of 4 bytes follow the header, from 54 to 66, and 60 falls among them.
    intoMasks.pixelsAt = 60;
    BitmapFields pastFile = Indexed(8, 1, 1, {1, 0, 0, 0});
    // The whole file is 14 + 40 + 36 + 4 = 94 bytes.
    pastFile.pixelsAt = 200;
    // Three pixels are 9 bytes, padded to 12, so two rows need 24 and 23 lack the last one.
    BitmapFields cut = Fields(24, 3, 2, Bytes(23, 0));
    BitmapFields planes = Fields(24, 1, 1, Bytes(4, 0));
    planes.planes = 2;
    // The same compression value, 3, means bit fields after a Windows header; the 64-byte OS/2
    // header is what makes it Huffman coding.
    BitmapFields os2Huffman = WithHeader(Fields(1, 1, 1, Bytes(4, 0), 3), 64);
    BitmapFields rle8Of4 = Rle(2, 1, {0, 1});
    // Changed after the helper has chosen 4 bits a pixel; asking it for RLE8 directly would give 8
    // and a matching pair.
    rle8Of4.compression = 1;
    // A repeated run that passes the end of its row is cut there and accepted, as tested above,
    // but pixels given as they are may not pass it: with the pen at column 1 of 4, four more are
    // refused. Codes that stop early are refused too when neither an end code nor the last row was
    // reached. Height -2^31 has no positive counterpart in 32 bits.
    const std::pair<std::string, BitmapFields> corrupt[] = {
        {"RLE8 codes cut after half the rows", Rle(1, 4, {4, 1, 0, 0, 4, 1, 0, 0})},
        {"an RLE8 run as they are past its row", Rle(1, 1, {1, 1, 0, 4, 1, 2, 3, 4, 0, 1})},
        {"an RLE4 run as they are past its row", Rle(2, 1, {0, 5, 0x12, 0x34, 0x50, 0, 0, 1})},
        {"an RLE8 run as they are cut short", Rle(1, 1, {0, 4, 1, 2})},
        {"a delta cut short", Rle(1, 1, {0, 2, 1})},
        {"pixels that begin in the header", intoHeader},
        {"pixels that begin in the bit fields", intoMasks},
        {"pixels that begin past the file", pastFile},
        {"rows cut short by a byte", cut},
        {"2 planes", planes},
        {"2 bits a pixel", Fields(2, 1, 1, Bytes(4, 0))},
        {"RLE8 of 4 bits a pixel", rle8Of4},
        {"bit fields of 24 bits", Fields(24, 1, 1, Bytes(4, 0), 3, {0xFF0000, 0xFF00, 0xFF})},
        {"bit fields of a mask with a gap", Fields(16, 1, 1, Bytes(4, 0), 3, {0xF00F, 0x0F00, 0x00F0})},
        {"a JPEG in a bitmap", Fields(24, 1, 1, Bytes(4, 0), 4)},
        {"OS/2 2.x's Huffman coding", os2Huffman},
        {"a header of 100 bytes", WithHeader(Fields(24, 1, 1, Bytes(4, 0)), 100)},
        {"no columns", Fields(24, 0, 1, {})},
        {"height -2^31", Fields(24, 1, INT32_MIN, {})},
    };
    for (const auto& [what, fields] : corrupt) {
        SCOPED_TRACE(what);
        EXPECT_EQ(DecodeFile(MakeBitmap(fields)).result, Result::Corrupt);
    }
    // Judged by the size the header claims, before its pixels are read.
    EXPECT_EQ(DecodeFile(MakeBitmap(Fields(24, 65536, 1, {}))).result, Result::TooLarge);
    // The limit is on the number of rows, so the sign that says they are top first makes no
    // difference.
    EXPECT_EQ(DecodeFile(MakeBitmap(Fields(24, 1, -65536, {}))).result, Result::TooLarge);
    // Each side is within what a side may be; it is their product, 268,451,840 pixels, that is too
    // large.
    EXPECT_EQ(DecodeFile(MakeBitmap(Fields(24, 16384, 16385, {}))).result, Result::TooLarge);
    // The same width with one row is decoded, which shows that the width alone wasn't the reason
    // above. Its 49152 bytes are a multiple of four and need no padding.
    EXPECT_EQ(DecodeFile(MakeBitmap(Fields(24, 16384, 1, Bytes(3 * 16384, 0)))).result, Result::Decoded);
}

}  // namespace
}  // namespace pix::test
