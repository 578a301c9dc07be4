// How an output takes the place of an old one: whole or not at all, with
// the old one's permission bits, written in place where a rename can't be
// right, never a mix of two runs racing for one name; and how names reach
// a terminal.
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli.h"
#include "images.h"

namespace pix::test {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

const std::string kPixdump = PIXDUMP_PROGRAM;
const std::string kPixmake = PIXMAKE_PROGRAM;

RunResult Dump(const TempDir& dir, const std::string& input, RunOptions options = {}) {
    options.directory = dir.path();
    return RunProgram(kPixdump, {input}, options);
}

mode_t ModeOf(const fs::path& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) throw std::runtime_error("no " + path.string());
    return info.st_mode & 07777;
}

TEST(Replace, TheNewFileTakesTheOldOnesPermissionBits) {
    TempDir dir;
    const Bytes screen = MakeScreenFile(1);
    WriteFile(dir / "title.256", screen);
    for (const mode_t mode : {0604, 0640, 0666, 0600}) {
        SCOPED_TRACE(mode);
        WriteFile(dir / "title.bmp", {1, 2, 3});
        chmod((dir / "title.bmp").c_str(), mode);
        ASSERT_EQ(Dump(dir, "title.256").exitStatus, 0);
        EXPECT_EQ(ReadFile(dir / "title.bmp"), ExpectedBitmap(screen));
        EXPECT_EQ(ModeOf(dir / "title.bmp"), mode);
        EXPECT_EQ(dir.Entries(), (Strings{"title.256", "title.bmp"}));
    }
    // A new output is made as any new file is: 0666 less the umask.
    fs::remove(dir / "title.bmp");
    const mode_t mask = umask(022);
    RunOptions options;
    ASSERT_EQ(Dump(dir, "title.256", options).exitStatus, 0);
    umask(mask);
    EXPECT_EQ(ModeOf(dir / "title.bmp"), 0644u);
}

// `pixdump title.256 > title.bmp`: the shell empties the old output and
// hands it over as standard output; the bitmap takes the name's place, and
// the completion line goes to the old file, which no name leads to any more.
TEST(Replace, StandardOutputRedirectedIntoTheOutputStaysOutOfIt) {
    TempDir dir;
    const Bytes screen = MakeScreenFile(11);
    WriteFile(dir / "title.256", screen);
    RunOptions options;
    options.output = StandardOutput::IntoFile;
    options.outputFile = "title.bmp";
    EXPECT_EQ(Dump(dir, "title.256", options).exitStatus, 0);
    EXPECT_EQ(ReadFile(dir / "title.bmp"), ExpectedBitmap(screen));
    EXPECT_EQ(dir.Entries(), (Strings{"title.256", "title.bmp"}));
}

TEST(Replace, AFileWithOtherLinksIsWrittenInPlace) {
    TempDir dir;
    const Bytes screen = MakeScreenFile(2);
    WriteFile(dir / "title.256", screen);
    WriteFile(dir / "title.bmp", {1, 2, 3});
    fs::create_hard_link(dir / "title.bmp", dir / "other.bmp");
    ASSERT_EQ(Dump(dir, "title.256").exitStatus, 0);
    EXPECT_EQ(ReadFile(dir / "other.bmp"), ExpectedBitmap(screen));
    EXPECT_TRUE(fs::equivalent(dir / "title.bmp", dir / "other.bmp"));
    EXPECT_EQ(dir.Entries(), (Strings{"other.bmp", "title.256", "title.bmp"}));
}

TEST(Replace, ADirectoryThatTakesNoNewFileGetsTheOutputInPlace) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run as another user in a directory it can't write";
    TempDir dir;
    fs::create_directory(dir / "locked");
    const Bytes screen = MakeScreenFile(3);
    WriteFile(dir / "locked/title.256", screen);
    WriteFile(dir / "locked/title.bmp", {1, 2, 3});
    fs::permissions(dir / "locked/title.bmp", fs::perms::all & ~fs::perms::owner_exec & ~fs::perms::group_exec &
                                                  ~fs::perms::others_exec);
    fs::permissions(dir / "locked", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    RunOptions options;
    options.unprivileged = true;
    const RunResult run = Dump(dir, "locked/title.256", options);
    EXPECT_EQ(run.output, Line("title.256 -> title.bmp"));
    EXPECT_EQ(ReadFile(dir / "locked/title.bmp"), ExpectedBitmap(screen));

    // Where the output is new, there is nothing to write in place.
    fs::remove(dir / "locked/title.bmp");
    EXPECT_EQ(Dump(dir, "locked/title.256", options).output, Line("Error: Could not write file"));
    EXPECT_EQ(dir.Entries(), (Strings{"locked", "locked/title.256"}));
}

