// A JPEG's orientation: the EXIF block read, and the pixels turned.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exif.h"
#include "pictures.h"

namespace pix::test {
namespace {

using decode::ExifOrientation;

// An APP1 segment's bytes after its marker and length.
std::span<const std::uint8_t> Payload(const Bytes& segment) { return std::span(segment).subspan(4); }

TEST(ExifOrientation, ReadsEachValueInEitherByteOrder) {
    for (const bool little : {true, false})
        for (std::uint16_t value = 1; value <= 8; ++value) {
            SCOPED_TRACE(std::to_string(value) + (little ? " II" : " MM"));
            EXPECT_EQ(ExifOrientation(Payload(ExifSegment(little, value))), value);
        }
}

TEST(ExifOrientation, IsOneWhereTheBlockGivesNoneItTakes) {
    Bytes notExif = ExifSegment(true, 6);
    notExif[4] = 'e';
    Bytes noMagic = ExifSegment(true, 6);
    noMagic[12] = 43;  // TIFF's 42
    Bytes mixedOrder = ExifSegment(true, 6);
    mixedOrder[11] = 'M';
    Bytes farDirectory = ExifSegment(false, 6);
    farDirectory[17] = 200;  // the first directory's offset, past the block
    Bytes otherTag = ExifSegment(true, 6);
    otherTag[32] = 0x13;  // 0x0113, not 274
    const std::pair<std::string, Bytes> cases[] = {
        {"0", ExifSegment(true, 0)},
        {"9", ExifSegment(false, 9)},
        {"a LONG", ExifSegment(true, 6, 4)},
        {"two values", ExifSegment(true, 6, 3, 2)},
        {"no EXIF header", notExif},
        {"no TIFF header", noMagic},
        {"II and M", mixedOrder},
        {"a directory past the block", farDirectory},
        {"no orientation tag", otherTag},
    };
    for (const auto& [what, segment] : cases) {
        SCOPED_TRACE(what);
        EXPECT_EQ(ExifOrientation(Payload(segment)), 1u);
    }
}

TEST(ExifOrientation, ReadsNothingPastABlockCutShort) {
    // Each cut in a buffer of its own, so that a read past its end is one
    // that AddressSanitizer sees; only the whole block holds the value.
    const Bytes segment = ExifSegment(false, 8);
    const Bytes whole(segment.begin() + 4, segment.end());
    for (std::size_t size = 0; size <= whole.size(); ++size) {
        SCOPED_TRACE(size);
        const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        const bool holdsValue = size >= whole.size() - 4;  // the entry ends 4 bytes before the block
        EXPECT_EQ(ExifOrientation(cut), holdsValue ? 8u : 1u);
    }
}

TEST(Orient, TurnsAndMirrorsAsEachValueSays) {
    // Stored, 3 x 2:   a b c
    //                  d e f
    const std::string stored = "abcdef";
    const std::pair<unsigned, std::vector<std::string>> cases[] = {
        {1, {"abc", "def"}}, {2, {"cba", "fed"}}, {3, {"fed", "cba"}},       {4, {"def", "abc"}},
        {5, {"ad", "be", "cf"}}, {6, {"da", "eb", "fc"}}, {7, {"fc", "eb", "da"}}, {8, {"cf", "be", "ad"}},
    };
    for (const auto& [orientation, rows] : cases) {
        SCOPED_TRACE(orientation);
        decode::Pixels pixels;
        ASSERT_TRUE(decode::ObtainPixels(pixels, 3, 2, 3));
        for (std::size_t i = 0; i < stored.size(); ++i)
            for (std::size_t c = 0; c < 3; ++c) pixels.bytes[3 * i + c] = static_cast<std::uint8_t>(stored[i] + c);
        ASSERT_EQ(decode::Orient(pixels, orientation), decode::Result::Decoded);
        EXPECT_EQ(pixels.width, rows[0].size());
        EXPECT_EQ(pixels.height, rows.size());
        std::vector<std::string> shown(pixels.height);
        for (std::uint32_t y = 0; y < pixels.height; ++y)
            for (std::uint32_t x = 0; x < pixels.width; ++x) {
                const std::uint8_t* rgb = pixels.bytes + 3 * (y * pixels.width + x);
                EXPECT_EQ(rgb[1], rgb[0] + 1);  // the three channels moved together
                EXPECT_EQ(rgb[2], rgb[0] + 2);
                shown[y] += static_cast<char>(rgb[0]);
            }
        EXPECT_EQ(shown, rows);
        decode::ReleasePixels(pixels);
    }
}

}  // namespace
}  // namespace pix::test
