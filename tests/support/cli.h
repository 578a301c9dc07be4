// Running the built programs as a user would, in a fresh directory, and
// looking at what they leave behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// A test build for programs of another host names the program that runs
// them (Wine for Windows programs) and that host's line end.
#ifndef PIX_PROGRAM_RUNNER
#define PIX_PROGRAM_RUNNER ""
#endif
#ifndef PIX_LINE_END
#define PIX_LINE_END "\n"
#endif

namespace pix::test {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::string_view kRunner = PIX_PROGRAM_RUNNER;
inline constexpr std::string_view kLineEnd = PIX_LINE_END;
inline constexpr bool kUnderWine = !kRunner.empty();

// A line of the programs' output, with the line end.
inline std::string Line(std::string_view text) { return std::string(text) + std::string(kLineEnd); }

// For tests that need what only a POSIX host gives a program: its
// resource limits, signals, privileges and system calls.
#define SKIP_UNDER_WINE() \
    if (kUnderWine) GTEST_SKIP() << "needs a POSIX host's process controls"

// A fresh directory, removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // The names of the regular files, links and directories below it, sorted.
    std::vector<std::string> Entries() const;

private:
    std::filesystem::path path_;
};

// A small file system of its own, mounted for the length of a test, for
// what only a separate one shows (a full disk, other inode numbers); where
// it can't be mounted (not root), mounted() is false.
class Tmpfs {
public:
    Tmpfs(const std::filesystem::path& at, const std::string& options);
    ~Tmpfs();
    Tmpfs(const Tmpfs&) = delete;
    Tmpfs& operator=(const Tmpfs&) = delete;
    bool mounted() const { return mounted_; }

private:
    std::filesystem::path at_;
    bool mounted_ = false;
};

Bytes ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const Bytes& bytes);

// Closed: descriptor 1 not open at all, as after `>&-` in a shell.
// Terminal: a pseudo-terminal in raw mode, whose bytes are captured as
// they come. IntoFile: the file RunOptions::outputFile names in the
// directory, opened as a shell's `>` opens it.
enum class StandardOutput { Captured, DevFull, ClosedPipe, Closed, Terminal, IntoFile };

// A run starts as a shell starts a command in the foreground: signals at
// their defaults, descriptors 0 to 2 open and no others, unless an option
// here says otherwise.
struct RunOptions {
    std::filesystem::path directory;  // the working directory of the run
    StandardOutput output = StandardOutput::Captured;
    // With StandardOutput::Terminal: standard input the same terminal, as
    // a command typed in an interactive shell has it.
    bool inputFromTerminal = false;
    std::string outputFile;  // for StandardOutput::IntoFile
    std::int64_t fileSizeLimit = -1;  // RLIMIT_FSIZE in bytes (SIGXFSZ stays at its default)
    bool interruptIgnored = false;    // SIGINT ignored, as a script's background job has it
    int ignoredSignal = 0;            // another signal ignored, as nohup leaves SIGHUP
    bool unprivileged = false;        // run as nobody when the tests run as root
    std::vector<std::string> environment;  // NAME=VALUE settings added for the run
    Bytes standardInput;  // fed through a pipe by a process of its own; /dev/null when empty
    // The same bytes fed instead through a FIFO made under this name in the
    // directory, with standard input left at /dev/null.
    std::string inputFifo;
    // A system call made to fail for real by strace, as "SYSCALL:error=NAME:when=N":
    // the Nth such call on `faultFile` (a file that exists when the run
    // starts) fails; with `faultOnNewFile`, the Nth on a file that the run
    // creates; with neither, the Nth of the run. The exit status is the
    // program's.
    std::string injectedFault;
    std::string faultFile;
    bool faultOnNewFile = false;
    // Address randomisation off, so that where the stack lies is the same
    // in every run (as it is for a fault aimed at the new file).
    bool fixedLayout = false;
    // Standard error captured into RunResult::errors; otherwise it is the
    // test's own, except under a runner, whose messages are captured all
    // the same, to be shown with a failure.
    bool captureErrors = false;
};

struct RunResult {
    std::string output;    // standard output, byte for byte
    std::string errors;    // standard error, where RunOptions::captureErrors asks for it
    int exitStatus = -1;   // -1 when the run ended by a signal
    int signal = 0;
};

// The file that a run's standard output is captured in, for a fault aimed
// at it.
std::filesystem::path CapturePath(const RunOptions& options);

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& options);

// The run of a program of this host, without the runner, in a build whose
// programs under test are another host's.
RunResult RunProgramHere(const std::string& program, const std::vector<std::string>& args,
                         const RunOptions& options);

// The same run started in the background, for tests that act on it while
// it runs; WaitFor collects it.
struct Running {
    int pid = -1;
    int feeder = -1;  // the process that writes standard input
    int terminal = -1;  // the pseudo-terminal's far end, for StandardOutput::Terminal
    std::filesystem::path capture;
    std::filesystem::path errors;  // empty unless standard error is captured
    std::string command;  // the command line, for a failure's report
};
Running StartProgram(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& options);
RunResult WaitFor(const Running& running);

// Runs the program on `fifo`, a FIFO in the options' directory with no
// writer, so that it blocks in the open, and sends it SIGINT there. A run
// that is still waiting a moment later is then given `input` through the
// FIFO, and goes on.
RunResult InterruptInFifoOpen(const std::string& program, const std::string& fifo, const RunOptions& options,
                              const Bytes& input = {});

// Waits until the process sleeps in the kernel function `where` (as
// /proc/PID/wchan names it), so that a signal sent next arrives at a known
// point. False after a few seconds.
bool WaitUntilSleepingIn(int pid, const std::string& where);

// What the runs finished since the last call did (command line, status,
// standard output and standard error), as text for a failure's report;
// the record starts afresh.
std::string TakeRunRecord();

}  // namespace pix::test
