// pixdump run as a user runs it: what it prints, its exit status, and the
// files it leaves behind.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli.h"
#include "images.h"

namespace pix::test {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Runs the real program in a temporary directory, then compares its printed text, exit status and
// files with what the test expects. Most tests write an input with MakeScreenFile, run it through
// Dump and compare the result with ExpectedBitmap of the same bytes. The interrupt and request
// tests go through their own helpers, so they set the working directory themselves. Listing the
// whole directory after a run also shows up stray files that a check on one named file would miss.
const std::string kProgram = PIXDUMP_PROGRAM;
const std::string kUsage =
    Line("Simple program for converting SWOS .256 screens to bitmaps") +
    Line("Usage: pixdump swtitle.256") +
    Line("") +
    Line("Part of the pixmake and pixdump screen converters.") +
    Line("") +
    Line("Have fun! ;)");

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

TEST_F(Pixdump, WrongArgumentCountPrintsTheUsageBlockAndTouchesNothing) {
    WriteFile(dir / "title.256", MakeScreenFile(1));
    // The program takes exactly one argument, so none, two and three are tried. Two valid names
    // are refused as well, even though the file exists.
    for (const Strings& args : {Strings{}, Strings{"title.256", "title.256"}, Strings{"a", "b", "c"}}) {
        const RunResult run = Dump(args);
        EXPECT_EQ(run.output, kUsage);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(dir.Entries(), Strings{"title.256"});
    }
}

TEST_F(Pixdump, UsageBlockIsNotCheckedSoAFullDiskStillGivesOne) {
    RunOptions options;
    options.output = StandardOutput::DevFull;
    // The usage text cannot be written here, yet the status stays 1. An error line that cannot be
    // written ends with 28 instead, as ErrorLinesAreCheckedAndAFullDiskEndsFatally shows.
    EXPECT_EQ(Dump({}, options).exitStatus, 1);
}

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

struct PathCase {
    std::string input;   // the file made and the argument given
    std::string output;  // the file expected beside it
    std::string line;    // the completion line
};

TEST_F(Pixdump, NamesTheOutputAfterTheInput) {
    const std::string longDirectory = std::string(70, 'd') + "/";
    // The name splits at its first full stop, the part before it is cut to 8 bytes and the
    // extension to 4, its full stop included. Three-byte characters show the cut: 日本 takes 6 bytes
    // and a third character would make 9, so it is dropped whole. Sélecti is exactly 8 bytes
    // because é takes two. The cut applies to the printed name and the output, while the input is
    // still opened by its full name.
    const PathCase cases[] = {
        {"title.256", "title.bmp", Line("title.256 -> title.bmp")},
        {"TITLE.256", "TITLE.bmp", Line("TITLE.256 -> TITLE.bmp")},
        {"VERYLONGNAME.256", "VERYLONG.bmp", Line("VERYLONG.256 -> VERYLONG.bmp")},
        {"TITLE.256.BAK", "TITLE.bmp", Line("TITLE.256 -> TITLE.bmp")},
        {"PIC.BITMAP", "PIC.bmp", Line("PIC.BIT -> PIC.bmp")},
        {"SWTITLE", "SWTITLE.bmp", Line("SWTITLE -> SWTITLE.bmp")},
        {"NAME.", "NAME.bmp", Line("NAME. -> NAME.bmp")},
        {".256", ".bmp", Line(".256 -> .bmp")},
        {"pics.d/sub/SWTITLE.256", "pics.d/sub/SWTITLE.bmp", Line("SWTITLE.256 -> SWTITLE.bmp")},
        {longDirectory + "VERYLONGNAME.256", longDirectory + "VERYLONG.bmp",
         Line("VERYLONG.256 -> VERYLONG.bmp")},
        {"-h", "-h.bmp", Line("-h -> -h.bmp")},
        // Names in any script; a cut never splits a character.
        {"Жар.256", "Жар.bmp", Line("Жар.256 -> Жар.bmp")},
        {"日本語の画面.256", "日本.bmp", Line("日本.256 -> 日本.bmp")},
        {"Sélection.256", "Sélecti.bmp", Line("Sélecti.256 -> Sélecti.bmp")},
        {"PIC.ééé", "PIC.bmp", Line("PIC.é -> PIC.bmp")},
    };
    const Bytes screen = MakeScreenFile(4);
    for (const PathCase& c : cases) {
        // Windows drops a file name's trailing full stop.
        if (kUnderWine && c.input.back() == '.') continue;
        // Needed for the cases with a directory in their name; for a bare name the parent already
        // exists and the call does nothing.
        fs::create_directories((dir / c.input).parent_path());
        WriteFile(dir / c.input, screen);
        const RunResult run = Dump({c.input});
        EXPECT_EQ(run.output, c.line) << c.input;
        EXPECT_EQ(run.exitStatus, 0) << c.input;
        EXPECT_EQ(ReadFile(dir / c.output), ExpectedBitmap(screen)) << c.input;
        // Two cases share TITLE.bmp, so a file left from the first could make the second pass
        // without anything being written.
        fs::remove(dir / c.output);
    }
}

TEST_F(Pixdump, AbsolutePathsKeepTheirDirectory) {
    fs::create_directories(dir / "screens");
    WriteFile(dir / "screens" / "title.256", MakeScreenFile(5));
    const RunResult run = Dump({(dir / "screens" / "title.256").string()});
    // The line shows the bare file name, although the argument was a full path.
    EXPECT_EQ(run.output, Line("title.256 -> title.bmp"));
    EXPECT_TRUE(fs::exists(dir / "screens" / "title.bmp"));
}

TEST_F(Pixdump, AnInputThatCannotBeOpenedIsNotFound) {
    fs::create_directories(dir / "folder.256");
    // "-h" and "/?" are plain file names to this program, not requests for help. The empty name
    // and a directory, with or without its slash, get the same message as a missing file.
    for (const char* input : {"missing.256", "-h", "/?", "", "folder.256", "folder.256/"}) {
        const RunResult run = Dump({input});
        EXPECT_EQ(run.output, Line("Error: File not found")) << input;
        EXPECT_EQ(run.exitStatus, 1) << input;
        EXPECT_EQ(dir.Entries(), Strings{"folder.256"}) << input;
    }
}

TEST_F(Pixdump, ErrorLinesAreCheckedAndAFullDiskEndsFatally) {
    RunOptions options;
    options.output = StandardOutput::DevFull;
    // The error line itself cannot be written, so the status is 28 in place of the usual 1 for a
    // missing file.
    EXPECT_EQ(Dump({"missing.256"}, options).exitStatus, 28);
}

TEST_F(Pixdump, AReadOnlyInputConverts) {
    SKIP_UNDER_WINE();
    const Bytes screen = MakeScreenFile(6);
    WriteFile(dir / "title.256", screen);
    // Set after WriteFile, which needs write access to fill the file.
    fs::permissions(dir / "title.256", fs::perms::owner_read | fs::perms::group_read |
                                           fs::perms::others_read);
    RunOptions options;
    options.unprivileged = true;  // root could open it for writing anyway
    const RunResult run = Dump({"title.256"}, options);
    EXPECT_EQ(run.output, Line("title.256 -> title.bmp"));
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(ReadFile(dir / "title.bmp"), ExpectedBitmap(screen));
}

TEST_F(Pixdump, AnOutputThatCannotBeCreatedIsReported) {
    const Bytes screen = MakeScreenFile(7);
    WriteFile(dir / "title.256", screen);
    // A directory already holds the output's name, so no file can take its place.
    fs::create_directories(dir / "title.bmp");
    const RunResult run = Dump({"title.256"});
    EXPECT_EQ(run.output, Line("Error: Could not write file"));
    EXPECT_EQ(run.exitStatus, 1);
    // The list must match exactly, so a temporary file left by the failed run would fail the test.
    EXPECT_EQ(dir.Entries(), (Strings{"title.256", "title.bmp"}));
    EXPECT_EQ(ReadFile(dir / "title.256"), screen);
}

TEST_F(Pixdump, AReadOnlyOutputIsNotReplaced) {
    SKIP_UNDER_WINE();
    WriteFile(dir / "title.256", MakeScreenFile(8));
    const Bytes old = {1, 2, 3};
    WriteFile(dir / "title.bmp", old);
    // Renaming a new file over an old one needs write access to the directory only, so the old
    // file's own permissions have to be respected separately. The run is unprivileged because root
    // passes such permission checks.
    fs::permissions(dir / "title.bmp", fs::perms::owner_read | fs::perms::others_read);
    RunOptions options;
    options.unprivileged = true;
    const RunResult run = Dump({"title.256"}, options);
    EXPECT_EQ(run.output, Line("Error: Could not write file"));
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(ReadFile(dir / "title.bmp"), old);
}

TEST_F(Pixdump, AnExistingOutputIsReplaced) {
    const Bytes screen = MakeScreenFile(9);
    WriteFile(dir / "title.256", screen);
    // Longer than the 65078 bytes of a finished bitmap, so any old tail left behind would show in
    // the comparison.
    WriteFile(dir / "title.bmp", Bytes(100000, 0xCC));
    const RunResult run = Dump({"title.256"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(ReadFile(dir / "title.bmp"), ExpectedBitmap(screen));
}

TEST_F(Pixdump, RefusesToWriteOverItsOwnInput) {
    const Bytes screen = MakeScreenFile(10);
    WriteFile(dir / "title.bmp", screen);
    WriteFile(dir / "linked.256", screen);
    // A hard link gives one file two names, so comparing names cannot reveal that input and output
    // are the same.
    fs::create_hard_link(dir / "linked.256", dir / "linked.bmp");
    WriteFile(dir / "target.256", screen);
    // The link's target is relative and resolves from the link's own directory, so target.bmp
    // leads to target.256.
    fs::create_symlink("target.256", dir / "target.bmp");
    // Four ways to reach the input through the output name: the same name, a hard link, a symbolic
    // link and another spelling of the path.
    for (const char* input : {"title.bmp", "linked.256", "target.256", "./title.bmp"}) {
        const RunResult run = Dump({input});
        EXPECT_EQ(run.output, Line("Error: Could not write file")) << input;
        EXPECT_EQ(run.exitStatus, 1) << input;
    }
    for (const char* name : {"title.bmp", "linked.256", "target.256"})
        EXPECT_EQ(ReadFile(dir / name), screen) << name;
}

// A failure while the output is written leaves the old output as it was
// and no new file beside it; a failure after it is in place (the
// completion line) leaves the whole new one.
struct FaultCase {
    const char* what;
    StandardOutput output;
    // With -1 the whole bitmap gets written, so those cases run without a limit.
    std::int64_t fileSizeLimit;
    // Empty where standard output is not captured, since nothing can be read back from it.
    std::string expectedOutput;
    int exitStatus;
    // Tells whether title.bmp should hold the new bitmap or still the old one afterwards.
    bool converted;
};

TEST_F(Pixdump, FailedWritesEndWithTheFatalReport) {
    SKIP_UNDER_WINE();
    // The headers take 1078 bytes, so a limit of 1000 stops the first write, while 30000 lets it
    // through and stops the pixels. The two reports differ in their last digit, which tells the
    // writes apart.
    const FaultCase cases[] = {
        {"completion line on a full disk", StandardOutput::DevFull, -1, "", 28, true},
        {"completion line into a closed pipe", StandardOutput::ClosedPipe, -1, "", 32, true},
        {"headers past the file-size limit", StandardOutput::Captured, 1000,
         Line("Runtime error 027 at 0002:0008."), 27, false},
        {"pixels past the file-size limit", StandardOutput::Captured, 30000,
         Line("Runtime error 027 at 0002:0009."), 27, false},
    };
    const Bytes screen = MakeScreenFile(11);
    // Made from another screen, so old and new contents cannot be mistaken for each other.
    const Bytes oldOutput = ExpectedBitmap(MakeScreenFile(98));
    WriteFile(dir / "title.256", screen);
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Put back for each case, because the converted ones replace it.
        WriteFile(dir / "title.bmp", oldOutput);
        RunOptions options;
        options.output = c.output;
        options.fileSizeLimit = c.fileSizeLimit;
        const RunResult run = Dump({"title.256"}, options);
        EXPECT_EQ(run.output, c.expectedOutput);
        EXPECT_EQ(run.exitStatus, c.exitStatus);
        EXPECT_EQ(ReadFile(dir / "title.bmp"), c.converted ? ExpectedBitmap(screen) : oldOutput);
        EXPECT_EQ(ReadFile(dir / "title.256"), screen);
        EXPECT_EQ(dir.Entries(), (Strings{"title.256", "title.bmp"}));
    }
}

TEST_F(Pixdump, TheInterruptEndsTheRunWith255AndNoMessage) {
    SKIP_UNDER_WINE();
    RunOptions options;
    options.directory = dir.path();
    const RunResult run = InterruptInFifoOpen(kProgram, "pipe.256", options);
    EXPECT_EQ(run.exitStatus, 255);
    EXPECT_EQ(run.output, "");
    // Only the pipe remains, so an interrupted run leaves neither an output nor a temporary file.
    EXPECT_EQ(dir.Entries(), Strings{"pipe.256"});
}

TEST_F(Pixdump, AnInterruptIgnoredAtStartStaysIgnored) {
    SKIP_UNDER_WINE();
    const Bytes screen = MakeScreenFile(13);
    RunOptions options;
    options.directory = dir.path();
    options.interruptIgnored = true;
    // The screen is handed over as the pipe's contents, since this run survives the interrupt and
    // goes on to convert it.
    const RunResult run = InterruptInFifoOpen(kProgram, "pipe.256", options, screen);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.output, Line("pipe.256 -> pipe.bmp"));
    EXPECT_EQ(ReadFile(dir / "pipe.bmp"), ExpectedBitmap(screen));
}

TEST_F(Pixdump, MovesEachFileInTwoRequests) {
    SKIP_UNDER_WINE();
    WriteFile(dir / "title.256", MakeScreenFile(12));
    RunOptions options;
    options.directory = dir.path();
    // The 1078 bytes are 54 of headers and 256 palette entries of 4 bytes; the last write is the
    // 22 characters of the completion line and its newline. The rename comes before that line,
    // which is why a failure to print it still leaves the whole new bitmap.
    EXPECT_EQ(FileRequests(kProgram, {"title.256"}, options),
              (Strings{"read title.256 64000 64000", "read title.256 768 768", "write title.bmp 1078 1078",
                       "write title.bmp 64000 64000", "rename title.bmp", "write stdout 23 23"}));
}

}  // namespace
}  // namespace pix::test
