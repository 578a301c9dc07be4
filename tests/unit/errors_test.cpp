/*
 * Checks the text for each error code, then what ShowError prints and how it ends the process. The
 * printing tests send a child's standard output to a file or to a full device and look at the exit
 * status; the file is read back once the child has ended.
 */
#include "errors.h"

#include <cstdio>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cli.h"

namespace pix::test {
namespace {

TEST(ErrorMessage, GivesEachCodeItsMessage) {
    // Codes just outside 1 to 14 and around 255 must get the fallback text. 65535 would pass for
    // 255 if it were cut to eight bits.
    const std::pair<ErrorCode, std::string_view> cases[] = {
        {255, "Error: Unknown error"},
        {1, "Error: File not found"},
        {2, "Error: Invalid bitmap size"},
        {3, "Error: Not a bitmap file"},
        {4, "Error: Invalid height/width"},
        {5, "Error: BI_RLE compression not supported"},
        {6, "Error: Only 256 color bitmaps supported"},
        {7, "Error: No parameters on command line"},
        {8, "Error: Too many parameters"},
        {9, "Error: Could not write file"},
        {10, "Error: Not a valid PCX file"},
        {11, "Error: PCX palette corrupt"},
        {12, "Error: Not a valid font file"},
        {13, "Error: Not enough memory"},
        {14, "Error: Not a sprite file"},
        {0, "Unhandled error"},
        {15, "Unhandled error"},
        {254, "Unhandled error"},
        {256, "Unhandled error"},
        {65535, "Unhandled error"},
    };
    for (const auto& [code, message] : cases) EXPECT_EQ(ErrorMessage(code), message) << code;
}

// ShowError ends the process, so it runs in a child whose standard output
// goes to `target`.
void ShowErrorInto(const char* target, ErrorCode code) {
    // The path is used again for the next code, so O_TRUNC clears the line left by the run before.
    const int out = open(target, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    // Status 99 keeps a failed setup from looking like the status 1 that the tests expect.
    if (out < 0 || dup2(out, 1) < 0) _exit(99);
    ShowError(code);
}

TEST(ShowError, PrintsOneLineAndEndsWithStatusOne) {
    TempDir dir;
    const std::string path = (dir / "stdout").string();
    for (const ErrorCode code : {ErrorCode{1}, ErrorCode{9}, ErrorCode{0}}) {
        // The empty pattern accepts whatever the child writes to standard error.
        EXPECT_EXIT(ShowErrorInto(path.c_str(), code), ::testing::ExitedWithCode(1), "");
        const Bytes output = ReadFile(path);
        EXPECT_EQ(std::string(output.begin(), output.end()), std::string(ErrorMessage(code)) + "\n");
    }
}

TEST(ShowError, DoesNotCheckItsLine) {
    // Writes to /dev/full fail for lack of space, and the exit status must still be 1.
    EXPECT_EXIT(ShowErrorInto("/dev/full", 6), ::testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace pix::test
