// The new file an output is written to before it takes the old one's
// place: a name that can't be foreseen or followed, paths as long as the
// system takes, and never a mix of two runs racing for one name. How it
// takes the place is in replace_test.cpp.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli.h"
#include "images.h"
#include "programs.h"

namespace pix::test {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

const std::string kPixdump = PIXDUMP_PROGRAM;
const std::string kPixfit = PIXFIT_PROGRAM;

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

// The names a run under strace tries for its new file (each opened with
// O_EXCL), with `faults` injected, and where the first stands among the
// run's openat calls, counting from 1.
struct NewFileTries {
    Strings names;
    int firstCall = 0;
};

NewFileTries NewFileNames(const TempDir& dir, const std::string& input, const RunOptions& given,
                          const Strings& faults) {
    const fs::path trace = dir.path().string() + ".names";
    RunOptions options = given;
    options.directory = dir.path();
    // strace injects a fault only into the calls it traces.
    Strings args = {"-qq", "-o", trace.string(), "-e", "trace=openat,getrandom"};
    for (const std::string& fault : faults) args.insert(args.end(), {"-e", "inject=" + fault});
    args.insert(args.end(), {kPixdump, input});
    RunProgram(STRACE_PROGRAM, args, options);
    std::ifstream lines(trace);
    NewFileTries tries;
    int call = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("openat(", 0) != 0) continue;
        ++call;
        if (line.find("O_EXCL") == std::string::npos) continue;
        if (tries.names.empty()) tries.firstCall = call;
        const std::size_t start = line.find('"') + 1;
        tries.names.push_back(line.substr(start, line.find('"', start) - start));
    }
    fs::remove(trace);
    return tries;
}

const std::string kNoRandomness = "getrandom:error=ENOSYS";

// Without the system's randomness and with the stack always at one
// address, the name is foreseeable: a link planted there is never
// written through, and the run goes on under another name.
TEST(Replace, ALinkPlantedAtTheNewFilesNameIsNeverFollowed) {
    TempDir dir;
    const Bytes screen = MakeScreenFile(25);
    WriteFile(dir / "title.256", screen);
    WriteFile(dir / "title.bmp", {1, 2, 3});
    WriteFile(dir / "victim", {9, 9, 9});
    RunOptions foreseeable;
    foreseeable.fixedLayout = true;
    const Strings names = NewFileNames(dir, "title.256", foreseeable, {kNoRandomness}).names;
    ASSERT_EQ(names.size(), 1u);
    const std::string name = names[0];
    ASSERT_EQ(name.substr(0, 4), ".pix") << "the new file's name begins with a dot";
    ASSERT_EQ(name.size(), 16u);
    ASSERT_EQ(NewFileNames(dir, "title.256", foreseeable, {kNoRandomness}).names, names)
        << "the name isn't foreseeable here";

    fs::create_symlink("victim", dir / name);
    foreseeable.directory = dir.path();
    foreseeable.injectedFault = kNoRandomness;
    const RunResult run = RunProgram(kPixdump, {"title.256"}, foreseeable);
    EXPECT_EQ(run.output, Line("title.256 -> title.bmp"));
    EXPECT_EQ(ReadFile(dir / "victim"), (Bytes{9, 9, 9}));
    EXPECT_TRUE(fs::is_symlink(dir / name));
    EXPECT_EQ(ReadFile(dir / "title.bmp"), ExpectedBitmap(screen));
}

// Each try after a taken name takes a name not tried before, randomness
// or not: fifteen names taken in a row still leave the sixteenth.
TEST(Replace, EveryTryForTheNewFileTakesANewName) {
    TempDir dir;
    const Bytes screen = MakeScreenFile(27);
    WriteFile(dir / "title.256", screen);
    WriteFile(dir / "title.bmp", {1, 2, 3});
    for (const bool random : {true, false}) {
        SCOPED_TRACE(random ? "with the system's randomness" : "without it");
        RunOptions options;
        options.fixedLayout = true;
        const Strings withoutRandomness = random ? Strings() : Strings{kNoRandomness};
        const int first = NewFileNames(dir, "title.256", options, withoutRandomness).firstCall;
        ASSERT_GT(first, 0);
        Strings faults = withoutRandomness;
        faults.push_back("openat:error=EEXIST:when=" + std::to_string(first) + ".." + std::to_string(first + 14));
        Strings names = NewFileNames(dir, "title.256", options, faults).names;
        ASSERT_EQ(names.size(), 16u);
        std::sort(names.begin(), names.end());
        const auto twice = std::adjacent_find(names.begin(), names.end());
        EXPECT_TRUE(twice == names.end()) << *twice << " was tried twice";
        EXPECT_EQ(ReadFile(dir / "title.bmp"), ExpectedBitmap(screen));
        WriteFile(dir / "title.bmp", {1, 2, 3});
    }
}

