// What is particular to the Windows programs, run under Wine: drive letters
// and backslashes, names that differ only in case, and outputs identical to
// those of the programs of this host.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "cli.h"
#include "images.h"

namespace pix::test {
namespace {

namespace fs = std::filesystem;

fs::path DriveC() {
    const char* prefix = std::getenv("WINEPREFIX");
    return fs::path(prefix == nullptr ? "" : prefix) / "drive_c";
}

class Windows : public ::testing::Test {
protected:
    RunResult Run(const std::string& program, const std::string& input) {
        RunOptions options;
        options.directory = dir.path();
        return RunProgram(program, {input}, options);
    }
    TempDir dir;
};

TEST_F(Windows, KeepsTheDriveAndDirectoryOfTheInput) {
    const fs::path swos = DriveC() / "GAMES" / "SWOS";
    fs::create_directories(swos);
    const Bytes screen = MakeScreenFile(60, 63);
    WriteFile(swos / "TITLE.BMP", ExpectedBitmap(screen));
    WriteFile(swos / "INTRO.256", screen);

    RunResult run = Run(PIXMAKE_PROGRAM, "C:\\GAMES\\SWOS\\TITLE.BMP");
    EXPECT_EQ(run.output, "TITLE.BMP -> TITLE.256\r\n");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(ReadFile(swos / "TITLE.256"), screen);

    run = Run(PIXDUMP_PROGRAM, "C:\\GAMES\\SWOS\\INTRO.256");
    EXPECT_EQ(run.output, "INTRO.256 -> INTRO.bmp\r\n");
    EXPECT_EQ(ReadFile(swos / "INTRO.bmp"), ExpectedBitmap(screen));
    fs::remove_all(DriveC() / "GAMES");
}

TEST_F(Windows, NamesThatDifferOnlyInCaseAreOneFile) {
    const Bytes screen = MakeScreenFile(61);
    WriteFile(dir / "title.BMP", screen);
    const RunResult run = Run(PIXDUMP_PROGRAM, "title.BMP");
    EXPECT_EQ(run.output, "Error: Could not write file\r\n");
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(ReadFile(dir / "title.BMP"), screen);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"title.BMP"});
}

TEST_F(Windows, ConvertsExactlyAsTheProgramsOfThisHost) {
    const Bytes screen = MakeScreenFile(62);
    fs::create_directories(dir / "windows");
    fs::create_directories(dir / "here");
    WriteFile(dir / "windows" / "title.256", screen);
    WriteFile(dir / "here" / "title.256", screen);
    ASSERT_EQ(Run(PIXDUMP_PROGRAM, "windows\\title.256").exitStatus, 0);
    RunOptions native;
    native.directory = dir / "here";
    ASSERT_EQ(RunProgramHere(NATIVE_PIXDUMP_PROGRAM, {"title.256"}, native).exitStatus, 0);
    EXPECT_EQ(ReadFile(dir / "windows" / "title.bmp"), ReadFile(dir / "here" / "title.bmp"));

    fs::rename(dir / "windows" / "title.256", dir / "windows" / "first.256");
    fs::rename(dir / "here" / "title.256", dir / "here" / "first.256");
    ASSERT_EQ(Run(PIXMAKE_PROGRAM, "windows/title.bmp").exitStatus, 0);
    ASSERT_EQ(RunProgramHere(NATIVE_PIXMAKE_PROGRAM, {"title.bmp"}, native).exitStatus, 0);
    EXPECT_EQ(ReadFile(dir / "windows" / "title.256"), ReadFile(dir / "here" / "title.256"));
}

}  // namespace
}  // namespace pix::test
