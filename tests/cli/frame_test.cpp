// What the three programs share, run from one table of programs: the
// argument rule, the output's name and how it reaches a terminal, inputs
// that can't be opened, outputs that mustn't be written, error lines on a
// full disk, and the interrupt.
// Every way a run ends under a fault is in the fault matrix.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli.h"
#include "images.h"
#include "programs.h"

namespace pix::test {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

class EveryProgram : public ::testing::TestWithParam<const Program*> {
protected:
    const Program& program() const { return *GetParam(); }
    RunResult Run(const Strings& args, RunOptions options = {}) {
        options.directory = dir.path();
        return RunProgram(program().path, args, options);
    }
    // A good input under `name`, in the directory.
    void PutInput(const std::string& name) {
        fs::create_directories((dir / name).parent_path());
        WriteFile(dir / name, program().input);
    }
    TempDir dir;
};

std::string NameOf(const ::testing::TestParamInfo<const Program*>& info) { return info.param->name; }

INSTANTIATE_TEST_SUITE_P(, EveryProgram, ::testing::Values(&Pixdump(), &Pixmake(), &Pixfit()), NameOf);

TEST_P(EveryProgram, WithoutAnInputPrintsTheUsageAndTouchesNothing) {
    PutInput("title" + program().inputExtension);
    const Strings entries = dir.Entries();
    std::vector<Strings> argumentLists = {{}};
    // pixdump and pixmake take exactly one argument; pixfit takes several.
    if (program().name != "pixfit") argumentLists.push_back({"title" + program().inputExtension, "a", "b"});
    for (const Strings& args : argumentLists) {
        const RunResult run = Run(args);
        EXPECT_EQ(run.output, program().usage);
        EXPECT_EQ(run.exitStatus, program().usageStatus);
        EXPECT_EQ(dir.Entries(), entries);
    }
    // The usage of pixdump and pixmake is not checked; pixfit's help is.
    RunOptions full;
    full.output = StandardOutput::DevFull;
    EXPECT_EQ(Run({}, full).exitStatus, program().name == "pixfit" ? 28 : 1);
}

TEST_P(EveryProgram, NamesTheOutputAfterTheInput) {
    const std::string in = program().inputExtension, out = program().outputExtension;
    const std::string longDirectory = std::string(70, 'd') + "/";
    struct Case {
        std::string input, output, line;
    };
    const Case cases[] = {
        {"title" + in, "title" + out, "title" + in + " -> title" + out},
        {"TITLE" + in, "TITLE" + out, "TITLE" + in + " -> TITLE" + out},
        {"VERYLONGNAME" + in, "VERYLONG" + out, "VERYLONG" + in + " -> VERYLONG" + out},
        {"TITLE" + in + ".BAK", "TITLE" + out, "TITLE" + in + " -> TITLE" + out},
        {"PIC.BITMAP", "PIC" + out, "PIC.BIT -> PIC" + out},
        {"SWTITLE", "SWTITLE" + out, "SWTITLE -> SWTITLE" + out},
        {"NAME.", "NAME" + out, "NAME. -> NAME" + out},
        {in, out, in + " -> " + out},
        {"pics.d/sub/SWTITLE" + in, "pics.d/sub/SWTITLE" + out, "SWTITLE" + in + " -> SWTITLE" + out},
        {longDirectory + "VERYLONGNAME" + in, longDirectory + "VERYLONG" + out,
         "VERYLONG" + in + " -> VERYLONG" + out},
        // Names in any script; a cut never splits a character.
        {"Жар" + in, "Жар" + out, "Жар" + in + " -> Жар" + out},
        {"日本語の画面" + in, "日本" + out, "日本" + in + " -> 日本" + out},
        {"Sélection" + in, "Sélecti" + out, "Sélecti" + in + " -> Sélecti" + out},
        {"Sélection.EXT", "Sélecti" + out, "Sélecti.EXT -> Sélecti" + out},
        {"PIC.ééé", "PIC" + out, "PIC.é -> PIC" + out},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        // Windows drops a file name's trailing full stop.
        if (kUnderWine && c.input.back() == '.') continue;
        PutInput(c.input);
        const RunResult run = Run({c.input});
        EXPECT_EQ(run.output, Line(c.line));
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_TRUE(fs::exists(dir / c.output));
        fs::remove(dir / c.output);
    }
    // An absolute path keeps its directory, which the line doesn't show.
    PutInput("screens/title" + in);
    EXPECT_EQ(Run({(dir / "screens" / ("title" + in)).string()}).output, Line("title" + in + " -> title" + out));
    EXPECT_TRUE(fs::exists(dir / "screens" / ("title" + out)));
}

// On a terminal a name's control characters (C0, DEL, and C1 in UTF-8)
// show as '?', one for each, so that a name can't retitle the window or
// clear the screen; redirected, its bytes pass as they are.
TEST_P(EveryProgram, ControlCharactersInANameShowAsQuestionMarksOnATerminal) {
    SKIP_UNDER_WINE();
    const std::string in = program().inputExtension, out = program().outputExtension;
    struct Case {
        std::string name, shown;
    };
    const Case cases[] = {
        {"\x1b]2;x\a", "?]2;x?"},
        {"\x1b[2J", "?[2J"},
        {"\x01" "a\x1f" "b c", "?a?b c"},  // 0x01 and 0x1F, the first and last of C0 in a name; a space is none
        {"a\nb\x7f", "a?b?"},
        {"c1\xc2\x9b" "1m", "c1?1m"},
        {"\xc2\x80\xc2\x9f", "??"},       // U+0080 and U+009F, the first and last of C1
        {"\xc2\xa0\xc3\xa9t", "\xc2\xa0\xc3\xa9t"},  // U+00A0 and é are no controls
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        PutInput(c.name + in);
        RunOptions options;
        options.output = StandardOutput::Terminal;
        EXPECT_EQ(Run({c.name + in}, options).output, Line(c.shown + in + " -> " + c.shown + out));
        EXPECT_EQ(Run({c.name + in}).output, Line(c.name + in + " -> " + c.name + out));
    }
}

// pixdump and pixmake take no options: an argument that looks like one is
// a path like any other.
TEST_P(EveryProgram, AnInputThatCannotBeOpenedIsNotFound) {
    fs::create_directories(dir / ("folder" + program().inputExtension));
    Strings inputs = {"missing" + program().inputExtension, "/?", "", "folder" + program().inputExtension,
                      "folder" + program().inputExtension + "/"};
    if (program().name != "pixfit") inputs.push_back("-h");
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input);
        const RunResult run = Run({input});
        EXPECT_EQ(run.output, Line("Error: File not found"));
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(dir.Entries(), Strings{"folder" + program().inputExtension});
    }
    if (program().name != "pixfit") {
        PutInput("-h");
        EXPECT_EQ(Run({"-h"}).output, Line("-h -> -h" + program().outputExtension));
    }
}

