#include "cli.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <sys/mount.h>
#include <sys/personality.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "trace.h"

namespace pix::test {
namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "pixtest-XXXXXX").string();
    // mkdtemp writes the real name over the six X's in place, so `pattern` holds the directory's
    // path afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    // Open to everyone, for the runs made as an unprivileged user.
    fs::permissions(path_, fs::perms::all);
}

TempDir::~TempDir() {
    // A destructor mustn't throw, so a directory that can't be removed is left behind without
    // failing the test.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(path_))
        names.push_back(entry.path().lexically_relative(path_).generic_string());
    std::sort(names.begin(), names.end());
    return names;
}

Tmpfs::Tmpfs(const fs::path& at, const std::string& options) : at_(at) {
    fs::create_directory(at_);
    // Mounting needs privileges, so a failure is kept in `mounted_` for the test to skip on, not
    // thrown.
    mounted_ = mount("pixtest", at_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    // Set after the mount, since the new file system's root has its own mode and hides that of the
    // directory beneath.
    if (mounted_) fs::permissions(at_, fs::perms::all);
}

Tmpfs::~Tmpfs() {
    // Has to happen before the surrounding TempDir is removed, because a mount point in use can't
    // be deleted. A Tmpfs declared after its TempDir is destroyed first.
    if (mounted_) umount(at_.c_str());
}

Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
    // Sets mode 0644 whatever the umask, so a run that has dropped its privileges can still read
    // the file.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
}

fs::path CapturePath(const RunOptions& options) {
    // Lies beside the directory, not in it, so that Entries doesn't list it: /tmp/a gives
    // /tmp/a.stdout. The name depends on the directory alone, so two runs in one directory mustn't
    // overlap.
    return options.directory.parent_path() / (options.directory.filename().string() + ".stdout");
}

