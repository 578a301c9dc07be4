// The bitmap loader on real files: one good bitmap, changed in one point
// per case, and bitmaps written by an independent program. Every case is
// also given to ParseBitmap as bytes in memory, which must judge the file
// exactly as the loader does, to the last byte it writes.
#include "loader.h"

#include <array>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "cli.h"
#include "images.h"
#include "parse_bitmap.h"

namespace pix::test {
namespace {

namespace fs = std::filesystem;

// A bitmap like the ones pixdump writes, of a screen with 6-bit colours.
struct GoodBitmap {
    // Declared before bitmap because members are initialised in order of declaration and bitmap is
    // built from this one. The first 64000 bytes are the pixels, the rest the palette, and the
    // tests compare against both parts.
    Bytes screen = MakeScreenFile(20, 63);
    Bytes bitmap = ExpectedBitmap(screen);
};

// Each test changes a copy of good.bitmap, passes it to Load and then examines pixels and palette,
// which hold what the latest load left there.
class Loader : public ::testing::Test {
protected:
    // A 6-bit colour is at most 63, so 0xAA (170) in the palette cannot be mistaken for a
    // converted one.
    static constexpr std::uint8_t kUntouched = 0xAA;

    // Judges the bytes both in memory and through a file. Both pairs of buffers start with the
    // same fill, so comparing them whole also shows up a byte that only one of the two wrote. The
    // checks are EXPECTs because gtest's fatal assertions cannot be used in a function that
    // returns a value.
    ErrorCode Load(const Bytes& file) {
        std::array<std::uint8_t, kPixelBytes> parsedPixels;
        std::array<std::uint8_t, kPaletteBytes> parsedPalette;
        parsedPixels.fill(kUntouched);
        parsedPalette.fill(kUntouched);
        const ErrorCode parsed = ParseBitmap(file, parsedPixels, parsedPalette);

        WriteFile(dir / "in.bmp", file);
        const ErrorCode loaded = LoadPath((dir / "in.bmp").string());
        EXPECT_EQ(parsed, loaded) << "ParseBitmap and LoadBitmap disagree";
        EXPECT_TRUE(parsedPixels == pixels && parsedPalette == palette) << "ParseBitmap and LoadBitmap wrote apart";
        return loaded;
    }
    // Refills both buffers first, so that what an earlier load wrote cannot pass for the result of
    // this one. Until this has run once, pixels and palette are uninitialised and there is nothing
    // to compare.
    ErrorCode LoadPath(const std::string& path) {
        pixels.fill(kUntouched);
        palette.fill(kUntouched);
        host::FileId loaded;
        return LoadBitmap(path.c_str(), pixels, palette, loaded);
    }
    // Holds only if the last load wrote nothing that differs from the fill; the tests require this
    // of a refused file, in the pixels as well as the palette.
    bool Untouched() const {
        for (std::uint8_t b : pixels) if (b != kUntouched) return false;
        for (std::uint8_t b : palette) if (b != kUntouched) return false;
        return true;
    }
    Bytes Pixels() const { return Bytes(pixels.begin(), pixels.end()); }
    Bytes Palette() const { return Bytes(palette.begin(), palette.end()); }

