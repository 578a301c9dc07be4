// Pictures through both programs, and through independent readers and
// writers of bitmaps (netpbm).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli.h"
#include "images.h"

namespace pix::test {
namespace {

namespace fs = std::filesystem;

// gtest builds a new fixture for each test, so no test sees another's files. Programs start inside
// `dir`, which is why tests can pass bare names such as title.256.
class RoundTrip : public ::testing::Test {
protected:
    RunResult Run(const std::string& program, const std::vector<std::string>& args) {
        RunOptions options;
        options.directory = dir.path();
        return RunProgram(program, args, options);
    }
    // netpbm, a program of this host whatever host the programs under test are for.
    RunResult RunTool(const std::string& program, const std::vector<std::string>& args) {
        RunOptions options;
        options.directory = dir.path();
        return RunProgramHere(program, args, options);
    }
    TempDir dir;
};

TEST_F(RoundTrip, AScreenWithSixBitColoursComesBackByteForByte) {
    const Bytes screen = MakeScreenFile(40, 63);
    WriteFile(dir / "title.256", screen);
    ASSERT_EQ(Run(PIXDUMP_PROGRAM, {"title.256"}).exitStatus, 0);
    // Moved aside so that the title.256 compared below has to be pixmake's output and can't be the
    // file written above.
    fs::rename(dir / "title.256", dir / "original.256");
    ASSERT_EQ(Run(PIXMAKE_PROGRAM, {"title.bmp"}).exitStatus, 0);
    EXPECT_EQ(ReadFile(dir / "title.256"), screen);
}

TEST_F(RoundTrip, ABitmapKeepsItsPixelsAndLosesTheLowColourBits) {
    for (const std::uint8_t used : {0, 1}) {  // biClrUsed 0 and 256 (0x100) both mean every entry
        Bytes bitmap = ExpectedBitmap(MakeScreenFile(41));
        // Fills the 256 palette entries of four bytes with values of every remainder modulo 4, the
        // fourth byte of each included. The first entry becomes 217, 254, 35, 72 and is expected
        // back as 216, 252, 32, 0: the screen file has room for three six-bit values a colour.
        for (std::size_t i = 54; i < 1078; ++i) bitmap[i] = static_cast<std::uint8_t>(i * 37 + 11);
        bitmap[46] = 0;
        bitmap[47] = used;
        WriteFile(dir / "title.bmp", bitmap);
        ASSERT_EQ(Run(PIXMAKE_PROGRAM, {"title.bmp"}).exitStatus, 0);
        fs::rename(dir / "title.bmp", dir / "original.bmp");
        ASSERT_EQ(Run(PIXDUMP_PROGRAM, {"title.256"}).exitStatus, 0);

        Bytes expected = bitmap;
        expected[47] = 1;  // pixdump always writes biClrUsed 256
        for (std::size_t i = 54; i < 1078; ++i)
            expected[i] = (i - 54) % 4 == 3 ? 0 : static_cast<std::uint8_t>(bitmap[i] - bitmap[i] % 4);
        EXPECT_EQ(ReadFile(dir / "title.bmp"), expected) << "biClrUsed " << used * 256;
    }
}

// The colour of every pixel of a P6 file.
std::vector<std::uint8_t> PpmPixels(const std::string& ppm) {
    // The header is matched exactly, so another size, another depth or a comment line in it fails
    // here.
    const std::string header = "P6\n320 200\n255\n";
    EXPECT_EQ(ppm.substr(0, header.size()), header);
    return std::vector<std::uint8_t>(ppm.begin() + static_cast<std::ptrdiff_t>(header.size()), ppm.end());
}

TEST_F(RoundTrip, PixdumpsBitmapsOpenInAnIndependentReader) {
    const Bytes screen = MakeScreenFile(42, 63);
    WriteFile(dir / "title.256", screen);
    ASSERT_EQ(Run(PIXDUMP_PROGRAM, {"title.256"}).exitStatus, 0);
    const RunResult ppm = RunTool(BMPTOPPM_PROGRAM, {"title.bmp"});
    ASSERT_EQ(ppm.exitStatus, 0);
    const std::vector<std::uint8_t> rgb = PpmPixels(ppm.output);
    ASSERT_EQ(rgb.size(), 3u * 64000);
    // A pixel is an index into the palette that follows the 64000 pixels: index 5 has its red at
    // 64000 + 15. The bitmap holds the six-bit value times 4, so 63 shows as 252.
    for (std::size_t i = 0; i < 64000; ++i)
        for (std::size_t c = 0; c < 3; ++c)
            ASSERT_EQ(rgb[3 * i + c], screen[64000 + 3 * screen[i] + c] * 4) << "pixel " << i;
}

TEST_F(RoundTrip, BitmapsFromAnIndependentWriterConvert) {
    std::string ppm = "P6\n320 200\n255\n";
    // Makes 4 reds, 16 greens and 3 blues, at most 192 colours, so they fit a palette of 256 and
    // the writer needn't merge any.
    for (std::size_t y = 0; y < 200; ++y)
        for (std::size_t x = 0; x < 320; ++x)
            ppm += {static_cast<char>(y / 50 * 80), static_cast<char>(x / 20 * 16), static_cast<char>((x + y) % 3 * 100)};
    WriteFile(dir / "picture.ppm", Bytes(ppm.begin(), ppm.end()));
    const RunResult bmp = RunTool(PPMTOBMP_PROGRAM, {"-bpp", "8", "picture.ppm"});
    ASSERT_EQ(bmp.exitStatus, 0);
    WriteFile(dir / "picture.bmp", Bytes(bmp.output.begin(), bmp.output.end()));
    const RunResult run = Run(PIXMAKE_PROGRAM, {"picture.bmp"});
    ASSERT_EQ(run.output, Line("picture.bmp -> picture.256"));

    const Bytes screen = ReadFile(dir / "picture.256");
    ASSERT_EQ(screen.size(), 64768u);
    const std::vector<std::uint8_t> rgb = PpmPixels(ppm);
    // The writer may order its palette as it likes, so colours are compared, not indices. Red 80
    // is stored as 20, blue 100 as 25.
    for (std::size_t i = 0; i < 64000; ++i)
        for (std::size_t c = 0; c < 3; ++c)
            ASSERT_EQ(screen[64000 + 3 * screen[i] + c], rgb[3 * i + c] / 4) << "pixel " << i;
}

}  // namespace
}  // namespace pix::test
