// GIFs and bitmaps read from their file in pieces (256 KiB) give the
// screen, or the refusal, that the same bytes give in memory: their
// structures lie across the pieces' edges, and rows stored bottom first
// are read from the file's end back.
#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli.h"
#include "decode.h"
#include "encoders.h"
#include "host.h"
#include "make_screen.h"
#include "pictures.h"
#include "system.h"

namespace pix::test {
namespace {

// Entries of 256 colours, a noise that neither LZW nor RLE makes much
// smaller.
Bytes Noise(std::size_t count, std::uint32_t seed) {
    Bytes entries(count);
    for (std::uint8_t& entry : entries) {
        seed = seed * 1664525u + 1013904223u;
        entry = static_cast<std::uint8_t>(seed >> 24);
    }
    return entries;
}

std::vector<std::uint32_t> Colours() {
    std::vector<std::uint32_t> colours(256);
    for (std::uint32_t i = 0; i < 256; ++i) colours[i] = (i * 0x9E3779u) & 0xFFFFFF;
    return colours;
}

// A GIF of noise, 1000 x 700 on a canvas of 1010 x 705: its image data,
// in sub-blocks of 256 bytes from byte 792, runs over more than three
// pieces, with a sub-block across each edge.
Bytes NoiseGif() {
    GifFrameFields frame;
    frame.left = 4;
    frame.top = 3;
    frame.width = 1000;
    frame.height = 700;
    frame.entries = Noise(1000 * 700, 7);
    return MakeGif({1010, 705, Colours(), {frame}});
}

// A bitmap of 24 bits of noise, 1001 x 300: rows of 3004 bytes, some across
// each edge.
Bytes NoiseBitmap(bool topDown) {
    BitmapFields fields;
    fields.width = 1001;
    fields.height = topDown ? -300 : 300;
    std::vector<Bytes> rows;
    for (std::uint32_t y = 0; y < 300; ++y) rows.push_back(Noise(3 * 1001, y + 1));
    fields.pixels = StoredRows(rows);
    return MakeBitmap(fields);
}

// RLE8 of 965 x 1200: each row a run of one entry (200 pixels), then three
// runs of 255 entries as they are, 778 bytes from byte 1078 on, so that a
// run as they are lies across each edge.
Bytes RleBitmap(bool topDown) {
    BitmapFields fields;
    fields.width = 965;
    fields.height = topDown ? -1200 : 1200;
    fields.bits = 8;
    fields.compression = 1;
    fields.colours = Colours();
    for (std::uint32_t y = 0; y < 1200; ++y) {
        fields.pixels.insert(fields.pixels.end(), {200, static_cast<std::uint8_t>(y)});
        for (std::uint32_t run = 0; run < 3; ++run) {
            const Bytes entries = Noise(255, 3 * y + run);
            fields.pixels.insert(fields.pixels.end(), {0, 255});
            fields.pixels.insert(fields.pixels.end(), entries.begin(), entries.end());
            fields.pixels.push_back(0);  // padded to a 16-bit word
        }
        fields.pixels.insert(fields.pixels.end(), {0, 0});
    }
    fields.pixels.insert(fields.pixels.end(), {0, 1});
    return MakeBitmap(fields);
}

struct Screen {
    decode::Result result = decode::Result::Corrupt;
    bool streamed = false;
    std::array<std::uint8_t, kPixelBytes> pixels{};
    std::array<std::uint8_t, kPaletteBytes> palette{};
    bool operator==(const Screen&) const = default;
};

constexpr decode::Background kBackground = {0x30, 0x80, 0xC0};
const picture::ScreenOptions kOptions = {picture::Fit::Contain};

struct Work {
    std::vector<float> linear = std::vector<float>(kScreenSamples), srgb = std::vector<float>(kScreenSamples);
    picture::Workspace Space() {
        return {std::span<float, kScreenSamples>(linear.data(), kScreenSamples),
                std::span<float, kScreenSamples>(srgb.data(), kScreenSamples)};
    }
};

// The screen pixfit makes of the picture in `source`.
Screen ScreenOf(decode::Source& source) {
    Work work;
    picture::RowScreen rows;
    picture::Picture picture;
    Screen screen;
    screen.result = decode::DecodeForScreen(source, kBackground, kOptions, work.Space(), rows, picture, screen.streamed);
    if (screen.result != decode::Result::Decoded) return screen;
    if (screen.streamed) {
        picture::FinishRowScreen(rows, kOptions, work.Space(), screen.pixels, screen.palette);
    } else {
        picture::MakeScreen(picture, kOptions, work.Space(), screen.pixels, screen.palette);
        decode::Release(picture);
    }
    return screen;
}

// The screen of the picture decoded whole, as if fitted by its rows.
Screen WholeScreenOf(const Bytes& file) {
    Work work;
    picture::Picture picture;
    Screen screen;
    screen.result = decode::Decode(file, picture, kBackground, kOptions.fit);
    screen.streamed = true;
    if (screen.result != decode::Result::Decoded) return screen;
    picture::MakeScreen(picture, kOptions, work.Space(), screen.pixels, screen.palette);
    decode::Release(picture);
    return screen;
}

// The screen of `bytes` written to a file and read from it in pieces;
// with `cutTo`, the file is cut to that size once it is open.
Screen ScreenInPieces(const Bytes& bytes, std::size_t cutTo = 0) {
    TempDir dir;
    const std::string path = (dir / "picture").string();
    WriteFile(path, bytes);
    host::File file;
    EXPECT_EQ(host::OpenForReading(path.c_str(), file), host::kOk);
    if (cutTo != 0) std::filesystem::resize_file(path, cutTo);
    EXPECT_TRUE(decode::ReadInPieces(std::span(bytes).first(8)));
    std::vector<std::uint8_t> piece(decode::kPieceBytes);
    decode::Source source = decode::InPieces(file, piece.data());
    const Screen screen = ScreenOf(source);
    EXPECT_EQ(source.failure, host::kOk);
    EXPECT_EQ(host::Close(file), host::kOk);
    return screen;
}

TEST(Pieces, GiveTheScreenOrTheRefusalOfTheFileInMemory) {
    struct Case {
        std::string what;
        Bytes file;
        decode::Result result;
    };
    const Bytes gif = NoiseGif(), bottomUp = NoiseBitmap(false), topDown = NoiseBitmap(true);
    const Bytes rleBottomUp = RleBitmap(false), rleTopDown = RleBitmap(true);
    const auto cut = [](const Bytes& file, std::size_t end) { return Bytes(file.begin(), file.begin() + end); };
    Bytes endedEarly = gif;
    ASSERT_EQ(endedEarly[792 + 256 * 2100], 255);
    endedEarly[792 + 256 * 2100] = 0;  // a sub-block in the third piece made the empty one that ends them
    const std::vector<Case> cases = {
        {"GIF", gif, decode::Result::Decoded},
        {"GIF cut in its third piece", cut(gif, 600000), decode::Result::Corrupt},
        {"GIF whose codes end before its last entry", endedEarly, decode::Result::Corrupt},
        {"bottom-up bitmap", bottomUp, decode::Result::Decoded},
        {"top-down bitmap", topDown, decode::Result::Decoded},
        {"bottom-up bitmap short of its last byte", cut(bottomUp, bottomUp.size() - 1), decode::Result::Corrupt},
        {"bottom-up RLE8", rleBottomUp, decode::Result::Decoded},
        {"top-down RLE8", rleTopDown, decode::Result::Decoded},
        {"bottom-up RLE8 cut in its third piece", cut(rleBottomUp, 600000), decode::Result::Corrupt},
        {"top-down RLE8 cut in its third piece", cut(rleTopDown, 600000), decode::Result::Corrupt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_GT(c.file.size(), 2 * decode::kPieceBytes);
        decode::Source memory = decode::InMemory(c.file);
        const Screen inMemory = ScreenOf(memory);
        EXPECT_EQ(inMemory.result, c.result);
        EXPECT_TRUE(ScreenInPieces(c.file) == inMemory);
        if (c.result == decode::Result::Decoded) {
            EXPECT_TRUE(inMemory.streamed);
            EXPECT_TRUE(WholeScreenOf(c.file) == inMemory);
        }
    }
}

// A file cut by another program while it is read ends where it now ends:
// the picture is refused as cut short, never made of the zeros past its
// new end.
TEST(Pieces, AFileCutAfterItWasOpenedIsRefusedAsCut) {
    for (const bool topDown : {true, false}) {
        SCOPED_TRACE(topDown ? "top-down bitmap" : "bottom-up bitmap");
        const Bytes bitmap = NoiseBitmap(topDown);
        ASSERT_EQ(ScreenInPieces(bitmap).result, decode::Result::Decoded);
        EXPECT_EQ(ScreenInPieces(bitmap, 600000).result, decode::Result::Corrupt);
        EXPECT_EQ(ScreenInPieces(bitmap, bitmap.size() - 1).result, decode::Result::Corrupt);
    }
}

// A PNG larger than a piece is read twice from its file: by the check of
// its structure, then by libpng. A byte changed on the way, in a chunk
// libpng uses (PLTE) or passes over (tEXt), refuses the picture: libpng
// checks the CRCs of what it reads again.
TEST(Pieces, APngChangedBetweenItsTwoReadsIsRefused) {
    const Bytes palette = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    const Bytes png = PngFile({{"IHDR", PngHeader(4, 2, 3)},
                               {"PLTE", palette},
                               {"tEXt", Bytes(300000, 'a')},
                               {"IDAT", PngImageData({0, 1, 2, 3, 3, 2, 1, 0}, 4)},
                               {"IEND", {}}});
    ASSERT_GT(png.size(), decode::kPieceBytes);
    constexpr std::size_t kPaletteAt = 8 + 25 + 8, kTextAt = kPaletteAt + 12 + 4 + 8;
    ASSERT_EQ(png[kPaletteAt], 10);
    ASSERT_EQ(png[kTextAt + 100000], 'a');
    for (const std::size_t changed : {std::size_t{0}, kPaletteAt, kTextAt + 100000}) {
        SCOPED_TRACE(changed);
        TempDir dir;
        const std::string path = (dir / "picture.png").string();
        WriteFile(path, png);
        host::File file;
        ASSERT_EQ(host::OpenForReading(path.c_str(), file), host::kOk);
        std::vector<std::uint8_t> piece(decode::kPieceBytes);
        decode::Source source = decode::InPieces(file, piece.data());
        decode::PngLayout layout;
        ASSERT_EQ(decode::ReadPngLayout(source, layout), decode::Result::Decoded);
        if (changed != 0) {
            std::fstream rewritten(path, std::ios::in | std::ios::out | std::ios::binary);
            rewritten.seekp(static_cast<std::streamoff>(changed));
            rewritten.put(static_cast<char>(png[changed] ^ 1));
        }
        decode::Pixels pixels;
        const decode::Result decoded = decode::DecodePng(source, pixels);
        EXPECT_EQ(decoded, changed == 0 ? decode::Result::Decoded : decode::Result::Corrupt);
        if (decoded == decode::Result::Decoded) {
            ASSERT_EQ(pixels.channels, 3u);
            EXPECT_EQ(pixels.bytes[3 * 7 + 2], 30);  // the last pixel, entry 0's blue
        }
        decode::ReleasePixels(pixels);
        EXPECT_EQ(host::Close(file), host::kOk);
    }
}

}  // namespace
}  // namespace pix::test
