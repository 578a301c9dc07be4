// pixfit's decoding, run as a user runs it, on pictures written by
// independent programs (ImageMagick, libjpeg-turbo's cjpeg) or made here
// field by field: every kind it reads, what its peers take, and what it
// refuses.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli.h"
#include "encoders.h"
#include "images.h"
#include "pictures.h"
#include "pixfit_fixture.h"

namespace pix::test {
namespace {

TEST_F(Pixfit, ReadsEveryKindOfPicture) {
    WriteFile(dir / "test.ppm", TestPicturePpm());
    struct Case {
        std::vector<std::string> options;  // for convert, ending with the picture's name
        double leastPsnr;                  // as the game shows the screen
    };
    const Case cases[] = {
        {{"PNG8:p8.png"}, 28},
        {{"PNG24:p24.png"}, 30},
        {{"-alpha", "on", "PNG32:p32.png"}, 30},
        {{"PNG48:p48.png"}, 30},
        {{"-colorspace", "Gray", "PNG:grey.png"}, 40},
        {{"-colorspace", "Gray", "-depth", "16", "PNG:grey16.png"}, 40},
        {{"-colorspace", "Gray", "-depth", "2", "PNG:grey2.png"}, 40},
        {{"-alpha", "on", "PNG64:p64.png"}, 30},
        {{"-interlace", "PNG", "PNG24:interlaced.png"}, 30},
        {{"-quality", "95", "JPEG:baseline.jpg"}, 30},
        {{"-interlace", "JPEG", "-quality", "95", "JPEG:progressive.jpg"}, 30},
        {{"-colorspace", "CMYK", "-quality", "95", "JPEG:cmyk.jpg"}, 30},
        {{"-colorspace", "Gray", "-quality", "95", "JPEG:greyjpeg.jpg"}, 40},
        {{"-colors", "2", "-type", "Palette", "BMP3:one.bmp"}, 40},
        {{"-colors", "16", "-type", "Palette", "BMP3:four.bmp"}, 40},
        {{"-colors", "256", "-type", "Palette", "BMP3:eight.bmp"}, 30},
        {{"-compress", "RLE", "-colors", "256", "-type", "Palette", "BMP3:rle8.bmp"}, 30},
        {{"-define", "bmp:subtype=RGB565", "BMP:sixteen.bmp"}, 30},
        {{"BMP3:twentyfour.bmp"}, 30},
        {{"-alpha", "on", "BMP:thirtytwo.bmp"}, 30},
        {{"BMP2:os2.bmp"}, 30},
        {{"GIF:picture.gif"}, 28},
        {{"-interlace", "GIF", "GIF:interlaced.gif"}, 28},
    };
    for (const Case& c : cases) {
        const std::string written = c.options.back();
        const std::string name = written.substr(written.find(':') + 1);
        SCOPED_TRACE(name);
        Strings arguments = {"test.ppm"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        Convert(arguments);
        const RunResult run = Fit({name});
        const std::string stem = name.substr(0, name.find('.'));
        const std::string shortStem = stem.substr(0, 8);
        EXPECT_EQ(run.output, Line(name.substr(0, std::min<std::size_t>(8, stem.size())) +
                                   name.substr(stem.size(), 4) + " -> " + shortStem + ".256"));
        ASSERT_EQ(run.exitStatus, 0);
        const Bytes screen = ReadFile(dir / (shortStem + ".256"));
        ASSERT_EQ(screen.size(), 64768u);
        EXPECT_GE(ShownPsnr(screen, Pixels(name)), c.leastPsnr);
    }
}

// A top-down BMP, and RLE4, which ImageMagick doesn't write: made here
// from the bottom-up ones it does.
TEST_F(Pixfit, ReadsTopDownAndRle4Bitmaps) {
    WriteFile(dir / "test.ppm", TestPicturePpm());
    Convert({"test.ppm", "BMP3:bottomup.bmp"});
    Bytes bitmap = ReadFile(dir / "bottomup.bmp");
    const std::size_t at = 54, stride = 960;
    Bytes topDown(bitmap.begin(), bitmap.begin() + at);
    for (std::size_t row = 200; row-- > 0;)
        topDown.insert(topDown.end(), bitmap.begin() + static_cast<std::ptrdiff_t>(at + row * stride),
                       bitmap.begin() + static_cast<std::ptrdiff_t>(at + (row + 1) * stride));
    Put32(topDown, 22, static_cast<std::uint32_t>(-200));
    WriteFile(dir / "topdown.bmp", topDown);

    // 16 colours: vertical stripes 20 pixels wide, as RLE4 runs.
    Bytes rle4 = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 118, 0, 0, 0, 40, 0, 0, 0, 64, 1, 0, 0, 200, 0, 0, 0, 1, 0, 4, 0,
                  2, 0, 0, 0};
    rle4.resize(54, 0);
    Put32(rle4, 46, 16);
    for (int i = 0; i < 16; ++i) rle4.insert(rle4.end(), {static_cast<std::uint8_t>(i * 16), static_cast<std::uint8_t>(255 - i * 16), static_cast<std::uint8_t>(i * 8), 0});
    for (int row = 0; row < 200; ++row) {
        for (int stripe = 0; stripe < 16; ++stripe)
            rle4.insert(rle4.end(), {20, static_cast<std::uint8_t>(stripe << 4 | stripe)});
        rle4.insert(rle4.end(), {0, 0});
    }
    rle4.insert(rle4.end(), {0, 1});
    Put32(rle4, 2, static_cast<std::uint32_t>(rle4.size()));  // ImageMagick refuses a size that isn't the file's
    WriteFile(dir / "rle4.bmp", rle4);

    for (const std::string name : {"topdown.bmp", "rle4.bmp"}) {
        SCOPED_TRACE(name);
        const RunResult run = Fit({name});
        ASSERT_EQ(run.exitStatus, 0) << run.output;
        const std::string stem = name.substr(0, name.find('.'));
        EXPECT_GE(ShownPsnr(ReadFile(dir / (stem + ".256")), Pixels(name)), name == "rle4.bmp" ? 40 : 30);
    }
}

// JPEGs coded in each of the ways cjpeg codes them.
TEST_F(Pixfit, ReadsJpegsOfEveryCoding) {
    WriteFile(dir / "test.ppm", TestPicturePpm());
    const std::pair<std::string, Strings> codings[] = {
        {"restarts.jpg", {"-restart", "1"}},  // after each row of blocks
        {"restarts-each.jpg", {"-restart", "1B"}},  // after each block
        {"arithmetic.jpg", {"-arithmetic"}},
        {"progressive.jpg", {"-progressive", "-restart", "2"}},
        {"grey.jpg", {"-grayscale"}},
    };
    for (const auto& [name, coding] : codings) {
        SCOPED_TRACE(name);
        Strings arguments = coding;
        arguments.insert(arguments.end(), {"-quality", "95", "-outfile", name, "test.ppm"});
        Make(CJPEG_PROGRAM, arguments);
        const Bytes jpeg = ReadFile(dir / name);
        bool restarts = false;
        for (std::size_t i = 0; i + 1 < jpeg.size(); ++i) restarts |= jpeg[i] == 0xFF && jpeg[i + 1] >= 0xD0 && jpeg[i + 1] <= 0xD7;
        EXPECT_EQ(restarts, name.find("restarts") == 0 || name == "progressive.jpg");
        const Bytes screen = ScreenOf(name);
        ASSERT_EQ(screen.size(), 64768u);
        EXPECT_GE(ShownPsnr(screen, Pixels(name)), 30);
    }
}

// A Huffman table that no scan uses is read all the same: one of 256 codes,
// the most a table holds, is whole; one of 257 is not.
TEST_F(Pixfit, TakesAnUnusedHuffmanTableOfAsManyCodesAsOneHolds) {
    WriteFile(dir / "test.ppm", TestPicturePpm());
    Convert({"test.ppm", "-quality", "95", "JPEG:plain.jpg"});
    const auto withTable = [&](std::size_t codes) {
        Bytes segment = {0xFF, 0xC4, 0, 0, 0x13};  // an AC table, number 3, which the scans don't use
        Bytes counts(16, 0);
        counts[8] = 255;  // codes of 9 bits
        counts[9] = static_cast<std::uint8_t>(codes - 255);  // and of 10
        segment.insert(segment.end(), counts.begin(), counts.end());
        for (std::size_t i = 0; i < codes; ++i) segment.push_back(static_cast<std::uint8_t>(i));
        segment[2] = static_cast<std::uint8_t>((segment.size() - 2) >> 8);
        segment[3] = static_cast<std::uint8_t>(segment.size() - 2);
        return WithSegment(ReadFile(dir / "plain.jpg"), segment);
    };
    WriteFile(dir / "table256.jpg", withTable(256));
    WriteFile(dir / "table257.jpg", withTable(257));
    const Bytes plain = ScreenOf("plain.jpg");
    ASSERT_EQ(plain.size(), 64768u);
    EXPECT_EQ(ScreenOf("table256.jpg"), plain);
    EXPECT_EQ(Fit({"table257.jpg"}).output, Line("Error: Corrupt or truncated picture"));
}

// Written by netpbm and cjpeg: ImageMagick here writes nothing 16000
// pixels or more a side. Each format up to its largest side pixfit takes
// (JPEG's is libjpeg-turbo's), and past it where the format allows.
TEST_F(Pixfit, TakesPicturesUpTo65535PixelsASide) {
    struct Writer {
        std::string extension, program;
        int largest;
        bool past;  // the format can be larger
    };
    const Writer writers[] = {{"png", PNMTOPNG_PROGRAM, 65535, true},
                              {"jpg", CJPEG_PROGRAM, 65500, false},
                              {"gif", PPMTOGIF_PROGRAM, 65535, false},
                              {"bmp", PPMTOBMP_PROGRAM, 65535, true}};
    for (const Writer& writer : writers) {
        for (const int side : {writer.largest, writer.largest + 1}) {
            if (side > writer.largest && !writer.past) continue;
            for (const auto& [width, height] : {std::pair{side, 2}, {2, side}}) {
                const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
                Bytes ppm(header.begin(), header.end());
                for (int i = 0; i < width * height; ++i) ppm.insert(ppm.end(), {255, static_cast<std::uint8_t>(i % 2 * 255), 0});
                WriteFile(dir / "picture.ppm", ppm);
                const std::string name = std::to_string(width) + "x" + std::to_string(height) + "." + writer.extension;
                SCOPED_TRACE(name);
                RunOptions options;
                options.directory = dir.path();
                const RunResult written = RunProgramHere(
                    writer.program, writer.program == CJPEG_PROGRAM ? Strings{"picture.ppm"} : Strings{"-quiet", "picture.ppm"},
                    options);
                ASSERT_EQ(written.exitStatus, 0);
                WriteFile(dir / name, Bytes(written.output.begin(), written.output.end()));
                EXPECT_EQ(Fit({"-o", "out.256", name}).output,
                          Line(side == writer.largest ? name + " -> out.256" : "Error: Picture too large"));
            }
        }
    }
}

// Pseudo-random noise of width x height as a PPM, which no coder
// compresses much.
Bytes NoisePpm(int width, int height) {
    const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    Bytes ppm(header.begin(), header.end());
    std::uint32_t state = 12345;
    for (int i = 0; i < 3 * width * height; ++i) {
        state = state * 1664525u + 1013904223u;
        ppm.push_back(static_cast<std::uint8_t>(state >> 24));
    }
    return ppm;
}

// A PNG of noise of 700 x 500 (a file of 1.4 MB): a text chunk of 300000
// bytes, then the image data in IDAT chunks of 99991 bytes, so that
// chunks, and their CRCs, lie across the pieces the file is read in.
Bytes NoisePng() {
    const Bytes ppm = NoisePpm(700, 500);
    const Bytes data = PngImageData(Bytes(ppm.end() - 3 * 700 * 500, ppm.end()), 3 * 700);
    std::vector<PngChunk> chunks = {{"IHDR", PngHeader(700, 500, 2)}, {"tEXt", Bytes(300000, 'a')}};
    for (std::size_t at = 0; at < data.size(); at += 99991)
        chunks.push_back({"IDAT", Bytes(data.begin() + static_cast<std::ptrdiff_t>(at),
                                        data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), at + 99991)))});
    chunks.push_back({"IEND", {}});
    return PngFile(chunks);
}