namespace {

[[noreturn]] void ChildFails(const char* what) {
    const std::string line = std::string("test runner: ") + what + " failed\n";
    (void)!write(2, line.data(), line.size());
    // _exit skips the exit handlers and stream buffers that the fork copied from the test process,
    // which would otherwise run or be written twice.
    _exit(127);
}

// A shell's foreground command: signals at their defaults and unblocked,
// but for one the options have ignored.
void ResetSignals(bool interruptIgnored, int ignoredSignal) {
    for (int sig = 1; sig < NSIG; ++sig)
        if (sig != SIGKILL && sig != SIGSTOP) signal(sig, SIG_DFL);
    // An ignored signal stays ignored across exec.
    if (interruptIgnored) signal(SIGINT, SIG_IGN);
    if (ignoredSignal != 0) signal(ignoredSignal, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

void Install(int from, int to, const char* what) {
    // A negative `from` is an open that failed, which lets callers pass the result of open
    // straight in.
    if (from < 0 || dup2(from, to) < 0) ChildFails(what);
}

void SetUpChild(const RunOptions& options, bool usingRunner, int captureFile, int errorsFile, int closedPipeEnd,
                int inputPipeEnd, int terminal) {
    if (chdir(options.directory.c_str()) != 0) ChildFails("chdir");
    if (inputPipeEnd >= 0) {
        Install(inputPipeEnd, 0, "stdin");
    } else if (options.inputFromTerminal && terminal >= 0) {
        Install(dup(terminal), 0, "stdin");
    } else {
        Install(open("/dev/null", O_RDONLY), 0, "stdin");
    }
    // Memory that malloc hands out is never zero (glibc fills it with
    // 0xAA), so that no result can come from memory the program never set.
    putenv(const_cast<char*>("MALLOC_PERTURB_=85"));
    for (const std::string& setting : options.environment) putenv(const_cast<char*>(setting.c_str()));
    switch (options.output) {
        case StandardOutput::Captured: Install(captureFile, 1, "stdout"); break;
        case StandardOutput::DevFull: Install(open("/dev/full", O_WRONLY), 1, "stdout"); break;
        case StandardOutput::ClosedPipe: Install(closedPipeEnd, 1, "stdout"); break;
        case StandardOutput::Closed: close(1); break;
        case StandardOutput::Terminal: Install(terminal, 1, "stdout"); break;
        case StandardOutput::IntoFile:
            Install(open(options.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666), 1, "stdout");
            break;
    }
    // The programs write to standard error only when their output goes to
    // standard output. A runner's is a file, never the test's own, which
    // the processes Wine leaves behind would hold open; what Wine says
    // there is shown with a failure. Wine hands the programs names as a
    // desktop's UTF-8 locale spells them.
    if (errorsFile >= 0) Install(errorsFile, 2, "stderr");
    if (usingRunner) {
        putenv(const_cast<char*>("LC_ALL=C.UTF-8"));
        putenv(const_cast<char*>("WINEDEBUG=-all,err+all"));
    }
    // Nothing else stays open, as after a shell's redirections.
    for (int descriptor = 3; descriptor < 64; ++descriptor) close(descriptor);
    ResetSignals(options.interruptIgnored, options.ignoredSignal);
    // A run that a signal ends leaves no core file among the files a test
    // looks at, whatever the test's own limit.
    const rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // A fault aimed at the new file is placed by counting the calls of a
    // rehearsal; a sanitizer's start reads the memory map, in more or fewer
    // calls as the layout falls, so the layout is held still for both.
    if (options.faultOnNewFile || options.fixedLayout) personality(ADDR_NO_RANDOMIZE);
    // Wine's loader, without the preloader that would keep them free for
    // it, needs the fixed addresses of Windows' shared data: with the
    // layout drawn at random, the heap now and then lies there first and
    // the run ends at once with status 1 and nothing done ("failed to map
    // the shared user data"). Its children inherit the layout.
    if (usingRunner) personality(ADDR_NO_RANDOMIZE);
    if (options.fileSizeLimit >= 0) {
        const rlimit limit = {static_cast<rlim_t>(options.fileSizeLimit),
                              static_cast<rlim_t>(options.fileSizeLimit)};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) ChildFails("setrlimit");
    }
    if (options.unprivileged && geteuid() == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) ChildFails("dropping privileges");
    }
}

// A process of its own writes the input into a pipe or a FIFO, so that an
// input of any size arrives while the program reads it; a reader that stops
// early only ends the writing. `readEnd` is the pipe's, or -1 for a FIFO.
int StartFeeder(const Bytes& bytes, const fs::path& fifo, int& readEnd) {
    int ends[2] = {-1, -1};
    if (fifo.empty() ? pipe(ends) != 0 : mkfifo(fifo.c_str(), 0666) != 0)
        throw std::runtime_error("no pipe for the input");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // While the feeder held a read end itself, its writes would not fail once the program had
        // gone, and a full pipe would block it forever.
        if (ends[0] >= 0) close(ends[0]);
        // Makes a write without a reader return an error, which ends the loop below quietly.
        signal(SIGPIPE, SIG_IGN);
        // Opening a FIFO for writing blocks until a reader opens it, so this is done in the feeder
        // and not in the test process.
        const int out = fifo.empty() ? ends[1] : open(fifo.c_str(), O_WRONLY);
        std::size_t done = 0;
        while (out >= 0 && done < bytes.size()) {
            const ssize_t written = write(out, bytes.data() + done, bytes.size() - done);
            if (written <= 0) break;
            done += static_cast<std::size_t>(written);
        }
        _exit(0);
    }
    // The program sees the end of its input when the last write end closes, so the parent mustn't
    // keep one.
    if (ends[1] >= 0) close(ends[1]);
    readEnd = ends[0];
    return pid;
}

// Takes the number after the last "when=", which the fault must contain:
// "write:error=ENOSPC:when=2" gives 2.
int WhichCall(const std::string& fault) { return std::stoi(fault.substr(fault.rfind("when=") + 5)); }