TEST_P(EveryProgram, ChecksItsErrorLinesOrNotAsItAlwaysHas) {
    RunOptions full;
    full.output = StandardOutput::DevFull;
    EXPECT_EQ(Run({"missing" + program().inputExtension}, full).exitStatus, program().errorLinesChecked ? 28 : 1);
}

TEST_P(EveryProgram, AReadOnlyInputConverts) {
    SKIP_UNDER_WINE();
    const std::string input = "title" + program().inputExtension;
    PutInput(input);
    fs::permissions(dir / input, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    RunOptions options;
    options.unprivileged = true;  // root could open it for writing anyway
    const RunResult run = Run({input}, options);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(ReadFile(dir / ("title" + program().outputExtension)), Converted(program()));
}

TEST_P(EveryProgram, AnExistingLongerOutputIsReplacedWhole) {
    PutInput("title" + program().inputExtension);
    WriteFile(dir / ("title" + program().outputExtension), Bytes(100000, 0xCC));
    EXPECT_EQ(Run({"title" + program().inputExtension}).exitStatus, 0);
    EXPECT_EQ(ReadFile(dir / ("title" + program().outputExtension)), Converted(program()));
}

// By whatever name the output path leads to the input: the same name, a
// hard link, a symbolic link, another spelling.
TEST_P(EveryProgram, RefusesToWriteOverItsOwnInput) {
    const std::string out = program().outputExtension;
    PutInput("title" + out);
    PutInput("linked.in");
    fs::create_hard_link(dir / "linked.in", dir / ("linked" + out));
    PutInput("target.in");
    fs::create_symlink("target.in", dir / ("target" + out));
    for (const std::string& input : {"title" + out, std::string("linked.in"), std::string("target.in"), "./title" + out}) {
        SCOPED_TRACE(input);
        const RunResult run = Run({input});
        EXPECT_EQ(run.output, Line("Error: Could not write file"));
        EXPECT_EQ(run.exitStatus, 1);
    }
    for (const std::string& name : {"title" + out, std::string("linked.in"), std::string("target.in")})
        EXPECT_EQ(ReadFile(dir / name), program().input) << name;
}

// `PROGRAM title.in > title.out` with another name for title.out, which is
// then written where it stands: the completion line goes to standard error,
// not over the start of the output.
TEST_P(EveryProgram, AnOutputThatIsStandardOutputKeepsTheLineOut) {
    // Wine gives a standard output that a Linux parent opened no volume,
    // so no identity to match the output's (one cmd opens, it does).
    if (kUnderWine) GTEST_SKIP() << "Wine tells no identity of a standard output opened outside it";
    const std::string input = "title" + program().inputExtension, output = "title" + program().outputExtension;
    PutInput(input);
    WriteFile(dir / output, {1, 2, 3});
    fs::create_hard_link(dir / output, dir / "other.out");
    RunOptions options;
    options.output = StandardOutput::IntoFile;
    options.outputFile = output;
    options.captureErrors = true;
    const RunResult run = Run({input}, options);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.errors, Line(input + " -> " + output));
    EXPECT_EQ(ReadFile(dir / output), Converted(program()));
}

TEST_P(EveryProgram, TheInterruptEndsTheRunWith255AndNoMessage) {
    SKIP_UNDER_WINE();
    RunOptions options;
    options.directory = dir.path();
    const std::string fifo = "pipe" + program().inputExtension;
    const RunResult run = InterruptInFifoOpen(program().path, fifo, options);
    EXPECT_EQ(run.exitStatus, 255);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(dir.Entries(), Strings{fifo});
}

TEST_P(EveryProgram, AnInterruptIgnoredAtStartStaysIgnored) {
    SKIP_UNDER_WINE();
    RunOptions options;
    options.directory = dir.path();
    options.interruptIgnored = true;
    const std::string fifo = "pipe" + program().inputExtension;
    const RunResult run = InterruptInFifoOpen(program().path, fifo, options, program().input);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.output, Line(fifo + " -> pipe" + program().outputExtension));
    EXPECT_EQ(ReadFile(dir / ("pipe" + program().outputExtension)), Converted(program()));
}

}  // namespace
}  // namespace pix::test
