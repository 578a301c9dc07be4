// pixfit run as a user runs it: how it fits a picture to the screen,
// chooses or takes a palette and dithers, compared as the game shows the
// screen with the picture as ImageMagick reads it; and how it names its
// output. How it decodes is in pixfit_decoding_test.cpp.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli.h"
#include "images.h"
#include "pictures.h"
#include "pixfit_fixture.h"

namespace pix::test {
namespace {

TEST_F(Pixfit, FitsAPictureAsTheGameShowsIt) {
    // A wide picture: cover crops its sides, contain gives it black bands
    // above and below, stretch squeezes it whole.
    Convert({"-size", "800x300", "xc:white", "-fill", "red", "-draw", "rectangle 0,0 99,299", "PNG24:wide.png"});
    for (const std::string fit : {"cover", "contain", "stretch"}) {
        SCOPED_TRACE(fit);
        ASSERT_EQ(Fit({"--fit", fit, "-o", fit + ".256", "wide.png"}).exitStatus, 0);
        const Bytes screen = ReadFile(dir / (fit + ".256"));
        // Returns the stored palette entry of a pixel, which is why white below is 63 and not 255.
        const auto shown = [&](std::size_t x, std::size_t y) {
            const std::uint8_t* rgb = &screen[64000 + 3 * screen[320 * y + x]];
            return std::vector<int>{rgb[0], rgb[1], rgb[2]};
        };
        const std::vector<int> white = {63, 63, 63}, red = {63, 0, 0}, black = {0, 0, 0};
        if (fit == "cover") {
            // The screen is shown at 4:3, so at a height of 300 it covers 400 of the 800 columns.
            // Cropped evenly that is 200 to 599, well clear of the red in 0 to 99.
            EXPECT_EQ(shown(0, 100), white);  // the red band was cut off
            EXPECT_EQ(shown(160, 0), white);
        } else if (fit == "contain") {
            EXPECT_EQ(shown(160, 0), black);  // 320 x 200 * 3/8 * 4/3 = 100 rows of picture
            // A hundred rows in the middle leave 50 black ones on each side, so row 49 is the last
            // of the upper band and 51 lies just inside the picture.
            EXPECT_EQ(shown(160, 49), black);
            EXPECT_EQ(shown(160, 51), white);
            EXPECT_EQ(shown(10, 100), red);
            EXPECT_EQ(shown(160, 199), black);
        } else {
            EXPECT_EQ(shown(10, 0), red);  // 100 of 800 columns: 40 of 320
            // Columns 38 and 42 stand two to either side of the edge at 40, so blending at the
            // edge itself does not upset the test.
            EXPECT_EQ(shown(38, 199), red);
            EXPECT_EQ(shown(42, 100), white);
        }
    }
    // A 640 x 480 picture fills the screen with nothing cut off.
    Convert({"-size", "640x480", "xc:white", "-fill", "blue", "-draw", "rectangle 0,0 639,11", "PNG24:vga.png"});
    ASSERT_EQ(Fit({"vga.png"}).exitStatus, 0);
    const Bytes vga = ReadFile(dir / "vga.256");
    // The blue band is 12 of 480 rows, or 5 of 200. Any black band above the picture would leave 0
    // here at the top row.
    EXPECT_EQ(vga[64000 + 3 * vga[160] + 2], 63);  // the top rows are blue
}

TEST_F(Pixfit, DithersOnRequest) {
    Convert({"-size", "320x200", "gradient:#000000-#3050a0", "PNG24:sky.png"});
    ASSERT_EQ(Fit({"--palette=" + std::string("none.256"), "sky.png"}).exitStatus, 1);  // no such palette file
    WriteFile(dir / "four.256", [] {
        Bytes screen(64768, 0);
        // Four entries: black, the gradient's end colour, a pure blue and white. The second
        // follows from #3050a0: 48, 80 and 160 times 63 / 255 round to 12, 20 and 40. The other
        // 252 entries stay black.
        const std::uint8_t colours[] = {0, 0, 0, 12, 20, 40, 0, 0, 63, 63, 63, 63};
        std::copy(std::begin(colours), std::end(colours), screen.begin() + 64000);
        return screen;
    }());
    ASSERT_EQ(Fit({"--palette", "four.256", "-o", "plain.256", "sky.png"}).exitStatus, 0);
    ASSERT_EQ(Fit({"--palette", "four.256", "--dither=floyd-steinberg", "-o", "dithered.256", "sky.png"}).exitStatus, 0);
    const Bytes plain = ReadFile(dir / "plain.256"), dithered = ReadFile(dir / "dithered.256");
    // Both keep the given palette byte for byte; dithering mixes the entries
    // where the picture lies between them, so that the mean colour of a row
    // follows the gradient.
    EXPECT_TRUE(std::equal(plain.begin() + 64000, plain.end(), ReadFile(dir / "four.256").begin() + 64000));
    EXPECT_TRUE(std::equal(dithered.begin() + 64000, dithered.end(), ReadFile(dir / "four.256").begin() + 64000));
    // Counts the palette indices used in a row, not the colours, so two entries of the same colour
    // would count twice.
    const auto distinctInRow = [](const Bytes& screen, std::size_t y) {
        std::vector<bool> seen(256);
        int count = 0;
        for (std::size_t x = 0; x < 320; ++x)
            if (!seen[screen[320 * y + x]]) seen[screen[320 * y + x]] = true, ++count;
        return count;
    };
    // The gradient runs downwards, so a row has a single colour. Row 150 is about three quarters
    // of the way to the second entry and nearest to it; without dithering the whole row takes one
    // index.
    EXPECT_EQ(distinctInRow(plain, 150), 1);
    EXPECT_GE(distinctInRow(dithered, 150), 2);
}

TEST_F(Pixfit, TakesThePaletteOfAScreenOrABitmap) {
    WriteFile(dir / "test.ppm", TestPicturePpm());
    Convert({"test.ppm", "PNG24:picture.png"});
    const Bytes screen = MakeScreenFile(70);  // values above 63 too: kept as they are
    WriteFile(dir / "given.256", screen);
    // A bitmap stores 8-bit colours, so this palette has to be brought back to six bits to match
    // the screen it came from.
    WriteFile(dir / "given.bmp", ExpectedBitmap(MakeScreenFile(71, 63)));
    ASSERT_EQ(Fit({"--palette", "given.256", "-o", "a.256", "picture.png"}).exitStatus, 0);
    ASSERT_EQ(Fit({"--palette", "given.bmp", "-o", "b.256", "picture.png"}).exitStatus, 0);
    const Bytes a = ReadFile(dir / "a.256"), b = ReadFile(dir / "b.256");
    // Only the palette is compared, from byte 64000 on; the pixels come from the picture and
    // differ from those in the given file.
    EXPECT_TRUE(std::equal(a.begin() + 64000, a.end(), screen.begin() + 64000));
    const Bytes bitmapScreen = MakeScreenFile(71, 63);
    EXPECT_TRUE(std::equal(b.begin() + 64000, b.end(), bitmapScreen.begin() + 64000));

    // Ends long before byte 64000, where a screen's palette would begin.
    WriteFile(dir / "short.256", Bytes(1000, 1));
    const RunResult run = Fit({"--palette", "short.256", "picture.png"});
    EXPECT_EQ(run.output, Line("Error: Not a palette file"));
    EXPECT_EQ(run.exitStatus, 1);
}

// The palette's file is read once, whatever it is, and judged by its bytes.
TEST_F(Pixfit, ReadsAPaletteFileOnceFromAFileAPipeOrAFifo) {
    SKIP_UNDER_WINE();
    WriteFile(dir / "test.ppm", TestPicturePpm());
    Convert({"test.ppm", "PNG24:picture.png"});
    const Bytes bitmap = ExpectedBitmap(MakeScreenFile(73, 63));
    Bytes screenLikeABitmap = MakeScreenFile(74, 63);  // its first two pixels 66 and 77, "BM"
    screenLikeABitmap[0] = 'B';
    screenLikeABitmap[1] = 'M';
    const auto paletteOf = [](const Bytes& screen) { return Bytes(screen.begin() + 64000, screen.end()); };
    struct Case {
        const char* what;
        Bytes bytes;
        bool fromPipe, fromFifo;
        Bytes palette;  // empty: refused
    };
    const Case cases[] = {
        {"a bitmap through a pipe", bitmap, true, false, paletteOf(MakeScreenFile(73, 63))},
        {"a bitmap through a FIFO", bitmap, false, true, paletteOf(MakeScreenFile(73, 63))},
        {"a screen through a pipe", MakeScreenFile(75), true, false, paletteOf(MakeScreenFile(75))},
        {"a screen beginning with BM", screenLikeABitmap, false, false, paletteOf(screenLikeABitmap)},
        {"a screen one byte longer", [] { Bytes b = MakeScreenFile(75); b.push_back(0); return b; }(), false, false, {}},
        {"a bitmap one byte short", Bytes(bitmap.begin(), bitmap.end() - 1), false, false, {}},
        {"66001 zeros through a pipe", Bytes(66001, 0), true, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir / "out.256");
        RunOptions options;
        std::string paletteName = "palette.bin";
        if (c.fromPipe) {
            options.standardInput = c.bytes;
            paletteName = "/dev/stdin";
        } else if (c.fromFifo) {
            options.standardInput = c.bytes;
            options.inputFifo = paletteName = "palette.fifo";
        } else {
            WriteFile(dir / paletteName, c.bytes);
        }
        const RunResult run = Fit({"--palette=" + paletteName, "-o", "out.256", "picture.png"}, options);
        if (c.palette.empty()) {
            EXPECT_EQ(run.output, Line("Error: Not a palette file"));
            EXPECT_EQ(run.exitStatus, 1);
            EXPECT_FALSE(fs::exists(dir / "out.256"));
        } else {
            EXPECT_EQ(run.output, Line("picture.png -> out.256"));
            const Bytes out = ReadFile(dir / "out.256");
            EXPECT_TRUE(out.size() == 64768 && std::equal(c.palette.begin(), c.palette.end(), out.begin() + 64000));
        }
    }
    // Larger than any palette file, sparse: refused unread, as a palette.
    {
        std::FILE* huge = std::fopen((dir / "huge.256").c_str(), "wb");
        ASSERT_NE(huge, nullptr);
        std::fseek(huge, 300L << 20, SEEK_SET);
        std::fputc(0, huge);
        std::fclose(huge);
    }
    EXPECT_EQ(Fit({"--palette", "huge.256", "picture.png"}).output, Line("Error: Not a palette file"));
}

// The name the user gave is the output's, and the completion line says so,
// uncut, beside the input's file name as given; only a name pixfit makes
// itself is cut to 8 bytes.
TEST_F(Pixfit, ACompletionLineNamesTheOutputAsGiven) {
    WriteFile(dir / "test.ppm", TestPicturePpm());
    Convert({"test.ppm", "PNG24:picture.png"});
    fs::create_directory(dir / "screens");
    EXPECT_EQ(Fit({"-o", "mytitlescreen.256", "picture.png"}).output, Line("picture.png -> mytitlescreen.256"));
    EXPECT_EQ(Fit({"-o", "screens/a long name.256", "picture.png"}).output,
              Line("picture.png -> a long name.256"));
    EXPECT_EQ(Fit({"-o", "screens/noextension", "picture.png"}).output, Line("picture.png -> noextension"));
    // The input too is named as given, not cut as a screen's name is.
    fs::copy_file(dir / "picture.png", dir / "screens" / "p2000x2000.png");
    EXPECT_EQ(Fit({"-o", "o.256", "screens/p2000x2000.png"}).output, Line("p2000x2000.png -> o.256"));
    EXPECT_TRUE(fs::exists(dir / "mytitlescreen.256"));
    EXPECT_TRUE(fs::exists(dir / "screens" / "a long name.256"));
    EXPECT_TRUE(fs::exists(dir / "screens" / "noextension"));
}

TEST_F(Pixfit, NamesTheOutputAsPixmakeDoesAndNeverWritesOverTheInput) {
    WriteFile(dir / "test.ppm", TestPicturePpm());
    Convert({"test.ppm", "PNG24:VERYLONGNAME.png"});
    EXPECT_EQ(Fit({"VERYLONGNAME.png"}).output, Line("VERYLONG.png -> VERYLONG.256"));
    EXPECT_TRUE(fs::exists(dir / "VERYLONG.256"));

    // Read before the run, so that the refused attempt can be checked against the bytes as they
    // were.
    const Bytes picture = ReadFile(dir / "VERYLONGNAME.png");
    const RunResult run = Fit({"-o", "VERYLONGNAME.png", "VERYLONGNAME.png"});
    EXPECT_EQ(run.output, Line("Error: Could not write file"));
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(ReadFile(dir / "VERYLONGNAME.png"), picture);
}

TEST_F(Pixfit, DithersAResampledPictureAlongItsGradient) {
    // A 400 x 300 grey gradient, resampled to the screen, onto four greys:
    // each band of rows, dithered, has about the mean light the picture has
    // there, where without dithering it is mostly one entry.
    Convert({"-size", "400x300", "gradient:#a0a0a0-#000000", "PNG24:sky.png"});
    Convert({"sky.png", "-resize", "320x200!", "PPM:small.ppm"});
    const Bytes wanted = Pixels("small.ppm");
    WriteFile(dir / "four.256", [] {
        Bytes screen(64768, 0);
        for (std::size_t e = 0; e < 4; ++e) std::fill_n(screen.begin() + 64000 + 3 * e, 3, static_cast<std::uint8_t>(21 * e));
        return screen;
    }());
    ASSERT_EQ(Fit({"--palette", "four.256", "-o", "plain.256", "sky.png"}).exitStatus, 0);
    ASSERT_EQ(Fit({"--palette", "four.256", "--dither=floyd-steinberg", "-o", "dithered.256", "sky.png"}).exitStatus, 0);
    const Bytes plain = ReadFile(dir / "plain.256"), dithered = ReadFile(dir / "dithered.256");
    const auto linear = [](double srgb) {
        srgb /= 255;
        return srgb <= 0.04045 ? srgb / 12.92 : std::pow((srgb + 0.055) / 1.055, 2.4);
    };
    // The mean light of rows [top, top + 20): the screen's, or the picture's.
    const auto band = [&](const Bytes& screen, std::size_t top) {
        double sum = 0;
        for (std::size_t i = 320 * top; i < 320 * (top + 20); ++i)
            sum += screen.empty() ? linear(wanted[3 * i]) : linear((screen[64000 + 3 * screen[i]] & 63) * 255.0 / 63);
        return sum / 6400;
    };
    double plainMiss = 0;
    for (std::size_t top = 0; top < 200; top += 20) {
        SCOPED_TRACE(top);
        EXPECT_NEAR(band(dithered, top), band({}, top), 0.02);
        plainMiss = std::max(plainMiss, std::abs(band(plain, top) - band({}, top)));
    }
    EXPECT_GT(plainMiss, 0.05);  // so that the bands above tell dithering from none
}

// The bytes of the two screens of floats pixfit works in.
constexpr std::size_t kScreenFloats = 64000 * 3 * sizeof(float);

// A picture's file larger than the two screens that follow it in memory
// (1.5 MB), contained: the memory they are given may be the file's, and
// under MALLOC_PERTURB_ it is never zero, yet the bands are black.
TEST_F(Pixfit, KeepsTheBandsOfAContainedLargePictureBlack) {
    Convert({"-size", "1400x400", "xc:#c8c8c8", "-type", "TrueColor", "BMP3:wide.bmp"});
    ASSERT_GT(ReadFile(dir / "wide.bmp").size(), 2 * kScreenFloats);
    RunOptions options;
    options.environment = {"MALLOC_PERTURB_=165"};
    ASSERT_EQ(Fit({"--fit=contain", "wide.bmp"}, options).exitStatus, 0);
    const Bytes screen = ReadFile(dir / "wide.256");
    // 1400 x 400 is 7:2; shown 4:3 it is 200 * 8 / 21 = 76 rows high.
    for (std::size_t y = 0; y < 200; ++y) {
        const std::uint8_t* shown = &screen[64000 + 3 * screen[320 * y + 160]];
        const bool band = y < 62 || y >= 138;
        SCOPED_TRACE(y);
        EXPECT_EQ(shown[0] == 0 && shown[1] == 0 && shown[2] == 0, band);
    }
}

// ---- The game's own colours, and the palette's entries ----------------

// A screen of 256 distinct 6-bit colours, 0 and 63 among them, each pixel
// one of them in stripes and steps.
Bytes GameColourScreen() {
    Bytes screen(64768);
    for (std::size_t e = 0; e < 256; ++e) {
        screen[64000 + 3 * e] = static_cast<std::uint8_t>(e % 64);
        screen[64000 + 3 * e + 1] = static_cast<std::uint8_t>(e / 64 * 21);
        screen[64000 + 3 * e + 2] = static_cast<std::uint8_t>(63 - e % 64);
    }
    for (std::size_t i = 0; i < 64000; ++i) screen[i] = static_cast<std::uint8_t>(i % 320 / 20 * 16 + i / 320 / 13);
    return screen;
}

// The screen as a PPM whose 8-bit values are `expand` of its 6-bit ones.
Bytes ExpandedPpm(const Bytes& screen, unsigned (*expand)(unsigned)) {
    const std::string header = "P6\n320 200\n255\n";
    Bytes ppm(header.begin(), header.end());
    for (std::size_t i = 0; i < 64000; ++i)
        for (std::size_t c = 0; c < 3; ++c) ppm.push_back(static_cast<std::uint8_t>(expand(screen[64000 + 3 * screen[i] + c])));
    return ppm;
}

TEST_F(Pixfit, BringsTheGamesOwnColoursBackExactly) {
    // pixdump's bitmap holds v * 4; a paint program saving it as a 24-bit
    // BMP or a PNG keeps that, and other programs write v * 4 + v / 16 or
    // v * 255 / 63 rounded. Each comes back as the screen's own colours.
    const Bytes screen = GameColourScreen();
    WriteFile(dir / "game.256", screen);
    RunOptions options;
    options.directory = dir.path();
    ASSERT_EQ(RunProgram(PIXDUMP_PROGRAM, {"game.256"}, options).exitStatus, 0);
    Convert({"game.bmp", "-type", "TrueColor", "BMP3:times4.bmp"});
    Convert({"game.bmp", "PNG24:times4.png"});
    WriteFile(dir / "replicated.ppm", ExpandedPpm(screen, [](unsigned v) { return v * 4 + v / 16; }));
    WriteFile(dir / "rounded.ppm", ExpandedPpm(screen, [](unsigned v) { return (v * 255 * 2 + 63) / 126; }));
    for (const std::string stem : {"replicated", "rounded"}) {
        Convert({stem + ".ppm", "-type", "TrueColor", "BMP3:" + stem + ".bmp"});
        Convert({stem + ".ppm", "PNG24:" + stem + ".png"});
    }
    ASSERT_EQ(ReadFile(dir / "times4.bmp")[28], 24);  // a 24-bit bitmap, not a palette
    for (const std::string name : {"times4.bmp", "times4.png", "replicated.bmp", "replicated.png", "rounded.bmp",
                                   "rounded.png"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(Fit({"-o", "back.256", name}).exitStatus, 0);
        const Bytes back = ReadFile(dir / "back.256");
        std::size_t changed = 0;
        for (std::size_t i = 0; i < 64000; ++i)
            for (std::size_t c = 0; c < 3; ++c)
                changed += back[64000 + 3 * back[i] + c] != screen[64000 + 3 * screen[i] + c] ? 1 : 0;
        EXPECT_EQ(changed, 0u);
    }
}

TEST_F(Pixfit, LeavesTheEntriesNoPixelHasBlack) {
    // Three colours, so 253 entries unused: black, though the palette's
    // memory comes to pixfit filled under MALLOC_PERTURB_.
    Convert({"-size", "320x200", "xc:red", "-fill", "white", "-draw", "rectangle 0,0 99,199", "-fill", "blue",
             "-draw", "rectangle 200,0 319,199", "PNG24:three.png"});
    RunOptions options;
    options.environment = {"MALLOC_PERTURB_=165"};
    ASSERT_EQ(Fit({"three.png"}, options).exitStatus, 0);
    const Bytes screen = ReadFile(dir / "three.256");
    std::vector<bool> used(256);
    for (std::size_t i = 0; i < 64000; ++i) used[screen[i]] = true;
    EXPECT_EQ(std::count(used.begin(), used.end(), true), 3);
    for (std::size_t e = 0; e < 256; ++e) {
        if (used[e]) continue;
        EXPECT_TRUE(screen[64000 + 3 * e] == 0 && screen[64001 + 3 * e] == 0 && screen[64002 + 3 * e] == 0) << e;
    }
}

}  // namespace
}  // namespace pix::test
