// pixdump run as a user runs it: what it makes of a screen file of any
// length, and the requests it moves the files in. What all three programs
// share is in frame_test.cpp and fault_matrix_test.cpp.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli.h"
#include "images.h"
#include "trace.h"

namespace pix::test {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

const std::string kProgram = PIXDUMP_PROGRAM;

class Pixdump : public ::testing::Test {
protected:
    RunResult Dump(const Strings& args, RunOptions options = {}) {
        // Overwrites whatever directory the caller set, so relative names in a test always resolve
        // inside this test's own directory.
        options.directory = dir.path();
        return RunProgram(kProgram, args, options);
    }
    TempDir dir;
};

TEST_F(Pixdump, ConvertsAScreenFileByteForByte) {
    const Bytes screen = MakeScreenFile(2);  // palette values above 63 too
    WriteFile(dir / "title.256", screen);
    const RunResult run = Dump({"title.256"});
    EXPECT_EQ(run.output, Line("title.256 -> title.bmp"));
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(ReadFile(dir / "title.bmp"), ExpectedBitmap(screen));
    EXPECT_EQ(ReadFile(dir / "title.256"), screen);
}

TEST_F(Pixdump, TakesAnInputOfAnyLength) {
    const Bytes full = MakeScreenFile(3);
    Bytes longer = full;
    // Adds bytes after the palette, which a conversion has to cope with just as it does with a
    // short file.
    longer.resize(70000, 0x5A);
    // The lengths sit around the layout's edges: 64000 is all the pixels and no palette, 64001 has
    // one palette byte, 64767 lacks the last one and 64768 is a full screen. Every length must
    // convert with status 0, even an empty file.
    for (const std::size_t length : {0, 1, 31999, 64000, 64001, 64767, 64768, 70000}) {
        const Bytes input = length <= full.size() ? Bytes(full.begin(), full.begin() + length)
                                                  : longer;
        WriteFile(dir / "in.256", input);
        const RunResult run = Dump({"in.256"});
        EXPECT_EQ(run.exitStatus, 0) << length;
        EXPECT_EQ(run.output, Line("in.256 -> in.bmp")) << length;
        EXPECT_EQ(ReadFile(dir / "in.bmp"), ExpectedBitmap(input)) << length;
    }
}

TEST_F(Pixdump, MovesEachFileInTwoRequests) {
    SKIP_UNDER_WINE();
    WriteFile(dir / "title.256", MakeScreenFile(12));
    RunOptions options;
    options.directory = dir.path();
    EXPECT_EQ(FileRequests(kProgram, {"title.256"}, options),
              (Strings{"read title.256 64000 64000", "read title.256 768 768", "write title.bmp 1078 1078",
                       "write title.bmp 64000 64000", "rename title.bmp", "write stdout 23 23"}));
    // Replacing the output made just now: its data on the disk first.
    EXPECT_EQ(FileRequests(kProgram, {"title.256"}, options),
              (Strings{"read title.256 64000 64000", "read title.256 768 768", "write title.bmp 1078 1078",
                       "write title.bmp 64000 64000", "sync title.bmp", "rename title.bmp", "write stdout 23 23"}));
}

}  // namespace
}  // namespace pix::test