Running Start(std::string_view runner, const std::string& program, const std::vector<std::string>& args,
              const RunOptions& options) {
    Running running;
    running.capture = CapturePath(options);
    // Opened here, so that an unprivileged run can still write to it.
    const int captureFile = open(running.capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (captureFile < 0) throw std::runtime_error("cannot create " + running.capture.string());
    int errorsFile = -1;
    if (options.captureErrors || !runner.empty()) {
        running.errors = running.capture.string() + "-errors";
        errorsFile = open(running.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (errorsFile < 0) throw std::runtime_error("cannot create " + running.errors.string());
    }
    int pipeEnds[2] = {-1, -1};
    if (options.output == StandardOutput::ClosedPipe) {
        if (pipe(pipeEnds) != 0) throw std::runtime_error("pipe failed");
        close(pipeEnds[0]);  // no reader: every write to the pipe fails
    }
    int terminalEnd = -1;
    if (options.output == StandardOutput::Terminal) {
        termios raw;
        cfmakeraw(&raw);
        if (openpty(&running.terminal, &terminalEnd, nullptr, &raw, nullptr) != 0)
            throw std::runtime_error("openpty failed");
    }
    int inputEnd = -1;
    if (!options.standardInput.empty()) {
        const fs::path fifo = options.inputFifo.empty() ? fs::path() : options.directory / options.inputFifo;
        running.feeder = StartFeeder(options.standardInput, fifo, inputEnd);
    }

    std::vector<std::string> command;
    if (!runner.empty()) command.emplace_back(runner);
    if (!options.injectedFault.empty()) {
        const std::string call = options.injectedFault.substr(0, options.injectedFault.find(':'));
        command.insert(command.end(), {STRACE_PROGRAM, "-qq", "-o", "/dev/null"});
        std::string fault = options.injectedFault;
        if (options.faultOnNewFile) {
            fault = fault.substr(0, fault.rfind("when=")) + "when=" +
                    std::to_string(CallOnNewFile(program, args, options, call, WhichCall(fault)));
        } else if (!options.faultFile.empty()) {
            command.insert(command.end(), {"-P", options.faultFile});
        }
        command.insert(command.end(), {"-e", "trace=" + call, "-e", "inject=" + fault});
    }
    command.push_back(program);
    command.insert(command.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : command) {
        argv.push_back(word.data());
        running.command += (running.command.empty() ? "" : " ") + word;
    }
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        SetUpChild(options, !runner.empty(), captureFile, errorsFile, pipeEnds[1], inputEnd, terminalEnd);
        execv(argv[0], argv.data());
        ChildFails("exec");
    }
    close(captureFile);
    if (errorsFile >= 0) close(errorsFile);
    if (terminalEnd >= 0) close(terminalEnd);
    if (pipeEnds[1] >= 0) close(pipeEnds[1]);
    if (inputEnd >= 0) close(inputEnd);
    running.pid = pid;
    return running;
}

}  // namespace

Running StartProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options) {
    return Start(kRunner, program, args, options);
}

RunResult RunProgramHere(const std::string& program, const std::vector<std::string>& args,
                         const RunOptions& options) {
    return WaitFor(Start("", program, args, options));
}

namespace {

// The runs finished since the record was last taken, described.
std::vector<std::string> runRecord;

// Bytes as C would write them in a string, cut after `limit` of them.
std::string Quoted(std::string_view bytes, std::size_t limit = 2000) {
    std::string text = "\"";
    for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\\' || c == '"') {
            text += '\\';
            text += static_cast<char>(c);
        } else if (c == '\n') {
            text += "\\n";
        } else if (c == '\r') {
            text += "\\r";
        } else if (c < 32 || c == 127) {
            static constexpr char kHex[] = "0123456789abcdef";
            text += {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
        } else {
            text += static_cast<char>(c);
        }
    }
    text += '"';
    if (bytes.size() > limit) text += " (" + std::to_string(bytes.size()) + " bytes in all)";
    return text;
}