// A file larger than a piece (256 KiB) is read in pieces, by the check of
// its structure and then by the decoder; from a pipe it is read whole.
// Both give the same screen, or the same refusal, wherever in the file
// the damage lies.
TEST_F(Pixfit, ReadsAFileInPiecesAsItReadsOneWhole) {
    WriteFile(dir / "noise.ppm", NoisePpm(1000, 800));
    Make(CJPEG_PROGRAM, {"-quality", "100", "-restart", "1", "-outfile", "noise.jpg", "noise.ppm"});
    Make(CJPEG_PROGRAM, {"-quality", "100", "-progressive", "-outfile", "progressive.jpg", "noise.ppm"});
    const Bytes png = NoisePng(), jpeg = ReadFile(dir / "noise.jpg");
    Bytes crc = png;
    crc[crc.size() - 20] ^= 1;  // in the last IDAT chunk's data
    Bytes text = png;
    text[200000] ^= 1;  // in the text chunk, across the first piece's end
    struct Case {
        std::string name;
        Bytes bytes;
        bool taken;
    };
    const Case cases[] = {
        {"noise.png", png, true},
        {"noise.jpg", jpeg, true},
        {"progressive.jpg", ReadFile(dir / "progressive.jpg"), true},
        {"crc.png", crc, false},
        {"text.png", text, false},
        {"cut.png", Bytes(png.begin(), png.end() - 100000), false},
        {"cut.jpg", Bytes(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() * 3 / 4)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.bytes.size(), std::size_t{3} << 18);
        WriteFile(dir / c.name, c.bytes);
        const RunResult pieces = Fit({"-o", "pieces.256", c.name});
        RunOptions piped;
        piped.standardInput = c.bytes;
        const RunResult whole = Fit({"-o", "whole.256", "-"}, piped);
        EXPECT_EQ(pieces.output, Line(c.taken ? c.name + " -> pieces.256" : "Error: Corrupt or truncated picture"));
        EXPECT_EQ(whole.output, Line(c.taken ? "- -> whole.256" : "Error: Corrupt or truncated picture"));
        if (c.taken) {
            EXPECT_EQ(ReadFile(dir / "pieces.256"), ReadFile(dir / "whole.256"));
        }
        fs::remove(dir / "pieces.256");
        fs::remove(dir / "whole.256");
    }
}

