// Outputs where a shell's redirections and streams are involved: standard
// output redirected into the output, a FIFO, /dev/stdout, closed standard
// streams, and the descriptors a run of many outputs leaves open.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli.h"
#include "images.h"
#include "programs.h"

namespace pix::test {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

const std::string kPixdump = PIXDUMP_PROGRAM;

// pixdump title.256, in `dir`.
RunResult Dump(const TempDir& dir, RunOptions options = {}) {
    options.directory = dir.path();
    return RunProgram(kPixdump, {"title.256"}, options);
}

// `pixdump title.256 > title.bmp`: the shell empties the old output and
// hands it over as standard output; the bitmap takes the name's place, and
// the completion line, its output being standard output's file, goes to
// standard error.
TEST(Replace, StandardOutputRedirectedIntoTheOutputStaysOutOfIt) {
    TempDir dir;
    const Bytes screen = MakeScreenFile(11);
    WriteFile(dir / "title.256", screen);
    RunOptions options;
    options.output = StandardOutput::IntoFile;
    options.outputFile = "title.bmp";
    options.captureErrors = true;
    const RunResult run = Dump(dir, options);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.errors, Line("title.256 -> title.bmp"));
    EXPECT_EQ(ReadFile(dir / "title.bmp"), ExpectedBitmap(screen));
    EXPECT_EQ(dir.Entries(), (Strings{"title.256", "title.bmp"}));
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
    // A pipe holds 64 KiB, nearly the whole bitmap: made to hold a page,
    // so that a write that didn't wait would fail.
    ASSERT_GE(fcntl(reader, F_SETPIPE_SZ, 4096), 4096);
    Bytes received;
    std::thread drain([&] {
        fcntl(reader, F_SETFL, 0);
        char piece[1024];
        // Until the run opens the FIFO, a read finds no writer: it is given
        // ten seconds to, far more than a loaded machine takes.
        for (int idle = 0; idle < 10000 && received.size() < kBitmapFileSize;) {
            const ssize_t got = read(reader, piece, sizeof piece);
            if (got <= 0) {
                ++idle;  // no writer yet
            } else {
                received.insert(received.end(), piece, piece + got);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const RunResult run = Dump(dir);
    drain.join();
    close(reader);
    EXPECT_EQ(run.output, Line("title.256 -> title.bmp"));
    EXPECT_EQ(received, ExpectedBitmap(screen));
}

// pixfit's screen of the picture in `dir`, written to a file of its own.
Bytes ScreenOfPicture(const TempDir& dir, const std::string& picture) {
    RunOptions options;
    options.directory = dir.path();
    if (RunProgram(PIXFIT_PROGRAM, {"-o", "expected.256", picture}, options).exitStatus != 0) return {};
    const Bytes screen = ReadFile(dir / "expected.256");
    fs::remove(dir / "expected.256");
    return screen;
}

// Outputs that are streams are written as a shell's redirection writes
// them: a path to standard output into a pipe, and a FIFO whose reader
// comes later, which the run waits for. The pipe holds the screen alone:
// while a screen goes to standard output by any path, every line of the
// run goes to standard error, as with -o -.
TEST(Replace, StreamsAreWrittenWhereTheyLead) {
    SKIP_UNDER_WINE();
    TempDir dir;
    const Bytes screen = MakeScreenFile(31);
    WriteFile(dir / "picture.bmp", PictureBitmap(screen));
    WriteFile(dir / "first.bmp", PictureBitmap(MakeScreenFile(32)));
    const Bytes expected = ScreenOfPicture(dir, "picture.bmp");
    ASSERT_EQ(expected.size(), 64768u);
    // The screen named after the picture, a link to standard output.
    fs::create_symlink("/dev/stdout", dir / "picture.256");
    struct Case {
        std::string args;
        std::string errors;
    };
    const Case cases[] = {
        {"-o /dev/stdout picture.bmp", Line("picture.bmp -> stdout")},
        {"-o /proc/self/fd/1 picture.bmp", Line("picture.bmp -> 1")},
        // The line of a screen written before it goes to standard error too.
        {"first.bmp picture.bmp", Line("first.bmp -> first.256") + Line("picture.bmp -> picture.256")},
    };
    RunOptions piped;
    piped.directory = dir.path();
    piped.captureErrors = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const std::string command = "'" + std::string(PIXFIT_PROGRAM) + "' " + c.args + " | cat";
        const RunResult run = RunProgram("/bin/sh", {"-c", command}, piped);
        EXPECT_EQ(Bytes(run.output.begin(), run.output.end()), expected);
        EXPECT_EQ(run.errors, c.errors);
    }
    fs::remove(dir / "picture.256");

    WriteFile(dir / "title.256", screen);
    ASSERT_EQ(mkfifo((dir / "title.bmp").c_str(), 0666), 0);
    RunOptions options;
    options.directory = dir.path();
    const Running running = StartProgram(kPixdump, {"title.256"}, options);
    ASSERT_TRUE(WaitUntilSleepingIn(running.pid, "wait_for_partner")) << "the run didn't wait for a reader";
    const Bytes received = ReadFile(dir / "title.bmp");
    EXPECT_EQ(WaitFor(running).output, Line("title.256 -> title.bmp"));
    EXPECT_EQ(received, ExpectedBitmap(screen));
}

// Standard output redirected into a file, and the screen written to it by
// the name /dev/stdout: the file holds the screen alone, whether it is
// replaced or, having another name, written where it stands.
TEST(Replace, AScreenToStandardOutputInAFileKeepsTheLineOut) {
    SKIP_UNDER_WINE();
    TempDir dir;
    WriteFile(dir / "picture.bmp", PictureBitmap(MakeScreenFile(34)));
    const Bytes expected = ScreenOfPicture(dir, "picture.bmp");
    ASSERT_EQ(expected.size(), 64768u);
    RunOptions options;
    options.directory = dir.path();
    options.captureErrors = true;
    options.output = StandardOutput::IntoFile;
    for (const std::string name : {"screen.256", "linked.256"}) {
        SCOPED_TRACE(name);
        if (name == "linked.256") {
            WriteFile(dir / name, {1, 2, 3});
            fs::create_hard_link(dir / name, dir / "other.256");
        }
        options.outputFile = name;
        const RunResult run = RunProgram(PIXFIT_PROGRAM, {"-o", "/dev/stdout", "picture.bmp"}, options);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.errors, Line("picture.bmp -> stdout"));
        EXPECT_EQ(ReadFile(dir / name), expected);
    }
    EXPECT_EQ(ReadFile(dir / "other.256"), expected);
}

// Ten pictures, each replacing an old output, under a limit of eight open
// descriptors: every descriptor a replacement opens (the directory, the
// old output, the new file) is closed before the next picture.
TEST(Replace, TenOutputsReplacedOneAfterAnotherLeaveNoDescriptorOpen) {
    SKIP_UNDER_WINE();
    TempDir dir;
    std::string pictures, lines;
    for (int i = 0; i < 10; ++i) {
        const std::string name = "p" + std::to_string(i);
        WriteFile(dir / (name + ".bmp"), PictureBitmap(MakeScreenFile(40 + static_cast<std::uint32_t>(i))));
        WriteFile(dir / (name + ".256"), {1, 2, 3});
        pictures += " " + name + ".bmp";
        lines += Line(name + ".bmp -> " + name + ".256");
    }
    RunOptions options;
    options.directory = dir.path();
    const RunResult run =
        RunProgram("/bin/sh", {"-c", "ulimit -n 8 && exec '" + std::string(PIXFIT_PROGRAM) + "'" + pictures}, options);
    EXPECT_EQ(run.output, lines);
    EXPECT_EQ(run.exitStatus, 0);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(ReadFile(dir / ("p" + std::to_string(i) + ".256")).size(), 64768u);
}

// With standard input, output and error closed (`<&- >&- 2>&-`), no
// file the run opens (the input, the output's directory, the old output,
// the new file) takes their place: nothing is read from them, the bitmap
// is never written to them, and the completion line and the report of
// its failure have nowhere to go.
TEST(Replace, NoFileTakesThePlaceOfAClosedStandardStream) {
    SKIP_UNDER_WINE();
    TempDir dir;
    const Bytes screen = MakeScreenFile(33);
    WriteFile(dir / "title.256", screen);
    WriteFile(dir / "title.bmp", {1, 2, 3});
    RunOptions options;
    options.directory = dir.path();
    const fs::path trace = dir.path().string() + ".streams";
    const RunResult run = RunProgram(
        "/bin/sh", {"-c", "exec 0<&- 1>&- 2>&- && exec \"$@\"", "sh", STRACE_PROGRAM, "-qq", "-o", trace.string(),
                    "-e", "trace=read,write,fdatasync", kPixdump, "title.256"},
        options);
    EXPECT_EQ(run.exitStatus, 9) << "the completion line went somewhere";
    EXPECT_EQ(ReadFile(dir / "title.bmp"), ExpectedBitmap(screen));
    const Bytes bytes = ReadFile(trace);
    fs::remove(trace);
    std::string lines(bytes.begin(), bytes.end());
    for (std::size_t at = 0; at < lines.size();) {
        const std::size_t end = lines.find('\n', at);
        const std::string line = lines.substr(at, end - at);
        at = end == std::string::npos ? lines.size() : end + 1;
        // A dynamic loader's reads of the libraries, which it opens while
        // the streams are closed; the completion line and the report of
        // its failure, refused.
        if (line.find("\\177ELF") != std::string::npos) continue;
        if (line.rfind("write(1, ", 0) == 0 && line.find("= -1 EBADF") != std::string::npos) continue;
        for (const char* stream : {"(0,", "(1,", "(2,", "(0)", "(1)", "(2)"})
            EXPECT_EQ(line.find(stream), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace pix::test