TEST(Replace, AnImmutableOutputIsRefusedWithNothingWritten) {
    TempDir dir;
    WriteFile(dir / "title.256", MakeScreenFile(4));
    WriteFile(dir / "title.bmp", {1, 2, 3});
    const std::string path = (dir / "title.bmp").string();
    if (std::system(("chattr +i '" + path + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "chattr +i needs root on a file system that has the attribute";
    const RunResult run = Dump(dir, "title.256");
    std::system(("chattr -i '" + path + "'").c_str());
    EXPECT_EQ(run.output, Line("Error: Could not write file"));
    EXPECT_EQ(ReadFile(dir / "title.bmp"), (Bytes{1, 2, 3}));
    EXPECT_EQ(dir.Entries(), (Strings{"title.256", "title.bmp"}));
}

TEST(Replace, AFullFileSystemLeavesTheOldOutputWhole) {
    TempDir dir;
    Tmpfs small(dir / "small", "size=192k");
    if (!small.mounted()) GTEST_SKIP() << "needs root, to mount a small file system";
    const Bytes screen = MakeScreenFile(5);
    const Bytes oldOutput = ExpectedBitmap(MakeScreenFile(6));
    WriteFile(dir / "small/title.256", screen);
    WriteFile(dir / "small/title.bmp", oldOutput);
    WriteFile(dir / "small/filler", Bytes(40000, 9));  // leaves less room than a bitmap takes
    const RunResult run = Dump(dir, "small/title.256");
    EXPECT_EQ(run.output, Line("Runtime error 028 at 0002:0009."));
    EXPECT_EQ(run.exitStatus, 28);
    EXPECT_EQ(ReadFile(dir / "small/title.bmp"), oldOutput);
    EXPECT_EQ(dir.Entries(), (Strings{"small", "small/filler", "small/title.256", "small/title.bmp"}));
}

TEST(Replace, EqualInodeNumbersOnTwoFileSystemsAreNotTheSameFile) {
    TempDir dir;
    Tmpfs first(dir / "first", "size=1m,inode64");
    Tmpfs second(dir / "second", "size=1m,inode64");
    if (!first.mounted() || !second.mounted()) GTEST_SKIP() << "needs root, to mount two file systems";
    // The first file made on each gets the same inode number; the input is
    // a link, beside the output, to the file on the other file system.
    const Bytes screen = MakeScreenFile(7);
    WriteFile(dir / "first/real.256", screen);
    WriteFile(dir / "second/title.bmp", {1, 2, 3});
    fs::create_symlink(dir / "first/real.256", dir / "second/title.256");
    ASSERT_EQ(fs::status(dir / "first/real.256").type(), fs::file_type::regular);
    struct stat input, output;
    stat((dir / "first/real.256").c_str(), &input);
    stat((dir / "second/title.bmp").c_str(), &output);
    ASSERT_EQ(input.st_ino, output.st_ino) << "the case needs equal inode numbers";

    const RunResult run = Dump(dir, "second/title.256");
    EXPECT_EQ(run.output, Line("title.256 -> title.bmp"));
    EXPECT_EQ(ReadFile(dir / "second/title.bmp"), ExpectedBitmap(screen));
}

TEST(Replace, AFifoOutputIsWrittenWithBlockingWrites) {
    // The reader takes a little at a time, so the 65078 bytes don't fit in
    // the pipe at once: a write that didn't wait would fail.
    TempDir dir;
    const Bytes screen = MakeScreenFile(8);
    WriteFile(dir / "title.256", screen);
    ASSERT_EQ(mkfifo((dir / "title.bmp").c_str(), 0666), 0);
    const int reader = open((dir / "title.bmp").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    Bytes received;
    std::thread drain([&] {
        fcntl(reader, F_SETFL, 0);
        char piece[1024];
        for (int idle = 0; idle < 1000 && received.size() < kBitmapFileSize;) {
            const ssize_t got = read(reader, piece, sizeof piece);
            if (got <= 0) {
                ++idle;  // no writer yet
            } else {
                received.insert(received.end(), piece, piece + got);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const RunResult run = Dump(dir, "title.256");
    drain.join();
    close(reader);
    EXPECT_EQ(run.output, Line("title.256 -> title.bmp"));
    EXPECT_EQ(received, ExpectedBitmap(screen));
}

std::string TwoDigits(int number) { return {static_cast<char>('0' + number / 10), static_cast<char>('0' + number % 10)}; }

// Fifty runs at once whose inputs all give one output name, a hundred
// rounds: each round leaves one run's whole bitmap, never a mix, and no
// new file behind.
TEST(Replace, RunsRacingForOneNameEachLeaveAWholeFile) {
    TempDir dir;
    constexpr int kRuns = 50, kRounds = 100;
    fs::create_directory(dir / "shared");
    std::vector<Bytes> expected;
    for (int i = 0; i < kRuns; ++i) {
        const Bytes screen = MakeScreenFile(100 + static_cast<std::uint32_t>(i));
        const std::string number = TwoDigits(i);
        WriteFile(dir / ("shared/LONGNAME" + number + ".256"), screen);
        expected.push_back(ExpectedBitmap(screen));
        fs::create_directory(dir / ("run" + number));
    }
    for (int round = 0; round < kRounds; ++round) {
        std::vector<Running> runs;
        for (int i = 0; i < kRuns; ++i) {
            const std::string number = TwoDigits(i);
            RunOptions options;
            options.directory = dir / ("run" + number);
            runs.push_back(StartProgram(kPixdump, {"../shared/LONGNAME" + number + ".256"}, options));
        }
        for (const Running& running : runs) ASSERT_EQ(WaitFor(running).exitStatus, 0);
        const Bytes written = ReadFile(dir / "shared/LONGNAME.bmp");
        ASSERT_TRUE(std::find(expected.begin(), expected.end(), written) != expected.end())
            << "round " << round << ": the output is no run's whole bitmap";
        ASSERT_EQ(std::distance(fs::directory_iterator(dir / "shared"), fs::directory_iterator()), kRuns + 1)
            << "round " << round << ": a new file was left behind";
    }
}

// On a terminal a name's control characters show as '?', one for each;
// redirected, its bytes pass as they are.
TEST(Names, ControlCharactersShowAsQuestionMarksOnATerminal) {
    struct Case {
        std::string name, shown;
    };
    const Case cases[] = {
        {"\x1b]2;x\a.256", "?]2;x?.256 -> ?]2;x?.bmp"},
        {"\x1b[2J.256", "?[2J.256 -> ?[2J.bmp"},
        {"a\nb\x7f.256", "a?b?.256 -> a?b?.bmp"},
        {"c1\xc2\x9b" "1m.256", "c1?1m.256 -> c1?1m.bmp"},
        {"\xc3\xa9t\xc3\xa9.256", "\xc3\xa9t\xc3\xa9.256 -> \xc3\xa9t\xc3\xa9.bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        TempDir dir;
        WriteFile(dir / c.name, MakeScreenFile(9));
        RunOptions options;
        options.output = StandardOutput::Terminal;
        EXPECT_EQ(Dump(dir, c.name, options).output, Line(c.shown));
        const std::string cut = c.name.substr(0, c.name.find('.'));
        EXPECT_EQ(Dump(dir, c.name).output, Line(cut + ".256 -> " + cut + ".bmp"));
    }
    // pixmake's line goes the same way.
    TempDir dir;
    WriteFile(dir / "\x1b[2J.bmp", ExpectedBitmap(MakeScreenFile(10, 63)));
    RunOptions options;
    options.directory = dir.path();
    options.output = StandardOutput::Terminal;
    EXPECT_EQ(RunProgram(kPixmake, {"\x1b[2J.bmp"}, options).output, Line("?[2J.bmp -> ?[2J.256"));
}

}  // namespace
}  // namespace pix::test