    TempDir dir;
    GoodBitmap good;
    std::array<std::uint8_t, kPixelBytes> pixels;
    std::array<std::uint8_t, kPaletteBytes> palette;
};

TEST_F(Loader, LoadsWhatPixdumpWrites) {
    ASSERT_EQ(Load(good.bitmap), kSuccess);
    EXPECT_EQ(Pixels(), Bytes(good.screen.begin(), good.screen.begin() + 64000));
    EXPECT_EQ(Palette(), Bytes(good.screen.begin() + 64000, good.screen.end()));
}

struct ChangeCase {
    const char* what;
    std::size_t offset;
    int width;  // 2 or 4 bytes
    std::uint32_t value;
    // Read only where a single change is tested; the cases that combine changes carry their own
    // code and leave this 0.
    ErrorCode expected;
};

TEST_F(Loader, TestsEachFieldAsAWhole) {
    // The values with 2^16 or 2^8 added catch a test that looks at part of a field: 320 + 65536 is
    // 0x10140, whose low 16 bits are again 320, and 8 + 256 is 0x108, whose low byte is again 8.
    // The fields expected to give kSuccess are those whose value must not lead to a refusal.
    const ChangeCase cases[] = {
        {"biSizeImage 0", 34, 4, 0, kSuccess},
        {"biSizeImage 64001", 34, 4, 64001, kInvalidBitmapSize},
        {"biSizeImage 64000 + 2^16", 34, 4, 64000 + 65536, kInvalidBitmapSize},
        {"bfType 0", 0, 2, 0, kNotABitmap},
        {"bfType MB", 0, 2, 0x424D, kNotABitmap},
        {"biWidth 319", 18, 4, 319, kInvalidDimensions},
        {"biWidth 320 + 2^16", 18, 4, 320 + 65536, kInvalidDimensions},
        {"biHeight -200", 22, 4, static_cast<std::uint32_t>(-200), kInvalidDimensions},
        {"biHeight 320", 22, 4, 320, kInvalidDimensions},
        {"biCompression 1 (RLE8)", 30, 4, 1, kCompressed},
        {"biCompression 2^16", 30, 4, 65536, kCompressed},
        {"biBitCount 24", 28, 2, 24, kNot256Colours},
        {"biBitCount 4", 28, 2, 4, kNot256Colours},
        {"biBitCount 8 + 2^8", 28, 2, 8 + 256, kNot256Colours},
        {"bfSize", 2, 4, 0xDEADBEEF, kSuccess},
        {"bfReserved1", 6, 2, 0xFFFF, kSuccess},
        {"bfReserved2", 8, 2, 0x1234, kSuccess},
        {"biSize of no known header", 14, 4, 12345, kSuccess},
        {"biPlanes", 26, 2, 7, kSuccess},
        {"biXPelsPerMeter", 38, 4, 2835, kSuccess},
        {"biYPelsPerMeter", 42, 4, 0xFFFFFFFF, kSuccess},
        {"biClrImportant", 50, 4, 99, kSuccess},
    };
    for (const ChangeCase& c : cases) {
        // A fresh copy for each case keeps the changes from adding up.
        Bytes file = good.bitmap;
        PutField(file, c.offset, c.width, c.value);
        EXPECT_EQ(Load(file), c.expected) << c.what;
        if (c.expected == kSuccess) {
            EXPECT_EQ(Pixels(), Bytes(good.screen.begin(), good.screen.begin() + 64000)) << c.what;
        } else {
            EXPECT_TRUE(Untouched()) << c.what;
        }
    }
}

TEST_F(Loader, TheFirstFailingTestGivesTheCode) {
    struct Case {
        const char* what;
        std::vector<ChangeCase> changes;
        ErrorCode expected;
    };
    // Each file has two faults that would give different codes on their own, so the code returned
    // shows which test runs first: signature before dimensions, image size before compression, and
    // both dimensions and compression before bit count.
    const Case cases[] = {
        {"signature and width", {{"", 0, 2, 0, 0}, {"", 18, 4, 319, 0}}, kNotABitmap},
        {"image size and compression", {{"", 34, 4, 5, 0}, {"", 30, 4, 1, 0}}, kInvalidBitmapSize},
        {"height and bit count", {{"", 22, 4, 100, 0}, {"", 28, 2, 24, 0}}, kInvalidDimensions},
        {"compression and bit count", {{"", 30, 4, 1, 0}, {"", 28, 2, 4, 0}}, kCompressed},
    };
    for (const Case& c : cases) {
        Bytes file = good.bitmap;
        for (const ChangeCase& change : c.changes) PutField(file, change.offset, change.width, change.value);
        EXPECT_EQ(Load(file), c.expected) << c.what;
        EXPECT_TRUE(Untouched()) << c.what;
    }
}

TEST_F(Loader, TestsTheFileSizeFirst) {
    Bytes file = good.bitmap;
    // The good bitmap has 14 + 40 + 1024 + 64000 = 65078 bytes, so 922 more make 66000, the
    // largest size accepted.
    file.resize(66000, 0x77);
    EXPECT_EQ(Load(file), kSuccess) << "922 bytes appended";
    EXPECT_EQ(Pixels(), Bytes(good.screen.begin(), good.screen.begin() + 64000));

    file.push_back(0x77);
    EXPECT_EQ(Load(file), kInvalidBitmapSize) << "923 bytes appended";
    EXPECT_TRUE(Untouched());

    // All zeros, so the signature is wrong too; getting the size code shows that the size is
    // tested before it.
    EXPECT_EQ(Load(Bytes(66001, 0)), kInvalidBitmapSize) << "a larger file that is no bitmap";
    EXPECT_EQ(Load(Bytes(200000, 0)), kInvalidBitmapSize);
    EXPECT_TRUE(Untouched());
}

TEST_F(Loader, ShortFilesWithoutTheSignatureAreNoBitmaps) {
    // Nothing at all, half a signature, one byte less than the 54 bytes of headers, and a raw
    // screen file, which starts with pixels. All are below the size limit, so it is the signature
    // that refuses them.
    for (const Bytes& file : {Bytes{}, Bytes{'B'}, Bytes(53, 0), good.screen}) {
        EXPECT_EQ(Load(file), kNotABitmap) << file.size() << " bytes";
        EXPECT_TRUE(Untouched());
    }
}

TEST_F(Loader, WhatCannotBeOpenedIsNotFound) {
    fs::create_directory(dir / "folder.bmp");
    // Goes to LoadPath directly, since a path that cannot be opened has no bytes to give to
    // ParseBitmap.
    EXPECT_EQ(LoadPath((dir / "missing.bmp").string()), kFileNotFound);
    EXPECT_EQ(LoadPath((dir / "folder.bmp").string()), kFileNotFound);
    EXPECT_EQ(LoadPath(""), kFileNotFound);
    EXPECT_TRUE(Untouched());
}

TEST_F(Loader, ConvertsOnlyTheColourEntriesInUse) {
    for (const std::uint32_t used : {0u, 1u, 16u, 255u, 256u, 300u, 0xFFFFFFFFu}) {
        Bytes file = good.bitmap;
        Put32(file, 46, used);
        ASSERT_EQ(Load(file), kSuccess) << used;
        // 0 stands for the full table and anything above 256 is cut to 256. With 16 in use,
        // palette bytes 0 to 47 are converted and the rest keep the fill; with 300, the whole
        // palette is converted.
        const std::size_t converted = used == 0 || used > 256 ? 256 : used;
        for (std::size_t i = 0; i < kPaletteBytes; ++i)
            ASSERT_EQ(palette[i], i < 3 * converted ? good.screen[64000 + i] : kUntouched)
                << "biClrUsed " << used << ", palette byte " << i;
    }
}

TEST_F(Loader, ReadsAShortColourTableAndThePixelsFromBfOffBits) {
    // 16 colour entries, the pixels right behind them at byte 118.
    Bytes file = good.bitmap;
    // Drops the last 240 entries of 4 bytes, 960 in all: the table now ends at 54 + 16 * 4 = 118,
    // and 65078 - 960 leaves 64118 bytes.
    file.erase(file.begin() + 118, file.begin() + 1078);
    Put32(file, 10, 118);
    Put32(file, 46, 16);
    Put32(file, 2, static_cast<std::uint32_t>(file.size()));
    ASSERT_EQ(file.size(), 64118u);
    ASSERT_EQ(Load(file), kSuccess);
    EXPECT_EQ(Pixels(), Bytes(good.screen.begin(), good.screen.begin() + 64000));
    EXPECT_EQ(Bytes(palette.begin(), palette.begin() + 48), Bytes(good.screen.begin() + 64000, good.screen.begin() + 64048));
    EXPECT_EQ(Bytes(palette.begin() + 48, palette.end()), Bytes(kPaletteBytes - 48, kUntouched));
}

TEST_F(Loader, ReadsTheColourTableBehindALongerInformationHeader) {
    for (const std::uint32_t infoSize : {52u, 56u, 64u, 108u, 124u}) {
        // The table moves to 14 + infoSize and the pixels move by the same amount: for 124, extra
        // is 84, the table starts at 138 and the pixels at 1162. The longest file has 65162 bytes,
        // still within the 66000 accepted.
        const std::size_t extra = infoSize - 40;
        Bytes file(good.bitmap.begin(), good.bitmap.begin() + 54);
        file.insert(file.end(), extra, 0xEE);  // the further header fields
        file.insert(file.end(), good.bitmap.begin() + 54, good.bitmap.end());
        Put32(file, 14, infoSize);
        Put32(file, 10, static_cast<std::uint32_t>(1078 + extra));
        ASSERT_EQ(Load(file), kSuccess) << infoSize;
        EXPECT_EQ(Palette(), Bytes(good.screen.begin() + 64000, good.screen.end())) << infoSize;
        EXPECT_EQ(Pixels(), Bytes(good.screen.begin(), good.screen.begin() + 64000)) << infoSize;
    }
}

TEST_F(Loader, BfOffBitsIsFollowedWherePointed) {
    Bytes file = good.bitmap;
    Put32(file, 10, 0);  // the pixel read starts at the first byte, headers included
    ASSERT_EQ(Load(file), kSuccess);
    // Copied after bfOffBits was changed, because those header bytes are themselves among the
    // pixels read. The file's rows run from the bottom up, hence the flip that follows.
    Bytes expected(file.begin(), file.begin() + 64000);
    FlipRows(ScreenPixels(expected.data(), kPixelBytes));
    EXPECT_EQ(Pixels(), expected);
}

// The bytes must reach bfOffBits + 64000; the earlier tests come first.
TEST_F(Loader, RefusesAFileThatEndsBeforeItsPixelArea) {
    struct Case {
        const char* what;
        std::size_t length;
        std::uint32_t bfOffBits;
        std::uint16_t bfType;
        ErrorCode expected;
    };
    // The good bitmap's pixels end at 1078 + 64000 = 65078, so an offset of 1079 already needs one
    // byte too many. The offset 2^32 - 1 guards against a sum made in 32 bits: adding 64000 would
    // wrap to 63999, which seems to lie within the file.
    const Case cases[] = {
        {"cut after half the pixels", 1078 + 32000, 1078, 0x4D42, kInvalidBitmapSize},
        {"one byte short", 65077, 1078, 0x4D42, kInvalidBitmapSize},
        {"ending exactly with the pixels", 65078, 1078, 0x4D42, kSuccess},
        {"pixels pointed to past the end", 65078, 70000, 0x4D42, kInvalidBitmapSize},
        {"pixels pointed to 2^32 - 1", 65078, 0xFFFFFFFF, 0x4D42, kInvalidBitmapSize},
        {"pixels at 1079 of 65078 bytes", 65078, 1079, 0x4D42, kInvalidBitmapSize},
        {"cut, and not a bitmap", 1078 + 32000, 1078, 0, kNotABitmap},
        {"only the headers", 54, 1078, 0x4D42, kInvalidBitmapSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The length of a case must not exceed the 65078 bytes of the good bitmap, or the range
        // would run past its end; it must also leave room for the fields set below.
        Bytes file(good.bitmap.begin(), good.bitmap.begin() + static_cast<std::ptrdiff_t>(c.length));
        Put32(file, 10, c.bfOffBits);
        Put16(file, 0, c.bfType);
        EXPECT_EQ(Load(file), c.expected);
        if (c.expected != kSuccess) {
            EXPECT_TRUE(Untouched());
        }
    }
}

TEST_F(Loader, LoadsABitmapFromAnIndependentWriter) {
    // A picture in 64 colours, all multiples of 4, through netpbm's ppmtobmp.
    std::string ppm = "P6\n320 200\n255\n";
    // 8 steps of red across, 8 of green down and 2 of blue in alternate columns give 128
    // combinations, which fit a table of 256. As multiples of 4 they lose nothing when reduced to
    // 6 bits: 252 becomes 63, and 63 * 4 is 252 again.
    for (std::size_t y = 0; y < 200; ++y)
        for (std::size_t x = 0; x < 320; ++x)
            ppm += {static_cast<char>(x / 40 * 36), static_cast<char>(y / 25 * 32), static_cast<char>(x % 2 * 252)};
    WriteFile(dir / "in.ppm", Bytes(ppm.begin(), ppm.end()));
    RunOptions options;
    options.directory = dir.path();
    const RunResult run = RunProgram(PPMTOBMP_PROGRAM, {"-bpp", "8", "in.ppm"}, options);
    ASSERT_EQ(run.exitStatus, 0);
    ASSERT_EQ(Load(Bytes(run.output.begin(), run.output.end())), kSuccess);

    for (std::size_t i = 0; i < kPixelBytes; ++i) {
        // Compared as colours through the palette, not as pixel values, since the other program is
        // free to order its colour table as it likes.
        const std::uint8_t* rgb = &palette[3 * pixels[i]];
        // The header is 3 + 8 + 4 = 15 bytes long. The cast undoes the storage as char, where 252
        // may be negative.
        const auto* expected = reinterpret_cast<const std::uint8_t*>(ppm.data() + 15 + 3 * i);
        ASSERT_EQ(rgb[0] * 4, expected[0]) << "pixel " << i;
        ASSERT_EQ(rgb[1] * 4, expected[1]) << "pixel " << i;
        ASSERT_EQ(rgb[2] * 4, expected[2]) << "pixel " << i;
    }
}

// POSIX open returns the lowest descriptor not in use, and closing it at once frees it again, so
// two calls give the same number unless something opened in between has taken it.
int LowestFreeDescriptor() {
    const int descriptor = open("/dev/null", O_RDONLY);
    close(descriptor);
    return descriptor;
}

TEST_F(Loader, ClosesTheFileOnEveryReturn) {
    const int before = LowestFreeDescriptor();
    // One file for each of several ways out: refused for its size, for its signature, for its bit
    // count after the earlier tests have passed, and loaded in full. A descriptor left open by one
    // of them would raise the number found at the end.
    Bytes tooLarge = good.bitmap;
    tooLarge.resize(66001);
    Bytes notABitmap = good.bitmap;
    Put16(notABitmap, 0, 0);
    Bytes eightBits = good.bitmap;
    Put16(eightBits, 28, 24);
    EXPECT_EQ(Load(tooLarge), kInvalidBitmapSize);
    EXPECT_EQ(Load(notABitmap), kNotABitmap);
    EXPECT_EQ(Load(eightBits), kNot256Colours);
    EXPECT_EQ(Load(good.bitmap), kSuccess);
    EXPECT_EQ(LowestFreeDescriptor(), before);
}

}  // namespace
}  // namespace pix::test