// A photo taken with the phone on its side: the EXIF block says how to
// turn it. Each of the eight orientations, in either byte order, gives the
// screen of the picture as ImageMagick shows it after -auto-orient; the
// stored picture is turned the other way, so that the one shown is the
// test picture, 320 x 200.
TEST_F(Pixfit, TurnsAJpegAsItsExifOrientationSays) {
    WriteFile(dir / "test.ppm", TestPicturePpm());
    const Strings stored[] = {{},           {"-flop"},      {"-rotate", "180"}, {"-flip"},
                              {"-transpose"}, {"-rotate", "270"}, {"-transverse"}, {"-rotate", "90"}};
    for (std::uint16_t orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        Strings arguments = {"test.ppm"};
        arguments.insert(arguments.end(), stored[orientation - 1].begin(), stored[orientation - 1].end());
        arguments.insert(arguments.end(), {"-quality", "95", "JPEG:stored.jpg"});
        Convert(arguments);
        WriteFile(dir / "tagged.jpg", WithSegment(ReadFile(dir / "stored.jpg"), ExifSegment(orientation % 2 == 0, orientation)));
        const Bytes shown = Pixels("tagged.jpg", {"-auto-orient", "+repage"});
        ASSERT_EQ(shown.size(), 3u * 320 * 200);
        const Bytes screen = ScreenOf("tagged.jpg");
        ASSERT_EQ(screen.size(), 64768u);
        EXPECT_GE(ShownPsnr(screen, shown), 30);
    }
}