// Any name and path that the system takes for the output, it takes for
// the new file too: a 255-byte name, and a path of 4089 bytes whose last
// name is short, with which a new file's longer name would pass PATH_MAX.
TEST(Replace, OutputsOfNamesAndPathsAsLongAsTheSystemTakes) {
    TempDir dir;
    const Bytes screen = MakeScreenFile(26);
    WriteFile(dir / "picture.bmp", PictureBitmap(screen));
    const std::string longName(251, 'n');
    RunOptions options;
    options.directory = dir.path();
    for (int run = 0; run < 2; ++run) {  // a new output, then one replaced
        EXPECT_EQ(RunProgram(kPixfit, {"-o", longName + ".256", "picture.bmp"}, options).output,
                  Line("picture.bmp -> " + longName + ".256"));
    }
    EXPECT_TRUE(fs::exists(dir / (longName + ".256")));

    // Deeper than an absolute path can name: made, filled and read a
    // folder at a time.
    std::string deep;
    int folder = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    while (deep.size() < 4084) {
        const std::size_t length = std::min<std::size_t>(200, 4084 - deep.size() - 1);
        const std::string name(length, deep.size() + 201 < 4084 ? 'd' : 'e');
        ASSERT_EQ(mkdirat(folder, name.c_str(), 0777), 0);
        const int inner = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY);
        close(folder);
        folder = inner;
        deep += name + "/";
    }
    ASSERT_EQ(deep.size(), 4084u);
    const int input = openat(folder, "t.256", O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(write(input, screen.data(), screen.size()), static_cast<ssize_t>(screen.size()));
    close(input);
    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(RunProgram(kPixdump, {deep + "t.256"}, options).output, Line("t.256 -> t.bmp"));
        Bytes written(70000);
        const int output = openat(folder, "t.bmp", O_RDONLY);
        written.resize(static_cast<std::size_t>(std::max<ssize_t>(read(output, written.data(), written.size()), 0)));
        close(output);
        EXPECT_EQ(written, ExpectedBitmap(screen));
        Strings entries;
        DIR* listing = fdopendir(openat(folder, ".", O_RDONLY | O_DIRECTORY));
        ASSERT_NE(listing, nullptr);
        while (const dirent* entry = readdir(listing))
            if (std::string_view(entry->d_name) != "." && std::string_view(entry->d_name) != "..")
                entries.push_back(entry->d_name);
        closedir(listing);
        std::sort(entries.begin(), entries.end());
        EXPECT_EQ(entries, (Strings{"t.256", "t.bmp"})) << "a new file was left behind";
    }
    close(folder);
    // The folders go one at a time too: TempDir can't name them.
    std::system(("cd '" + dir.path().string() + "' && rm -rf d*").c_str());
}

// The new file is its owner's alone until it is the old output's equal:
// created 0600, whatever the old output's mode, so that no one else can
// take a descriptor of it on the way; a new output is created as any new
// file is, 0666 less the umask.
TEST(Replace, TheNewFileIsCreatedOwnerOnly) {
    TempDir dir;
    WriteFile(dir / "title.256", MakeScreenFile(27));
    const auto createdMode = [&] {
        const fs::path trace = dir.path().string() + ".creation";
        RunOptions options;
        options.directory = dir.path();
        RunProgram(STRACE_PROGRAM, {"-qq", "-o", trace.string(), "-e", "trace=openat", kPixdump, "title.256"}, options);
        const Bytes bytes = ReadFile(trace);
        fs::remove(trace);
        const std::string lines(bytes.begin(), bytes.end());
        const std::size_t creation = lines.find("O_CREAT");
        if (creation == std::string::npos) return std::string();
        return lines.substr(creation, lines.find(')', creation) - creation);
    };
    WriteFile(dir / "title.bmp", {1, 2, 3});
    chmod((dir / "title.bmp").c_str(), 0666);
    EXPECT_EQ(createdMode(), "O_CREAT|O_EXCL|O_NOCTTY|O_CLOEXEC, 0600");
    EXPECT_EQ(ReadFile(dir / "title.bmp").size(), kBitmapFileSize);
    fs::remove(dir / "title.bmp");
    EXPECT_EQ(createdMode(), "O_CREAT|O_EXCL|O_NOCTTY|O_CLOEXEC, 0666");
}

// A run of pixdump on `input`, stopped by strace at its first `call` on
// the new file it makes in `folder`, until Resume: the program is
// strace's child, and nothing but a SIGCONT moves it on.
struct StoppedRun {
    Running running;
    int program = 0;
    fs::path newFile;
};

StoppedRun StopAtTheNewFile(const TempDir& dir, const std::string& input, const fs::path& folder,
                            const std::string& call) {
    RunOptions options;
    options.directory = dir.path();
    options.injectedFault = call + ":signal=SIGSTOP:when=1";
    options.faultOnNewFile = true;
    StoppedRun stopped;
    stopped.running = StartProgram(kPixdump, {input}, options);
    for (int wait = 0; wait < 1000 && stopped.newFile.empty(); ++wait) {
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().rfind(".pix", 0) == 0) stopped.newFile = entry.path();
        if (stopped.newFile.empty()) usleep(10000);
    }
    const int strace = stopped.running.pid;
    std::ifstream children("/proc/" + std::to_string(strace) + "/task/" + std::to_string(strace) + "/children");
    children >> stopped.program;
    return stopped;
}

