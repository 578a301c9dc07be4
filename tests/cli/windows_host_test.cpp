// The Windows host as its users meet it, under Wine: patterns in pixfit's
// arguments, and no wait for a key in a terminal's console; and, through a
// double of the system calls (tests/windows/system_double.cpp), what Wine
// never does: ReplaceFileW's failures, another program's brief handle on
// a file, an interrupt while the new file is written, and a console window
// of the program's own.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli.h"
#include "images.h"
#include "programs.h"

namespace pix::test {
namespace {

namespace fs = std::filesystem;

// The lines of a text.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// The waits the double was asked for, in order.
std::vector<std::string> Waits(const RunResult& run) {
    std::vector<std::string> waits;
    for (const std::string& line : Lines(run.errors))
        if (line.starts_with("Sleep ")) waits.push_back(line.substr(6));
    return waits;
}

int Calls(const RunResult& run, const std::string& call) {
    int count = 0;
    for (const std::string& line : Lines(run.errors)) count += line == call;
    return count;
}

const std::vector<std::string> kAllWaits = {"10", "20", "40", "80", "160", "320", "640"};

// pixdump with the double, converting title.256 where an old title.bmp
// stands.
class WindowsHost : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(dir / "title.256", screen);
        WriteFile(dir / "title.bmp", oldOutput);
    }
    RunResult Double(const std::string& system) {
        RunOptions options;
        options.directory = dir.path();
        options.environment = {"PIXTEST_SYSTEM=" + system};
        return RunProgram(PIXDUMP_SYSTEM_DOUBLE_PROGRAM, {"title.256"}, options);
    }
    void ExpectConverted(const RunResult& run) {
        EXPECT_EQ(run.output, Line("title.256 -> title.bmp"));
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(ReadFile(dir / "title.bmp"), ExpectedBitmap(screen));
        EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"title.256", "title.bmp"}));
    }
    void ExpectOldOutput() {
        EXPECT_EQ(ReadFile(dir / "title.bmp"), oldOutput);
        EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"title.256", "title.bmp"}));
    }
    TempDir dir;
    const Bytes screen = MakeScreenFile(80, 63);
    const Bytes oldOutput = {1, 2, 3};
};

// The new file is written for its user alone and reaches the disk before
// ReplaceFileW puts it in the old one's place; a new output has the
// directory's access from the start, and nothing to flush first.
TEST_F(WindowsHost, TheNewFileIsPrivateAndOnTheDiskBeforeTheReplace) {
    RunResult run = Double("");
    ExpectConverted(run);
    EXPECT_EQ(Lines(run.errors), (std::vector<std::string>{"CreateFileW a new file, for its user alone", "FlushFileBuffers",
                                                           "ReplaceFileW title.bmp"}));
    fs::remove(dir / "title.bmp");
    run = Double("");
    ExpectConverted(run);
    EXPECT_EQ(Lines(run.errors), std::vector<std::string>{"CreateFileW a new file, for the directory's users"});
}

// Each of ReplaceFileW's refusals: met once, it is tried again after a
// moment; met every time, the output is written in place; and where that
// can't be done either, the old output stands as it was. Never is the
// output's name left empty, nor a file left beside it.
TEST_F(WindowsHost, EveryRefusalOfTheReplaceLeavesTheOldOutputOrTheNew) {
    for (const std::string code : {"1175", "1176", "1177", "32", "5"}) {  // with the old one moved aside, for 1177
        SCOPED_TRACE(code);
        WriteFile(dir / "title.bmp", oldOutput);
        RunResult run = Double("ReplaceFileW=" + code + "*1");
        ExpectConverted(run);
        EXPECT_EQ(Waits(run), std::vector<std::string>{"10"});

        WriteFile(dir / "title.bmp", oldOutput);
        run = Double("ReplaceFileW=" + code);
        ExpectConverted(run);
        EXPECT_EQ(Calls(run, "ReplaceFileW title.bmp"), 8);
        EXPECT_EQ(Waits(run), kAllWaits);

        WriteFile(dir / "title.bmp", oldOutput);
        run = Double("ReplaceFileW=" + code + ";CreateFileW:title.bmp=5+1");
        EXPECT_EQ(run.exitStatus, 13) << run.output;
        ExpectOldOutput();
    }
}

