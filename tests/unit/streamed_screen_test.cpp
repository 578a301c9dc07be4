// GIF and BMP fitted as their rows are decoded: the screen is byte for
// byte the one the whole decoded picture gives, in every way a file can
// store its rows, and the same for every way of storing one picture.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decode.h"
#include "encoders.h"
#include "make_screen.h"
#include "pictures.h"

namespace pix::test {
namespace {

using Entries = std::vector<Bytes>;  // a picture's palette entries, rows top first

// 16 colours; entry 0 is the one RLE codes leave where they set none.
const std::vector<std::uint32_t> kColours = {0x000000, 0xFF2010, 0x10E040, 0x2040FF, 0xFFFFFF, 0x808080,
                                             0xC08020, 0x20C0C0, 0x9030A0, 0x406010, 0xF0F080, 0x602020,
                                             0x102060, 0xE0A0C0, 0x50FF90, 0x707030};

// Runs of one entry, pixels that differ from their neighbours, and
// stretches of entry 0 within rows and across them, for RLE's every code.
Entries PatternEntries(std::uint32_t width, std::uint32_t height) {
    Entries rows(height, Bytes(width));
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const bool blank = (std::uint64_t{y} * width + x) % 7919 / 1000 == 3 || (x + 2 * y) % 97 < 9 || x >= width - 3;
            const std::uint32_t run = y % 3 == 0 ? x / 7 : x;
            rows[y][x] = blank ? 0 : static_cast<std::uint8_t>(1 + (run * 5 + y * 3 + (run * y >> 6)) % 15);
        }
    return rows;
}

Bytes Flattened(const Entries& rows) {
    Bytes all;
    for (const Bytes& row : rows) all.insert(all.end(), row.begin(), row.end());
    return all;
}

// The rows in the order a bitmap stores them.
Entries Stored(const Entries& rows, bool topDown) { return topDown ? rows : Entries(rows.rbegin(), rows.rend()); }

Bytes Packed(const Bytes& row, unsigned bits) {
    Bytes packed((row.size() * bits + 7) / 8);
    for (std::size_t x = 0; x < row.size(); ++x)
        packed[x * bits / 8] |= static_cast<std::uint8_t>(row[x] << (8 - bits - x * bits % 8));
    return packed;
}

// RLE8 or RLE4 codes, rows as stored: runs of one entry, runs of entries
// as they are, and entry 0 left to moves of the pen (within a row, and to
// a later row, landing left or right of where it was) and an early end.
Bytes RleCodes(const Entries& stored, bool rle4) {
    const auto width = static_cast<std::uint32_t>(stored[0].size()), height = static_cast<std::uint32_t>(stored.size());
    Bytes codes;
    const auto put = [&](std::initializer_list<std::uint8_t> bytes) { codes.insert(codes.end(), bytes); };
    std::uint32_t x = 0, y = 0;
    while (y < height) {
        if (x == width) {
            put({0, 0});
            x = 0;
            ++y;
            continue;
        }
        const Bytes& row = stored[y];
        if (row[x] == 0) {
            // The next entry that isn't 0.
            std::uint32_t nx = x, ny = y;
            while (ny < height && stored[ny][nx] == 0)
                if (++nx == width) nx = 0, ++ny;
            if (ny == height) break;
            if (ny == y && nx - x < 3) {
                put({static_cast<std::uint8_t>(nx - x), 0});
                x = nx;
            } else if (nx >= x) {
                const std::uint32_t dx = std::min(nx - x, 255u), dy = std::min(ny - y, 255u);
                put({0, 2, static_cast<std::uint8_t>(dx), static_cast<std::uint8_t>(dy)});
                x += dx;
                y += dy;
            } else {
                put({0, 0});
                x = 0;
                ++y;
            }
            continue;
        }
        std::uint32_t same = 1;
        while (x + same < width && same < 255 && row[x + same] == row[x]) ++same;
        if (same >= 3 || width - x < 3) {
            const std::uint8_t entry = row[x];
            put({static_cast<std::uint8_t>(same), static_cast<std::uint8_t>(rle4 ? entry << 4 | entry : entry)});
            x += same;
            continue;
        }
        // As they are, up to where a run or the row's end begins.
        std::uint32_t count = 0;
        while (x + count < width && count < 254 && row[x + count] != 0 &&
               !(x + count + 2 < width && row[x + count] == row[x + count + 1] && row[x + count] == row[x + count + 2]))
            ++count;
        if (count < 3) count = 3;
        const Bytes literal(row.begin() + x, row.begin() + x + count);
        const Bytes bytes = rle4 ? Packed(literal, 4) : literal;
        put({0, static_cast<std::uint8_t>(count)});
        codes.insert(codes.end(), bytes.begin(), bytes.end());
        if (bytes.size() % 2 != 0) codes.push_back(0);
        x += count;
    }
    put({0, 1});
    return codes;
}

BitmapFields IndexedBitmap(const Entries& rows, bool topDown, unsigned bits, std::uint32_t compression = 0) {
    BitmapFields f;
    f.width = static_cast<std::int32_t>(rows[0].size());
    f.height = static_cast<std::int32_t>(rows.size()) * (topDown ? -1 : 1);
    f.bits = static_cast<std::uint16_t>(bits);
    f.compression = compression;
    f.colours = bits == 1 ? std::vector<std::uint32_t>{kColours[0], kColours[1]} : kColours;
    const Entries stored = Stored(rows, topDown);
    if (compression != 0) {
        f.pixels = RleCodes(stored, compression == 2);
        return f;
    }
    std::vector<Bytes> packed;
    for (const Bytes& row : stored) {
        Bytes entries = row;
        if (bits == 1)
            for (std::uint8_t& entry : entries) entry = entry % 2;
        packed.push_back(bits == 8 ? entries : Packed(entries, bits));
    }
    f.pixels = StoredRows(packed);
    return f;
}

// The picture's colours as 16-, 24- or 32-bit pixels; at 32 bits with an
// alpha that changes across the picture, at 16 as 5-6-5 bit fields.
BitmapFields FieldsBitmap(const Entries& rows, bool topDown, unsigned bits) {
    BitmapFields f;
    f.width = static_cast<std::int32_t>(rows[0].size());
    f.height = static_cast<std::int32_t>(rows.size()) * (topDown ? -1 : 1);
    f.bits = static_cast<std::uint16_t>(bits);
    if (bits == 16) {
        f.compression = 3;
        f.masks = {0xF800, 0x07E0, 0x001F};
    } else if (bits == 32) {
        f.compression = 6;
        f.masks = {0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000};
        f.headerSize = 56;
    }
    std::vector<Bytes> stored;
    const Entries order = Stored(rows, topDown);
    for (std::size_t y = 0; y < order.size(); ++y) {
        Bytes pixels;
        for (std::size_t x = 0; x < order[y].size(); ++x) {
            const std::uint32_t rgb = kColours[order[y][x]];
            std::uint32_t value = rgb;
            if (bits == 16) value = (rgb >> 8 & 0xF800) | (rgb >> 5 & 0x07E0) | (rgb >> 3 & 0x1F);
            const std::size_t shownY = topDown ? y : order.size() - 1 - y;
            if (bits == 32) value |= static_cast<std::uint32_t>((x * 3 + shownY * 5) % 256) << 24;
            for (unsigned i = 0; i < bits / 8; ++i) pixels.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
        stored.push_back(pixels);
    }
    f.pixels = StoredRows(stored);
    return f;
}

// A GIF of the picture's entries as its first frame, at `left`, `top` on
// a logical screen of `width` x `height` (grown where the frame reaches
// past it), entry `transparent` let through where it is 0 to 15.
Bytes Gif(const Entries& rows, bool interlaced, std::uint16_t width, std::uint16_t height, std::uint16_t left = 0,
          std::uint16_t top = 0, int transparent = -1) {
    GifFrameFields frame;
    frame.left = left;
    frame.top = top;
    frame.width = static_cast<std::uint16_t>(rows[0].size());
    frame.height = static_cast<std::uint16_t>(rows.size());
    frame.interlaced = interlaced;
    frame.entries = Flattened(rows);
    frame.transparent = transparent;
    return MakeGif({width, height, kColours, {frame}});
}

struct Screen {
    std::array<std::uint8_t, kPixelBytes> pixels{};
    std::array<std::uint8_t, kPaletteBytes> palette{};
    bool operator==(const Screen&) const = default;
};

struct Work {
    std::vector<float> linear = std::vector<float>(kScreenSamples), srgb = std::vector<float>(kScreenSamples);
    picture::Workspace Space() {
        return {std::span<float, kScreenSamples>(linear.data(), kScreenSamples),
                std::span<float, kScreenSamples>(srgb.data(), kScreenSamples)};
    }
};

// The screen of the picture decoded whole, and the one fitted as its rows
// are decoded, which tells whether they were.
Screen WholeScreen(const Bytes& file, decode::Background background, const picture::ScreenOptions& options) {
    picture::Picture picture;
    Screen screen;
    Work work;
    EXPECT_EQ(decode::Decode(file, picture, background, options.fit), decode::Result::Decoded);
    if (picture.rgb == nullptr) return screen;
    picture::MakeScreen(picture, options, work.Space(), screen.pixels, screen.palette);
    decode::Release(picture);
    return screen;
}

Screen RowsScreen(const Bytes& file, decode::Background background, const picture::ScreenOptions& options,
                  bool& streamed) {
    picture::RowScreen rows;
    picture::Picture picture;
    Screen screen;
    Work work;
    decode::Source source = decode::InMemory(file);
    EXPECT_EQ(decode::DecodeForScreen(source, background, options, work.Space(), rows, picture, streamed),
              decode::Result::Decoded);
    if (streamed) {
        picture::FinishRowScreen(rows, options, work.Space(), screen.pixels, screen.palette);
    } else if (picture.rgb != nullptr) {
        picture::MakeScreen(picture, options, work.Space(), screen.pixels, screen.palette);
        decode::Release(picture);
    }
    return screen;
}

struct Case {
    std::string what;
    std::vector<Bytes> files;  // the same picture each, the first fitted by its rows
    bool interlacedLast = false;  // the last file's rows don't stream
    picture::ScreenOptions options;
    decode::Background background{};
};

// Each file's screen by rows is its whole screen, and every file's is
// the first one's, which is returned.
Screen ExpectSameScreens(const Case& c) {
    SCOPED_TRACE(c.what);
    Screen first;
    for (std::size_t i = 0; i < c.files.size(); ++i) {
        SCOPED_TRACE("file " + std::to_string(i));
        bool streamed = false;
        const Screen rows = RowsScreen(c.files[i], c.background, c.options, streamed);
        EXPECT_EQ(streamed, !(c.interlacedLast && i + 1 == c.files.size()));
        EXPECT_TRUE(rows == WholeScreen(c.files[i], c.background, c.options));
        if (i == 0) first = rows;
        EXPECT_TRUE(rows == first);
    }
    return first;
}

TEST(StreamedScreen, BitmapsInEveryRowLayoutGiveTheWholePicturesScreen) {
    using picture::Fit;
    const Entries cover = PatternEntries(400, 333);  // the band of the last screen row ends partway into a row
    const Entries stretch = PatternEntries(401, 253);  // and here takes the last row, stored first bottom up
    const Entries grown = PatternEntries(123, 77);
    const auto bitmaps = [](const Entries& rows, unsigned bits) {
        std::vector<Bytes> files;
        for (const bool topDown : {false, true}) files.push_back(MakeBitmap(IndexedBitmap(rows, topDown, bits)));
        return files;
    };
    const auto everyCoding = [&](const Entries& rows) {
        std::vector<Bytes> files = bitmaps(rows, 8);
        for (const bool topDown : {false, true})
            for (const std::uint32_t compression : {1u, 2u})
                files.push_back(MakeBitmap(IndexedBitmap(rows, topDown, compression == 1 ? 8 : 4, compression)));
        files.push_back(MakeBitmap(IndexedBitmap(rows, false, 4)));
        files.push_back(MakeBitmap(FieldsBitmap(rows, false, 24)));
        files.push_back(MakeBitmap(FieldsBitmap(rows, true, 24)));
        return files;
    };
    const Case cases[] = {
        {"cover, 8, 4 and 24 bits, RLE8 and RLE4", everyCoding(cover), false, {Fit::Cover}},
        {"stretch, every coding", everyCoding(stretch), false, {Fit::Stretch, picture::Dither::FloydSteinberg}},
        {"grown, contain, every coding", everyCoding(grown), false, {Fit::Contain}},
        {"1 bit", bitmaps(cover, 1), false, {Fit::Contain}},
        {"16-bit fields",
         {MakeBitmap(FieldsBitmap(stretch, false, 16)), MakeBitmap(FieldsBitmap(stretch, true, 16))},
         false,
         {Fit::Cover}},
        {"32 bits with alpha",
         {MakeBitmap(FieldsBitmap(stretch, false, 32)), MakeBitmap(FieldsBitmap(stretch, true, 32))},
         false,
         {Fit::Stretch},
         {0x30, 0x80, 0xC0}},
    };
    for (const Case& c : cases) ExpectSameScreens(c);
}

// A picture of the game's own colours (each byte a multiple of 4), and
// the same but for its last row, stored first bottom up: the screen read
// as game colours until that row comes.
TEST(StreamedScreen, ABitmapOfGameColoursButItsLastRow) {
    BitmapFields game = FieldsBitmap(PatternEntries(640, 401), false, 24);
    for (std::uint8_t& byte : game.pixels) byte &= 0xFC;
    BitmapFields lastOff = game;
    lastOff.pixels[7] |= 1;  // in the first row stored, the picture's last
    Screen screens[2];
    for (int i = 0; i < 2; ++i) {
        const BitmapFields& fields = i == 0 ? game : lastOff;
        BitmapFields topDown = fields;
        topDown.height = -topDown.height;
        const std::ptrdiff_t stride = 640 * 3;
        for (std::ptrdiff_t y = 0; y < 401; ++y)
            std::copy_n(fields.pixels.begin() + (400 - y) * stride, stride, topDown.pixels.begin() + y * stride);
        screens[i] = ExpectSameScreens({"game colours " + std::to_string(i), {MakeBitmap(fields), MakeBitmap(topDown)},
                                        false, {picture::Fit::Stretch}});
    }
    EXPECT_FALSE(screens[0] == screens[1]);
}

TEST(StreamedScreen, GifsOnTheirCanvasGiveTheWholePicturesScreen) {
    using picture::Fit;
    const Entries frame = PatternEntries(301, 203);
    const Entries tall = PatternEntries(200, 700);
    const decode::Background blue = {0x30, 0x80, 0xC0};
    const Case cases[] = {
        {"the frame is the canvas", {Gif(frame, false, 301, 203), Gif(frame, true, 301, 203)}, true, {Fit::Cover}},
        {"offset on a larger canvas, transparent entry",
         {Gif(frame, false, 400, 300, 37, 41, 0), Gif(frame, true, 400, 300, 37, 41, 0)},
         true,
         {Fit::Contain},
         blue},
        {"at the canvas's top, rows of background below", {Gif(frame, false, 330, 290, 0, 0, 3)}, false,
         {Fit::Stretch}, blue},
        {"reaching past the logical screen", {Gif(frame, false, 100, 100, 50, 60)}, false, {Fit::Cover}},
        {"tall, taken by its middle", {Gif(tall, false, 200, 700), Gif(tall, true, 200, 700)}, true,
         {Fit::Cover, picture::Dither::FloydSteinberg}},
    };
    for (const Case& c : cases) ExpectSameScreens(c);
}

// RLE codes cut short, in either order of rows, and a GIF whose codes end
// before its last entry, are refused by rows as they are whole.
TEST(StreamedScreen, AFileCutShortIsRefusedByRowsToo) {
    const Entries rows = PatternEntries(401, 253);
    std::vector<Bytes> files;
    for (const bool topDown : {false, true}) {
        BitmapFields rle = IndexedBitmap(rows, topDown, 8, 1);
        rle.pixels.resize(rle.pixels.size() / 2);
        files.push_back(MakeBitmap(rle));
    }
    GifFrameFields frame;
    frame.width = 401;
    frame.height = 253;
    frame.entries = Flattened(Entries(rows.begin(), rows.begin() + 200));
    files.push_back(MakeGif({401, 253, kColours, {frame}}));
    for (const Bytes& file : files) {
        picture::RowScreen screen;
        picture::Picture picture;
        Work work;
        bool streamed = false;
        decode::Source source = decode::InMemory(file);
        EXPECT_EQ(decode::DecodeForScreen(source, {}, {}, work.Space(), screen, picture, streamed),
                  decode::Result::Corrupt);
        EXPECT_TRUE(streamed);
        EXPECT_EQ(decode::Decode(file, picture), decode::Result::Corrupt);
    }
}

}  // namespace
}  // namespace pix::test