void Record(const Running& running, const RunResult& result) {
    std::string entry = "run: " + running.command + "\n  ";
    entry += result.signal != 0 ? "ended by signal " + std::to_string(result.signal)
                                : "exit status " + std::to_string(result.exitStatus);
    entry += "\n  standard output: " + Quoted(result.output);
    if (!running.errors.empty()) entry += "\n  standard error: " + Quoted(result.errors);
    runRecord.push_back(entry + "\n");
}

int Reap(int pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    }
    return status;
}

}  // namespace

RunResult WaitFor(const Running& running) {
    const int status = Reap(running.pid);
    if (running.feeder >= 0) {
        kill(running.feeder, SIGKILL);  // a run that never opened its FIFO leaves it waiting
        Reap(running.feeder);
    }
    RunResult result;
    if (running.terminal >= 0) {
        // What the run wrote stays in the terminal until it is read; with
        // the run gone, reading ends in EIO.
        char bytes[4096];
        for (ssize_t got; (got = read(running.terminal, bytes, sizeof bytes)) > 0;) result.output.append(bytes, got);
        close(running.terminal);
    }
    if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    if (fs::exists(running.capture)) {
        const Bytes bytes = ReadFile(running.capture);
        result.output.append(bytes.begin(), bytes.end());
        fs::remove(running.capture);
    }
    if (!running.errors.empty()) {
        const Bytes bytes = ReadFile(running.errors);
        result.errors.assign(bytes.begin(), bytes.end());
        fs::remove(running.errors);
    }
    Record(running, result);
    return result;
}

std::string TakeRunRecord() {
    // The last few, which a failure is about.
    constexpr std::size_t kShown = 8;
    std::string text;
    if (runRecord.size() > kShown) {
        text.append(std::to_string(runRecord.size() - kShown));
        text.append(" earlier runs not shown\n");
    }
    for (std::size_t i = runRecord.size() > kShown ? runRecord.size() - kShown : 0; i < runRecord.size(); ++i)
        text += runRecord[i];
    runRecord.clear();
    return text;
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& options) {
    return WaitFor(StartProgram(program, args, options));
}

RunResult InterruptInFifoOpen(const std::string& program, const std::string& fifo, const RunOptions& options,
                              const Bytes& input) {
    const fs::path path = options.directory / fifo;
    if (mkfifo(path.c_str(), 0666) != 0) throw std::runtime_error("mkfifo failed");
    const Running running = StartProgram(program, {fifo}, options);
    // wait_for_partner is the kernel function in which an open of a FIFO sleeps until the other
    // side arrives. Waiting for it ensures that the signal lands inside the open and not before
    // it.
    if (!WaitUntilSleepingIn(running.pid, "wait_for_partner")) {
        kill(running.pid, SIGKILL);
        WaitFor(running);
        throw std::runtime_error("the run never blocked in the open of the FIFO");
    }
    kill(running.pid, SIGINT);
    // Gives the run time to act on the signal before a writer turns up and lets the open succeed.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Without a reader left (the run ended), the open fails at once.
    const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) {
        // Clears O_NONBLOCK, which was wanted for the open alone, so that a large input waits for
        // the reader and isn't cut short.
        fcntl(writer, F_SETFL, 0);
        const ssize_t written = write(writer, input.data(), input.size());
        close(writer);
        if (written != static_cast<ssize_t>(input.size())) throw std::runtime_error("FIFO not written");
    }
    return WaitFor(running);
}

bool WaitUntilSleepingIn(int pid, const std::string& where) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const fs::path wchan = "/proc/" + std::to_string(pid) + "/wchan";
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(wchan);
        std::string current;
        // Polled, as the kernel gives no notice of a process falling asleep. A process that has
        // gone, or sleeps elsewhere, yields false after the ten seconds.
        if (in >> current && current == where) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

}  // namespace pix::test