// A photo at least twice the fitted size is decoded at 1/2, 1/4 or 1/8 of
// it. Mapped onto the palette of the whole picture's screen (djpeg's
// pixels, as a bitmap), its screen is within 40 dB of that one as the game
// shows it, but not the same, which would say it was decoded whole. Turned
// by its EXIF block, the picture as shown is what is fitted and reduced.
TEST_F(Pixfit, DecodesALargeJpegAtTheScaleItNeeds) {
    Convert({"-seed", "3", "-size", "2560x1920", "plasma:red-blue", "-depth", "8", "PPM:quarter.ppm"});
    Convert({"quarter.ppm", "-crop", "1280x960+0+0", "+repage", "PPM:half.ppm"});
    Convert({"quarter.ppm", "(", "+clone", "-flop", ")", "+append", "(", "+clone", "-flip", ")", "-append", "PPM:eighth.ppm"});
    Convert({"quarter.ppm", "-crop", "2560x1440+0+0", "+repage", "PPM:wide.ppm"});
    Convert({"half.ppm", "-rotate", "270", "PPM:stored.ppm"});
    struct Case {
        std::string name;
        std::string fit;
        Strings turned;  // how the whole picture is shown
    };
    const Case cases[] = {
        {"half", "cover", {}},  {"quarter", "cover", {}},   {"eighth", "cover", {}},  // 1/2, 1/4, 1/8
        {"wide", "cover", {}},  {"wide", "contain", {}},    {"wide", "stretch", {}},  // 1/2, 1/4, 1/2
        {"stored", "cover", {"-rotate", "90"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + c.fit);
        Make(CJPEG_PROGRAM, {"-quality", "90", "-outfile", c.name + ".jpg", c.name + ".ppm"});
        std::string jpeg = c.name + ".jpg";
        if (!c.turned.empty()) {
            WriteFile(dir / "tagged.jpg", WithSegment(ReadFile(dir / jpeg), ExifSegment(false, 6)));
            jpeg = "tagged.jpg";
        }
        Make(DJPEG_PROGRAM, {"-outfile", "whole.ppm", c.name + ".jpg"});
        Strings whole = {"whole.ppm"};
        whole.insert(whole.end(), c.turned.begin(), c.turned.end());
        whole.push_back("BMP3:whole.bmp");
        Convert(whole);
        ASSERT_EQ(Fit({"--fit=" + c.fit, "whole.bmp"}).exitStatus, 0);
        const RunResult run = Fit({"--fit=" + c.fit, "--palette=whole.256", "-o", "reduced.256", jpeg});
        ASSERT_EQ(run.exitStatus, 0) << run.output;
        const Bytes full = ReadFile(dir / "whole.256"), reduced = ReadFile(dir / "reduced.256");
        ASSERT_EQ(reduced.size(), 64768u);
        EXPECT_NE(reduced, full);
        EXPECT_GE(ShownPsnrOfScreens(reduced, full), 40);
    }
}

// A picture of width x height as a PPM: a pattern of many colours, the
// bytes of rows from `changedFrom` on one more, and each byte made a
// multiple of 4 where `gameColours` (the game's own colours, as pixdump
// writes them).
Bytes PatternPpm(int width, int height, bool gameColours, int changedFrom = -1) {
    const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    Bytes ppm(header.begin(), header.end());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                int value = (x * (3 + c) + y * (5 - c) + (x * y >> (4 + c))) & 0xFF;
                if (gameColours) value &= 0xFC;
                if (changedFrom >= 0 && y >= changedFrom) value |= 1;
                ppm.push_back(static_cast<std::uint8_t>(value));
            }
    return ppm;
}