// Where the old output, moved aside by a ReplaceFileW that then gave up,
// can't be put back, the new one takes its name.
TEST_F(WindowsHost, AnOldOutputThatCantBePutBackGivesWayToTheNew) {
    const RunResult run = Double("ReplaceFileW=1177;MoveFileExW:*~=5");
    ExpectConverted(run);
    EXPECT_EQ(Calls(run, "ReplaceFileW title.bmp"), 1);
}

// Where neither can be renamed, the old output moved aside nor the new
// file, the old one is copied back, and the output is then written in
// place; where that can't be done either, the old output stands as it was.
TEST_F(WindowsHost, AnOldOutputThatNeitherFileCanReplaceIsCopiedBack) {
    RunResult run = Double("ReplaceFileW=1177;MoveFileExW=5");
    ExpectConverted(run);
    EXPECT_EQ(Calls(run, "ReplaceFileW title.bmp"), 8);
    WriteFile(dir / "title.bmp", oldOutput);
    run = Double("ReplaceFileW=1177;MoveFileExW=5;CreateFileW:title.bmp=5+1");
    EXPECT_EQ(run.exitStatus, 13) << run.output;
    ExpectOldOutput();
}

// Another program's handle on the input or the output, held for a moment
// or for good: waited for, growing waits of about 1.3 seconds in all.
TEST_F(WindowsHost, AFileAnotherProgramHoldsIsWaitedForAMoment) {
    ExpectConverted(Double("CreateFileW:title.256=32*3"));
    RunResult run = Double("CreateFileW:title.256=32*3");
    EXPECT_EQ(Waits(run), (std::vector<std::string>{"10", "20", "40"}));
    WriteFile(dir / "title.bmp", oldOutput);
    run = Double("CreateFileW:title.bmp=33*2");  // a lock violation
    ExpectConverted(run);
    EXPECT_EQ(Waits(run), (std::vector<std::string>{"10", "20"}));

    WriteFile(dir / "title.bmp", oldOutput);
    run = Double("CreateFileW:title.256=32");
    EXPECT_EQ(run.output, Line("Error: File not found"));
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(Waits(run), kAllWaits);
    ExpectOldOutput();
    for (const std::string code : {"32", "5"}) {  // access denied to a file that isn't read-only
        SCOPED_TRACE(code);
        run = Double("CreateFileW:title.bmp=" + code);
        EXPECT_EQ(run.output, Line("Error: Could not write file"));
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(Waits(run), kAllWaits);
        ExpectOldOutput();
    }
}

// A new output's new file, held for a moment as it is moved to the
// output's name (a scanner looks at a file once it is closed), is moved
// once it is let go; held for good, it is removed.
TEST_F(WindowsHost, ANewOutputHeldAsItIsMovedIntoPlaceIsWaitedFor) {
    fs::remove(dir / "title.bmp");
    RunResult run = Double("MoveFileExW:.pix*=32*2");
    ExpectConverted(run);
    EXPECT_EQ(Waits(run), (std::vector<std::string>{"10", "20"}));
    fs::remove(dir / "title.bmp");
    run = Double("MoveFileExW:.pix*=32");
    EXPECT_EQ(run.exitStatus, 13) << run.output;
    EXPECT_EQ(Waits(run), kAllWaits);
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"title.256"});
}

// A refusal that no handle causes is not waited for: a read-only output
// (as the double has it: under Wine run by root none is), a missing input,
// a directory.
TEST_F(WindowsHost, AReadOnlyOutputOrAMissingInputIsRefusedAtOnce) {
    RunResult run = Double("CreateFileW:title.bmp=5;GetFileAttributesW:title.bmp=read-only");
    EXPECT_EQ(run.output, Line("Error: Could not write file"));
    EXPECT_EQ(Waits(run), std::vector<std::string>{});
    ExpectOldOutput();
    fs::remove(dir / "title.256");
    run = Double("");
    EXPECT_EQ(run.output, Line("Error: File not found"));
    EXPECT_EQ(Waits(run), std::vector<std::string>{});
    fs::create_directory(dir / "title.256");
    run = Double("");
    EXPECT_EQ(run.output, Line("Error: File not found"));
    EXPECT_EQ(Waits(run), std::vector<std::string>{});
}

// A directory that refuses the new file: the output is written in place.
TEST_F(WindowsHost, ADirectoryThatRefusesTheNewFileHasTheOutputWrittenInPlace) {
    const RunResult run = Double("CreateFileW:.pix*=5");
    ExpectConverted(run);
    EXPECT_EQ(Calls(run, "ReplaceFileW title.bmp"), 0);
}