RunResult Resume(const StoppedRun& stopped) {
    // Sent until the run ends: a SIGCONT that comes before the stop is
    // lost, and to a running program it is nothing.
    const std::string state = "/proc/" + std::to_string(stopped.program) + "/stat";
    const auto ended = [&] {
        std::ifstream in(state);
        std::string line;
        std::getline(in, line);
        const std::size_t close = line.rfind(')');
        return close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z';
    };
    while (stopped.program > 0 && !ended()) {
        kill(stopped.program, SIGCONT);
        usleep(10000);
    }
    return WaitFor(stopped.running);
}

// The output's directory renamed while the run writes the new file: the
// output lands where the directory now is, and no new file is left.
TEST(Replace, ADirectoryRenamedDuringTheRunTakesTheOutputAlong) {
    SKIP_UNDER_WINE();
    TempDir dir;
    fs::create_directory(dir / "screens");
    const Bytes screen = MakeScreenFile(28);
    WriteFile(dir / "screens/title.256", screen);
    WriteFile(dir / "screens/title.bmp", {1, 2, 3});
    const StoppedRun stopped = StopAtTheNewFile(dir, "screens/title.256", dir / "screens", "write");
    ASSERT_FALSE(stopped.newFile.empty());
    ASSERT_GT(stopped.program, 0);
    fs::rename(dir / "screens", dir / "moved");
    const RunResult run = Resume(stopped);
    EXPECT_EQ(run.output, Line("title.256 -> title.bmp"));
    EXPECT_EQ(ReadFile(dir / "moved/title.bmp"), ExpectedBitmap(screen));
    EXPECT_EQ(dir.Entries(), (Strings{"moved", "moved/title.256", "moved/title.bmp"}));
}

// Whether another user (nobody) can open `path` for reading or for writing.
bool AnotherUserCanOpen(const fs::path& path) {
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        const int reading = open(path.c_str(), O_RDONLY), writing = open(path.c_str(), O_WRONLY);
        _exit(reading >= 0 || writing >= 0 ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return !WIFEXITED(status) || WEXITSTATUS(status) != 0;
}

// An old output that anyone may read and write: until the new file has
// the old one's mode, no other user can open it, so no one holds a
// descriptor of it that the old output's mode and ACL wouldn't give. The
// run is stopped at its first call on the new file after the create, the
// look at its flags.
TEST(Replace, NoOtherUserCanOpenTheNewFileOnTheWay) {
    SKIP_UNDER_WINE();
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to look as another user";
    TempDir dir;
    chmod(dir.path().c_str(), 0755);
    const Bytes screen = MakeScreenFile(32);
    WriteFile(dir / "title.256", screen);
    WriteFile(dir / "title.bmp", {1, 2, 3});
    chmod((dir / "title.bmp").c_str(), 0666);
    ASSERT_TRUE(AnotherUserCanOpen(dir / "title.bmp"));
    const StoppedRun stopped = StopAtTheNewFile(dir, "title.256", dir.path(), "ioctl");
    ASSERT_FALSE(stopped.newFile.empty());
    const bool opened = AnotherUserCanOpen(stopped.newFile);
    struct stat made = {};
    stat(stopped.newFile.c_str(), &made);
    const RunResult run = Resume(stopped);
    EXPECT_FALSE(opened) << "the new file was open to others";
    EXPECT_EQ(made.st_mode & 07777, 0600u);
    EXPECT_EQ(run.output, Line("title.256 -> title.bmp"));
    EXPECT_EQ(ReadFile(dir / "title.bmp"), ExpectedBitmap(screen));
    struct stat replaced = {};
    stat((dir / "title.bmp").c_str(), &replaced);
    EXPECT_EQ(replaced.st_mode & 07777, 0666u);
}

// An output path that names no file in a directory is refused before
// anything is made.
TEST(Replace, AnOutputPathWithoutANameIsRefusedWithNothingMade) {
    TempDir dir;
    WriteFile(dir / "picture.bmp", PictureBitmap(MakeScreenFile(29)));
    fs::create_directory(dir / "folder");
    RunOptions options;
    options.directory = dir.path();
    for (const std::string& path : {std::string(), std::string("folder/"), std::string("missing/")}) {
        SCOPED_TRACE("-o '" + path + "'");
        const RunResult run = RunProgram(kPixfit, {"-o", path, "picture.bmp"}, options);
        EXPECT_EQ(run.output, Line("Error: Could not write file"));
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(dir.Entries(), (Strings{"folder", "picture.bmp"}));
    }
}

}  // namespace
}  // namespace pix::test