// A PNG that is not interlaced is fitted row by row as it is decoded: its
// screen is byte for byte that of the same pixels decoded whole, from an
// interlaced PNG and a bitmap, for every fit, shrunk or grown, where the
// last screen row's band ends partway into the picture's last row, and
// for a picture of the game's own colours, one whose last row (cropped
// off by the fit) is not, dithered and onto a palette given.
TEST_F(Pixfit, StreamsAPngToTheScreenThatTheWholePictureGives) {
    struct Case {
        int width, height;
        bool gameColours;
        int changedFrom;
        Strings options;
        std::string alpha;  // where not empty, the ImageMagick options of an alpha channel
    };
    const Case cases[] = {
        {1000, 701, false, -1, {}, ""},
        {1000, 701, false, -1, {"--fit=contain"}, ""},
        {1001, 401, false, -1, {"--fit=stretch"}, ""},
        {123, 77, false, -1, {}, ""},
        {4000, 3, false, -1, {"--fit=contain"}, ""},
        {640, 480, true, -1, {}, ""},
        {640, 961, true, 960, {}, ""},
        {640, 480, true, -1, {"--dither=floyd-steinberg"}, ""},
        {999, 700, false, -1, {"--dither=floyd-steinberg"}, ""},
        {999, 700, false, -1, {"--palette=given.256"}, ""},
        {999, 700, false, -1, {"--background=#3080c0"}, "-alpha set -channel A -fx (i+j)%256/255 +channel"},
    };
    WriteFile(dir / "test.ppm", TestPicturePpm());
    Convert({"test.ppm", "PNG24:given.png"});
    ASSERT_EQ(Fit({"-o", "given.256", "given.png"}).exitStatus, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) +
                     (c.options.empty() ? "" : " " + c.options[0]) + (c.alpha.empty() ? "" : ", alpha"));
        WriteFile(dir / "pattern.ppm", PatternPpm(c.width, c.height, c.gameColours, c.changedFrom));
        Strings alpha;
        for (std::size_t at = 0, next; at < c.alpha.size(); at = next + 1) {
            next = std::min(c.alpha.find(' ', at), c.alpha.size());
            alpha.push_back(c.alpha.substr(at, next - at));
        }
        const auto write = [&](const Strings& how, const std::string& name) {
            Strings arguments = {"pattern.ppm"};
            arguments.insert(arguments.end(), alpha.begin(), alpha.end());
            arguments.insert(arguments.end(), how.begin(), how.end());
            arguments.push_back(name);
            Convert(arguments);
        };
        write({}, c.alpha.empty() ? "PNG24:rows.png" : "PNG32:rows.png");
        write({"-interlace", "PNG"}, c.alpha.empty() ? "PNG24:whole.png" : "PNG32:whole.png");
        write({}, c.alpha.empty() ? "BMP3:whole.bmp" : "BMP:whole.bmp");
        Bytes screens[3];
        const char* names[] = {"rows.png", "whole.png", "whole.bmp"};
        for (int i = 0; i < 3; ++i) {
            Strings arguments = c.options;
            arguments.insert(arguments.end(), {"-o", "screen.256", names[i]});
            const RunResult run = Fit(arguments);
            ASSERT_EQ(run.exitStatus, 0) << names[i] << ": " << run.output;
            screens[i] = ReadFile(dir / "screen.256");
        }
        EXPECT_EQ(screens[0], screens[1]);
        if (c.alpha.empty()) {
            EXPECT_EQ(screens[0], screens[2]);
        }
    }
}