// Ctrl+C or Ctrl+Break while the new file is written: status 255, the old
// output as it was, and no new file left beside it.
TEST_F(WindowsHost, AnInterruptLeavesTheOldOutputAndNoNewFile) {
    for (const std::string event : {"ctrl-c", "ctrl-break"}) {
        SCOPED_TRACE(event);
        const RunResult run = Double("FlushFileBuffers=" + event);
        EXPECT_EQ(run.exitStatus, 255);
        EXPECT_EQ(run.output, "");
        ExpectOldOutput();
    }
}

// In a console window of its own, which closes as it ends, the run waits
// for a key (a key's release doesn't count); in one it shares, it doesn't.
TEST_F(WindowsHost, OnlyAConsoleWindowOfItsOwnWaitsForAKey) {
    RunResult run = Double("Console=own");
    EXPECT_EQ(run.output, Line("title.256 -> title.bmp") + Line("Press a key to close this window."));
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(Calls(run, "ReadConsoleInputW"), 2);

    run = Double("Console=shared");
    EXPECT_EQ(run.output, Line("title.256 -> title.bmp"));
    EXPECT_EQ(Calls(run, "ReadConsoleInputW"), 0);

    fs::remove(dir / "title.256");
    run = Double("Console=own");
    EXPECT_EQ(run.output, Line("Error: File not found") + Line("Press a key to close this window."));
    EXPECT_EQ(run.exitStatus, 1);
}

// Wine's console for a program run in a terminal has the program alone in
// it, though the shell shares the terminal: the run ends without a wait.
TEST(WindowsConsole, ARunInATerminalEndsWithoutAWait) {
    TempDir dir;
    WriteFile(dir / "title.256", MakeScreenFile(81, 63));
    RunOptions options;
    options.directory = dir.path();
    options.output = StandardOutput::Terminal;
    options.inputFromTerminal = true;
    const RunResult run = RunProgram(PIXDUMP_PROGRAM, {"title.256"}, options);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_NE(run.output.find("title.256 -> title.bmp"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Press a key"), std::string::npos) << run.output;
}

// pixfit expands * and ? itself, as Windows programs do: the files each
// pattern matches, by name without regard to case, with its directory;
// directories are no inputs; a pattern that matches nothing is a missing
// file. pixdump takes its one argument as it is.
TEST(WindowsArguments, PixfitExpandsPatternsAsWindowsProgramsDo) {
    TempDir dir;
    fs::create_directories(dir / "pics" / "folder.bmp");
    const Bytes picture = PictureBitmap(MakeScreenFile(82, 63));
    for (const std::string name : {"Zeta.bmp", "alpha.bmp", "Beta.bmp", "beta2.png"}) WriteFile(dir / "pics" / name, picture);
    RunOptions options;
    options.directory = dir.path();
    RunResult run = RunProgram(PIXFIT_PROGRAM, {"pics\\*.bmp", "pics/beta?.png", "none*.bmp"}, options);
    EXPECT_EQ(run.output, Line("alpha.bmp -> alpha.256") + Line("Beta.bmp -> Beta.256") + Line("Zeta.bmp -> Zeta.256") +
                              Line("beta2.png -> beta2.256") + Line("none*.bmp: Error: File not found"));
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(ReadFile(dir / "pics" / "alpha.256"), ReadFile(dir / "pics" / "Zeta.256"));

    // In that order too where the directory lists them otherwise.
    options.environment = {"PIXTEST_SYSTEM=FindFirstFileExW=reversed"};
    run = RunProgram(PIXFIT_SYSTEM_DOUBLE_PROGRAM, {"pics\\*.bmp"}, options);
    EXPECT_EQ(run.output, Line("alpha.bmp -> alpha.256") + Line("Beta.bmp -> Beta.256") + Line("Zeta.bmp -> Zeta.256"));
    EXPECT_TRUE(run.errors.starts_with("FindFirstFileExW, reversed\n")) << run.errors;
    options.environment.clear();

    WriteFile(dir / "title.256", MakeScreenFile(83, 63));
    run = RunProgram(PIXDUMP_PROGRAM, {"*.256"}, options);
    EXPECT_EQ(run.output, Line("Error: File not found"));
}

}  // namespace
}  // namespace pix::test
