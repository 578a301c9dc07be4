// What the project's own code reads of a PNG's structure before libpng
// sees it, the same on every host: each PNG of the table of picture kinds
// that pixfit refuses is refused here already, but the one whose chunks
// are whole and whose image data's stream alone is cut short, which only
// inflating finds.
#include <string>

#include <gtest/gtest.h>

#include "bmp.h"
#include "container.h"
#include "encoders.h"
#include "picture_kinds.h"
#include "pictures.h"

namespace pix::decode {
namespace {

TEST(PngLayout, RefusesEveryDamagedPngOfTheTable) {
    int refused = 0;
    for (const test::PictureKind& kind : test::PictureKinds()) {
        if (FormatOf(kind.bytes) != Format::Png) continue;
        SCOPED_TRACE(kind.name);
        PngLayout layout;
        const bool whole = kind.shown.size() != 0 || kind.name == "png-image-data-cut.png";
        Source source = InMemory(kind.bytes);
        EXPECT_EQ(ReadPngLayout(source, layout), whole ? Result::Decoded : Result::Corrupt);
        refused += whole ? 0 : 1;
    }
    EXPECT_EQ(refused, 7);
}

// The eXIf chunk before the image data is the orientation's: that of
// png-exif-N.png is N.
TEST(PngLayout, FindsTheExifChunk) {
    for (const test::PictureKind& kind : test::PictureKinds()) {
        if (kind.name.rfind("png-", 0) != 0 || kind.shown.empty()) continue;
        SCOPED_TRACE(kind.name);
        PngLayout layout;
        Source source = InMemory(kind.bytes);
        ASSERT_EQ(ReadPngLayout(source, layout), Result::Decoded);
        const bool turned = kind.name.rfind("png-exif-", 0) == 0;
        EXPECT_EQ(layout.orientation, turned ? static_cast<unsigned>(kind.name[9] - '0') : 1u);
    }
}

// A PNG that claims a size: its IHDR, an eXIf chunk of the orientation
// where it is not 1, image data of no rows (which only inflating finds
// short), IEND.
test::Bytes PngClaiming(std::uint32_t width, std::uint32_t height, bool interlaced, std::uint16_t orientation) {
    test::Bytes header = test::PngHeader(width, height, 2);
    header[12] = interlaced ? 1 : 0;
    std::vector<test::PngChunk> chunks = {{"IHDR", header}};
    if (orientation != 1) {
        const test::Bytes segment = test::ExifSegment(true, orientation);
        chunks.push_back({"eXIf", test::Bytes(segment.begin() + 10, segment.end())});
    }
    chunks.push_back({"IDAT", test::ZlibStored({})});
    chunks.push_back({"IEND", {}});
    return test::PngFile(chunks);
}

// A JPEG that claims a size in its frame header (SOFn, of three
// components), then one scan of `scanned` of them, of one byte, and EOI.
test::Bytes JpegClaiming(std::uint8_t frame, std::uint16_t width, std::uint16_t height, std::uint8_t scanned = 3) {
    test::Bytes jpeg = {0xFF, 0xD8, 0xFF, frame, 0, 17, 8, static_cast<std::uint8_t>(height >> 8),
                        static_cast<std::uint8_t>(height), static_cast<std::uint8_t>(width >> 8),
                        static_cast<std::uint8_t>(width), 3};
    for (std::uint8_t c = 1; c <= 3; ++c) {
        jpeg.push_back(c);
        jpeg.push_back(0x11);
        jpeg.push_back(0);
    }
    const test::Bytes scan = {0xFF, 0xDA, 0, static_cast<std::uint8_t>(6 + 2 * scanned), scanned};
    jpeg.insert(jpeg.end(), scan.begin(), scan.end());
    for (std::uint8_t c = 1; c <= scanned; ++c) {
        jpeg.push_back(c);
        jpeg.push_back(0);
    }
    const test::Bytes end = {0, 63, 0, 0x55, 0xFF, 0xD9};
    jpeg.insert(jpeg.end(), end.begin(), end.end());
    return jpeg;
}

// A GIF whose frame of width x height at `left` claims its canvas, on a
// logical screen of screenWidth x screenHeight; its image data is one
// code (which only decoding finds short).
test::Bytes GifClaiming(std::uint16_t screenWidth, std::uint16_t screenHeight, std::uint16_t left, std::uint16_t width,
                        std::uint16_t height, bool interlaced) {
    test::GifFrameFields frame;
    frame.left = left;
    frame.width = width;
    frame.height = height;
    frame.codes = {0};
    test::Bytes gif = test::MakeGif({screenWidth, screenHeight, {0x000000, 0xFFFFFF}, {frame}});
    if (interlaced) gif[13 + 6 + 9] |= 0x40;  // the frame's flags, after the header and the table
    return gif;
}

// A bitmap of RLE8 that claims width x height (top first where the height
// is negative), its codes the end of the bitmap alone.
test::Bytes BmpClaiming(std::int32_t width, std::int32_t height) {
    test::BitmapFields fields;
    fields.width = width;
    fields.height = height;
    fields.bits = 8;
    fields.compression = 1;
    fields.colours = {0x000000, 0xFFFFFF};
    fields.pixels = {0, 1};
    return test::MakeBitmap(fields);
}

struct Claim {
    const char* what;
    test::Bytes file;
    Result layout;
};

// Each limit at its edge and one past it, judged from the structure
// alone, before a pixel is decoded: a picture fitted by rows up to 65535
// a side (JPEG 65500, libjpeg-turbo's) and 16384 x 16384 pixels; one
// decoded whole (interlaced, turned, held as coefficients) up to 40
// million pixels. A GIF's canvas may reach past 65535 where its frame
// lies off its logical screen's corner.
TEST(Limits, AreJudgedAtEachEdgeFromTheStructure) {
    const Claim claims[] = {
        {"PNG 65535 a side", PngClaiming(65535, 4096, false, 1), Result::Decoded},
        {"PNG 65536 wide", PngClaiming(65536, 1, false, 1), Result::TooLarge},
        {"PNG 65536 high", PngClaiming(1, 65536, false, 1), Result::TooLarge},
        {"PNG 16384 x 16384", PngClaiming(16384, 16384, false, 1), Result::Decoded},
        {"PNG 16384 x 16385", PngClaiming(16384, 16385, false, 1), Result::TooLarge},
        {"interlaced PNG of 40 million pixels", PngClaiming(8000, 5000, true, 1), Result::Decoded},
        {"interlaced PNG of 40,008,000", PngClaiming(8000, 5001, true, 1), Result::TooLarge},
        {"turned PNG of 40 million pixels", PngClaiming(5000, 8000, false, 6), Result::Decoded},
        {"turned PNG of 40,005,000", PngClaiming(5001, 8000, false, 6), Result::TooLarge},
        {"JPEG 65500 a side", JpegClaiming(0xC0, 65500, 4098), Result::Decoded},
        {"JPEG 65501 wide", JpegClaiming(0xC0, 65501, 1), Result::TooLarge},
        {"JPEG 65501 high", JpegClaiming(0xC1, 1, 65501), Result::TooLarge},
        {"JPEG 16384 x 16384", JpegClaiming(0xC0, 16384, 16384), Result::Decoded},
        {"JPEG 16384 x 16385", JpegClaiming(0xC0, 16384, 16385), Result::TooLarge},
        {"progressive JPEG of 40 million pixels", JpegClaiming(0xC2, 8000, 5000), Result::Decoded},
        {"progressive JPEG of 40,008,000", JpegClaiming(0xC2, 8000, 5001), Result::TooLarge},
        {"arithmetic progressive JPEG of 40,008,000", JpegClaiming(0xCA, 8000, 5001), Result::TooLarge},
        {"JPEG of 40 million pixels scanned by components", JpegClaiming(0xC0, 8000, 5000, 1), Result::Decoded},
        {"JPEG of 40,008,000 scanned by components", JpegClaiming(0xC0, 8000, 5001, 1), Result::TooLarge},
        {"JPEG of 40,008,000 scanned whole", JpegClaiming(0xC0, 8000, 5001, 3), Result::Decoded},
        {"GIF 65535 a side", GifClaiming(65535, 4096, 0, 1, 1, false), Result::Decoded},
        {"GIF frame 65535 wide", GifClaiming(1, 1, 0, 65535, 4096, false), Result::Decoded},
        {"GIF canvas 65536 wide", GifClaiming(1, 1, 1, 65535, 1, false), Result::TooLarge},
        {"GIF 16384 x 16384", GifClaiming(16384, 16384, 0, 1, 1, false), Result::Decoded},
        {"GIF screen of 16384 x 16385", GifClaiming(16384, 16385, 0, 1, 1, false), Result::TooLarge},
        {"GIF frame of 16384 x 16385", GifClaiming(1, 1, 0, 16384, 16385, false), Result::TooLarge},
        {"interlaced GIF of 40 million pixels", GifClaiming(1, 1, 0, 8000, 5000, true), Result::Decoded},
        {"interlaced GIF of 40,008,000", GifClaiming(1, 1, 0, 8000, 5001, true), Result::TooLarge},
        {"interlaced GIF's screen of 40,008,000", GifClaiming(8000, 5001, 0, 1, 1, true), Result::TooLarge},
        {"BMP 65535 a side", BmpClaiming(65535, -4096), Result::Decoded},
        {"BMP 65536 wide", BmpClaiming(65536, 1), Result::TooLarge},
        {"BMP 65536 high", BmpClaiming(1, 65536), Result::TooLarge},
        {"BMP 16384 x 16384", BmpClaiming(16384, 16384), Result::Decoded},
        {"BMP 16384 x 16385", BmpClaiming(16384, -16385), Result::TooLarge},
    };
    for (const Claim& claim : claims) {
        SCOPED_TRACE(claim.what);
        Source source = InMemory(claim.file);
        if (FormatOf(source) == Format::Png) {
            PngLayout layout;
            EXPECT_EQ(ReadPngLayout(source, layout), claim.layout);
        } else if (FormatOf(source) == Format::Gif) {
            GifLayout layout;
            EXPECT_EQ(ReadGifLayout(source, layout), claim.layout);
        } else if (FormatOf(source) == Format::Bmp) {
            BmpLayout layout;
            EXPECT_EQ(ReadBmpLayout(source, layout), claim.layout);
        } else {
            JpegLayout layout;
            EXPECT_EQ(ReadJpegLayout(source, layout), claim.layout);
        }
    }
}

// The marker that ends a scan is found wherever it lies against the
// pieces the scan's data is read in, its 0xFF the last byte of one among
// them.
TEST(JpegLayout, FindsTheEndOfAScanAcrossPieces) {
    for (const std::size_t length : {kPieceBytes - 2, kPieceBytes - 1, kPieceBytes, kPieceBytes + 1}) {
        SCOPED_TRACE(length);
        test::Bytes jpeg = JpegClaiming(0xC0, 320, 200);
        jpeg.insert(jpeg.end() - 2, length - 1, 0);  // after the scan's one byte
        Source source = InMemory(jpeg);
        JpegLayout layout;
        EXPECT_EQ(ReadJpegLayout(source, layout), Result::Decoded);
        jpeg.pop_back();  // no EOI: the scan's data runs to the end
        Source cut = InMemory(jpeg);
        EXPECT_EQ(ReadJpegLayout(cut, layout), Result::Corrupt);
    }
}

// A GIF or bitmap decoded whole, rather than fitted by rows, is judged
// against the limit of 40 million pixels before its pixels are read.
TEST(Limits, JudgeAGifOrBitmapDecodedWholeAgainstTheirs) {
    picture::Picture picture;
    EXPECT_EQ(Decode(GifClaiming(8000, 5001, 0, 1, 1, false), picture), Result::TooLarge);
    EXPECT_EQ(Decode(BmpClaiming(8000, 5001), picture), Result::TooLarge);
    EXPECT_EQ(Decode(GifClaiming(8000, 5000, 0, 1, 1, false), picture), Result::Corrupt);  // its one code
}

// A turned JPEG is decoded whole, at its reduction: its pixels as decoded
// are judged against the limit of 40 million, before any is decoded (one
// within it is then found to hold none).
TEST(Limits, JudgeATurnedJpegAtItsReduction) {
    const test::Bytes turned = test::WithSegment(JpegClaiming(0xC0, 8000, 6000), test::ExifSegment(true, 6));
    picture::Picture picture;
    EXPECT_EQ(Decode(turned, picture), Result::TooLarge);
    EXPECT_EQ(Decode(turned, picture, {}, picture::Fit::Cover), Result::Corrupt);
    const test::Bytes whole = test::WithSegment(JpegClaiming(0xC0, 8000, 5000), test::ExifSegment(true, 6));
    EXPECT_EQ(Decode(whole, picture), Result::Corrupt);
}

}  // namespace
}  // namespace pix::decode