// A JPEG not turned by its EXIF block is fitted row by row too, at the
// scale it needs: its screen is byte for byte that of djpeg's pixels at
// that scale, as a bitmap (grey for a grey JPEG), decoded whole.
TEST_F(Pixfit, StreamsAJpegToTheScreenOfItsPixelsAtItsScale) {
    Convert({"-seed", "4", "-size", "2560x1920", "plasma:yellow-navy", "-depth", "8", "PPM:photo.ppm"});
    Convert({"photo.ppm", "-crop", "1000x701+0+0", "+repage", "PPM:small.ppm"});
    Convert({"photo.ppm", "-crop", "2560x1440+0+0", "+repage", "PPM:wide.ppm"});
    struct Case {
        std::string picture;
        Strings coding;  // cjpeg's
        std::string fit;
        std::string scale;  // djpeg's
    };
    const Case cases[] = {
        {"small", {}, "cover", "1/1"},
        {"photo", {}, "cover", "1/4"},
        {"wide", {}, "contain", "1/4"},
        {"wide", {"-grayscale"}, "stretch", "1/2"},
        {"photo", {"-progressive"}, "cover", "1/4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture + " " + c.fit + (c.coding.empty() ? "" : " " + c.coding[0]));
        Strings coding = c.coding;
        coding.insert(coding.end(), {"-quality", "90", "-outfile", "rows.jpg", c.picture + ".ppm"});
        Make(CJPEG_PROGRAM, coding);
        Make(DJPEG_PROGRAM, {"-scale", c.scale, "-bmp", "-outfile", "whole.bmp", "rows.jpg"});
        ASSERT_EQ(Fit({"--fit=" + c.fit, "-o", "rows.256", "rows.jpg"}).exitStatus, 0);
        ASSERT_EQ(Fit({"--fit=" + c.fit, "-o", "whole.256", "whole.bmp"}).exitStatus, 0);
        EXPECT_EQ(ReadFile(dir / "rows.256"), ReadFile(dir / "whole.256"));
    }
}

// The first frame's own colour table, not the global one, which here has
// its entries in the other order.
TEST_F(Pixfit, TakesAFramesOwnColourTable) {
    WriteFile(dir / "test.ppm", TestPicturePpm());
    Convert({"test.ppm", "GIF:global.gif"});
    const Bytes gif = ReadFile(dir / "global.gif");
    ASSERT_NE(gif[10] & 0x80, 0);
    WriteFile(dir / "local.gif", WithLocalColourTable(gif));
    const Bytes screen = ScreenOf("global.gif");
    ASSERT_EQ(screen.size(), 64768u);
    EXPECT_EQ(ScreenOf("local.gif"), screen);
}

// Where the formats leave room, pixfit takes what Pillow and ImageMagick
// both take, and gives it the screen of the same picture in a plain form.
TEST_F(Pixfit, TakesWhatItsPeersTake) {
    WriteFile(dir / "test.ppm", TestPicturePpm());
    Convert({"test.ppm", "GIF:plain.gif"});
    Convert({"test.ppm", "-colors", "256", "-type", "Palette", "BMP3:plain8.bmp"});
    Convert({"test.ppm", "BMP3:plain24.bmp"});
    const Bytes gif = ReadFile(dir / "plain.gif");
    ASSERT_EQ(gif.back(), 0x3B);
    Bytes after = gif;
    after.insert(after.end(), {'m', 'o', 'r', 'e'});
    // OS/2 2.x: the 40-byte header grown to 64 bytes.
    Bytes os2 = ReadFile(dir / "plain8.bmp");
    os2.insert(os2.begin() + 54, 24, 0);
    Put32(os2, 14, 64);
    Put32(os2, 10, os2[10] + 256u * os2[11] + 24);
    // 32 bits, with bit fields that are all zero: those of 8-8-8.
    const Bytes plain24 = ReadFile(dir / "plain24.bmp");
    BitmapFields zeroMasks;
    zeroMasks.width = 320;
    zeroMasks.height = 200;
    zeroMasks.bits = 32;
    zeroMasks.compression = 3;
    zeroMasks.masks = {0, 0, 0};
    for (std::size_t i = 0; i < 320 * 200; ++i) {
        zeroMasks.pixels.insert(zeroMasks.pixels.end(), plain24.begin() + 54 + static_cast<std::ptrdiff_t>(3 * i),
                                plain24.begin() + 54 + static_cast<std::ptrdiff_t>(3 * i + 3));
        zeroMasks.pixels.push_back(0);
    }
    // RLE8 with its rows top first, beside the same codes bottom first.
    BitmapFields rle;
    rle.width = 4;
    rle.height = 2;
    rle.bits = 8;
    rle.compression = 1;
    rle.colours = {0x000000, 0xFF8000, 0x0080FF};
    rle.pixels = {4, 1, 0, 0, 4, 2, 0, 1};
    BitmapFields topDown = rle;
    topDown.height = -2;
    topDown.pixels = {4, 2, 0, 0, 4, 1, 0, 1};
    WriteFile(dir / "after.gif", after);
    WriteFile(dir / "notrailer.gif", Bytes(gif.begin(), gif.end() - 1));
    WriteFile(dir / "os2.bmp", os2);
    WriteFile(dir / "zeromasks.bmp", MakeBitmap(zeroMasks));
    WriteFile(dir / "bottomup.bmp", MakeBitmap(rle));
    WriteFile(dir / "topdown.bmp", MakeBitmap(topDown));
    const std::pair<std::string, std::string> sameAs[] = {
        {"after.gif", "plain.gif"},   {"notrailer.gif", "plain.gif"}, {"os2.bmp", "plain8.bmp"},
        {"zeromasks.bmp", "plain24.bmp"}, {"topdown.bmp", "bottomup.bmp"},
    };
    for (const auto& [taken, plain] : sameAs) {
        SCOPED_TRACE(taken);
        const Bytes screen = ScreenOf(plain);
        ASSERT_EQ(screen.size(), 64768u);
        EXPECT_EQ(ScreenOf(taken), screen);
    }
}

TEST_F(Pixfit, TransparentPixelsAreLaidOverBlack) {
    Convert({"-size", "320x200", "xc:none", "-fill", "#ff000080", "-draw", "rectangle 0,0 159,199", "PNG32:half.png"});
    ASSERT_EQ(Fit({"half.png"}).exitStatus, 0);
    const Bytes screen = ReadFile(dir / "half.256");
    const auto shown = [&](std::size_t x, std::size_t c) { return screen[64000 + 3 * screen[x] + c]; };
    EXPECT_EQ(shown(300, 0), 0);  // transparent: black
    EXPECT_EQ(shown(300, 1), 0);
    EXPECT_EQ(shown(10, 0), 32);  // red at half its strength
    EXPECT_EQ(shown(10, 1), 0);
}

// --background: the colour a PNG's or a bitmap's alpha and a GIF's
// transparent entry let show, as 6-bit levels: half-transparent red is
// half red, half the background.
TEST_F(Pixfit, TransparentPixelsAreLaidOverTheBackgroundGiven) {
    for (const std::string kind : {"PNG32:half.png", "BMP:half.bmp"})
        Convert({"-size", "320x200", "xc:none", "-fill", "#ff000080", "-draw", "rectangle 0,0 159,199", "-alpha", "on",
                 kind});
    Convert({"-size", "320x200", "xc:none", "-fill", "red", "-draw", "rectangle 0,0 159,199", "GIF:half.gif"});
    using Levels = std::vector<int>;
    struct Case {
        std::string option;
        Levels background, halfRed;  // a level of -1: either of the two nearest
    };
    const Case cases[] = {
        {"", {0, 0, 0}, {32, 0, 0}},
        {"--background=black", {0, 0, 0}, {32, 0, 0}},
        {"--background=white", {63, 63, 63}, {63, -1, -1}},
        {"--background=#0000fF", {0, 0, 63}, {32, 0, -1}},
        {"--background=#408000", {16, 32, 0}, {40, 16, 0}},
    };
    for (const Case& c : cases)
        for (const std::string picture : {"half.png", "half.bmp", "half.gif"}) {
            SCOPED_TRACE(c.option + " " + picture);
            Strings args = {"-o", "out.256", picture};
            if (!c.option.empty()) args.insert(args.begin(), c.option);
            ASSERT_EQ(Fit(args).exitStatus, 0);
            const Bytes screen = ReadFile(dir / "out.256");
            const auto shown = [&](std::size_t x) {
                const std::uint8_t* rgb = &screen[64000 + 3 * screen[x]];
                return Levels{rgb[0], rgb[1], rgb[2]};
            };
            EXPECT_EQ(shown(300), c.background);
            const Levels half = picture == "half.gif" ? Levels{63, 0, 0} : c.halfRed;
            const Levels got = shown(10);
            for (std::size_t i = 0; i < 3; ++i) {
                if (half[i] >= 0) EXPECT_EQ(got[i], half[i]) << i;
                else EXPECT_TRUE(got[i] == 31 || got[i] == 32) << i << ": " << got[i];
            }
        }
    const RunResult wrong = Fit({"--background=#12345", "half.png"});
    EXPECT_EQ(wrong.output, Line("Error: --background takes white, black or #rrggbb"));
    EXPECT_EQ(wrong.exitStatus, 1);
    EXPECT_EQ(Fit({"--background=#12345g", "half.png"}).output, wrong.output);
    EXPECT_EQ(Fit({"--background=grey", "half.png"}).output, wrong.output);
    EXPECT_FALSE(fs::exists(dir / "half.256"));
}

// The first frame of an animation, and a picture of screen pixels at twice
// the size, which is the screen's own picture in 2 x 2 blocks.
TEST_F(Pixfit, TakesTheFirstFrameAndAScreenAtTwiceTheSize) {
    WriteFile(dir / "test.ppm", TestPicturePpm());
    Convert({"test.ppm", "PNG24:screen.png"});
    Convert({"test.ppm", "-scale", "200%", "PNG24:double.png"});
    Convert({"test.ppm", "(", "-size", "320x200", "xc:white", ")", "-colors", "256", "GIF:frames.gif"});
    ASSERT_EQ(Fit({"screen.png"}).exitStatus, 0);
    ASSERT_EQ(Fit({"double.png"}).exitStatus, 0);
    EXPECT_EQ(ReadFile(dir / "double.256"), ReadFile(dir / "screen.256"));

    ASSERT_EQ(Fit({"frames.gif"}).exitStatus, 0);
    EXPECT_GE(ShownPsnr(ReadFile(dir / "frames.256"), Pixels("frames.gif[0]")), 28);
}

TEST_F(Pixfit, RefusesBadPicturesWithNothingWritten) {
    WriteFile(dir / "test.ppm", TestPicturePpm());
    Convert({"test.ppm", "PNG24:good.png"});
    Convert({"test.ppm", "JPEG:good.jpg"});
    Convert({"test.ppm", "GIF:good.gif"});
    Convert({"test.ppm", "BMP3:good.bmp"});
    const auto cut = [&](const std::string& from, std::size_t keep) {
        Bytes bytes = ReadFile(dir / from);
        bytes.resize(keep == 0 ? bytes.size() / 2 : keep);
        return bytes;
    };
    // A PNG that claims 100000 x 100000 pixels, refused by that claim
    // before anything else is read of it.
    Bytes huge = ReadFile(dir / "good.png");
    Put32(huge, 16, 0xA0860100);  // big-endian 100000
    Put32(huge, 20, 0xA0860100);
    // IHDR's CRC wrong, by one bit.
    Bytes crc = ReadFile(dir / "good.png");
    crc[32] ^= 1;
    // The last marker and chunk left out: JPEG's EOI, PNG's IEND.
    const auto withoutEnd = [&](const std::string& from, std::size_t end) {
        Bytes bytes = ReadFile(dir / from);
        bytes.resize(bytes.size() - end);
        return bytes;
    };
    // An RLE8 run as they are that doesn't fit its row: 6 pixels in a row of 4.
    BitmapFields pastRow;
    pastRow.width = 4;
    pastRow.bits = 8;
    pastRow.compression = 1;
    pastRow.colours = {0x000000, 0xFFFFFF};
    pastRow.pixels = {0, 6, 1, 0, 1, 0, 1, 0, 0, 1};
    struct Case {
        std::string name;
        Bytes bytes;
        std::string line;
    };
    const Case cases[] = {
        {"empty.png", {}, "Error: Not a PNG, JPEG, GIF or BMP picture"},
        {"screen.256", MakeScreenFile(72), "Error: Not a PNG, JPEG, GIF or BMP picture"},
        {"notes.txt", {'h', 'i', '\n'}, "Error: Not a PNG, JPEG, GIF or BMP picture"},
        {"cut.png", cut("good.png", 0), "Error: Corrupt or truncated picture"},
        {"cut.jpg", cut("good.jpg", 0), "Error: Corrupt or truncated picture"},
        {"cut.gif", cut("good.gif", 0), "Error: Corrupt or truncated picture"},
        {"cut.bmp", cut("good.bmp", 0), "Error: Corrupt or truncated picture"},
        {"header.png", cut("good.png", 20), "Error: Corrupt or truncated picture"},
        {"huge.png", huge, "Error: Picture too large"},
        {"crc.png", crc, "Error: Corrupt or truncated picture"},
        {"noend.png", withoutEnd("good.png", 12), "Error: Corrupt or truncated picture"},
        {"noend.jpg", withoutEnd("good.jpg", 2), "Error: Corrupt or truncated picture"},
        {"pastrow.bmp", MakeBitmap(pastRow), "Error: Corrupt or truncated picture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir here;
        WriteFile(here / c.name, c.bytes);
        RunOptions options;
        options.directory = here.path();
        const RunResult run = RunProgram(kProgram, {c.name}, options);
        EXPECT_EQ(run.output, Line(c.line));
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(here.Entries(), Strings{c.name});
    }
    fs::create_directory(dir / "folder.png");
    EXPECT_EQ(Fit({"folder.png"}).output, Line("Error: File not found"));
    EXPECT_EQ(Fit({"missing.png"}).output, Line("Error: File not found"));
}

}  // namespace
}  // namespace pix::test
