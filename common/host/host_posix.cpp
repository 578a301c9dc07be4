// The host layer on POSIX systems (Linux, macOS, the BSDs): the process,
// its standard streams, and reading and writing files. How an output is
// created and put in place is in host_posix_output.cpp.
#include "host.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "host_posix.h"

namespace pix::host {
namespace {

constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;

int DescriptorOf(Stream stream) { return stream == Stream::Output ? kStandardOutput : kStandardError; }

// The signals whose default action ends the process (or dumps its core),
// which end a run with a new file to remove: the interrupt ends it with
// status 255; every other ends it as the signal itself does (the shell sees
// 128 + N). KILL can't be caught; PIPE and XFSZ are ignored from the start
// and become write failures. A signal that the parent had ignored (a
// script's background job, nohup) stays ignored.
constexpr int kEndingSignals[] = {
    SIGINT, SIGHUP, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGSEGV, SIGUSR1, SIGUSR2, SIGALRM, SIGTERM,
#if defined(SIGSTKFLT)
    SIGSTKFLT,
#endif
    SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,
#if defined(SIGPWR) && SIGPWR != SIGIO
    SIGPWR,
#endif
#if defined(SIGEMT)
    SIGEMT,
#endif
    SIGSYS,
};
volatile sig_atomic_t installing = 0, deferred = 0;

void EndOnSignal(int signal) {
    // Arrived while its handler was being put in place, before it was
    // known whether the parent had it ignored: decided once that is known.
    if (installing == signal) {
        deferred = signal;
        return;
    }
    if (newFile.pending) {
        std::atomic_signal_fence(std::memory_order_acquire);
        unlinkat(newFile.directory, newFile.name, 0);
    }
    if (signal == SIGINT) _exit(255);
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigaction(signal, &fallback, nullptr);
    raise(signal);  // delivered, by its default action, as the handler returns
}

void SetDisposition(int signal, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

// A file that lands on standard input, output or error (one the parent left
// closed) is moved above them, so that no line meant for standard output
// ever goes into it. Costs nothing when 0 to 2 are open, as they are.
int AboveStandardDescriptors(int descriptor) {
    if (descriptor < 0 || descriptor > 2) return descriptor;
    const int moved = fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
    const int error = errno;
    close(descriptor);
    errno = error;
    return moved;
}

// The handler in place of the signal's default, in one call that also
// tells the disposition it replaces; one the parent had ignored is put
// back.
// The handler's disposition, made once for all the signals it is set
// for: another ending signal waits until this one's handler has ended the
// run.
struct sigaction EndingAction() {
    struct sigaction action = {};
    action.sa_handler = EndOnSignal;
    sigfillset(&action.sa_mask);
    return action;
}

void EndOn(int signal, const struct sigaction& action) {
    struct sigaction inherited = {};
    installing = signal;
    sigaction(signal, &action, &inherited);
    const bool ignored = inherited.sa_handler == SIG_IGN;
    if (ignored) sigaction(signal, &inherited, nullptr);
    installing = 0;
    if (deferred == signal && !ignored) EndOnSignal(signal);
    deferred = 0;
}

}  // namespace

Status FromErrno(int number) { return number >= 1 && number <= 255 ? number : kNoErrorNumber; }

FileId IdentityOf(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

NewFile newFile;

void SetNewFilePending(bool pending) {
    // The name is whole before a handler can see the flag, and the flag
    // gone before the name changes.
    if (pending) std::atomic_signal_fence(std::memory_order_release);
    newFile.pending = pending ? 1 : 0;
    if (!pending) std::atomic_signal_fence(std::memory_order_release);
}

void RemoveNewFile() {
    if (newFile.pending) unlinkat(newFile.directory, newFile.name, 0);
    SetNewFilePending(false);
}

void RemoveNewFileOnTermination() {
    static bool handled = false;
    if (handled) return;
    const struct sigaction action = EndingAction();
    for (const int signal : kEndingSignals)
        if (signal != SIGINT) EndOn(signal, action);
#if defined(SIGRTMIN)
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) EndOn(signal, action);
#endif
    handled = true;
}

int OpenRetrying(int directory, const char* path, int flags, mode_t mode) {
    int descriptor;
    do descriptor = openat(directory, path, flags | O_CLOEXEC, mode);
    while (descriptor < 0 && errno == EINTR);
    return AboveStandardDescriptors(descriptor);
}

Status WriteAll(int descriptor, const void* data, std::size_t count) {
    const char* next = static_cast<const char*>(data);
    while (count > 0) {
        const ssize_t written = write(descriptor, next, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            return FromErrno(errno);
        }
        if (written == 0) return kNoErrorNumber;
        next += written;
        count -= static_cast<std::size_t>(written);
    }
    return kOk;
}

void Start() {
    // The interrupt's handler is there from the start, for its status;
    // the others only once there is a new file to remove.
    EndOn(SIGINT, EndingAction());
    // A closed pipe and a file-size limit become write failures (EPIPE,
    // EFBIG) that reach the fatal report, instead of ending the process.
    SetDisposition(SIGPIPE, SIG_IGN);
    SetDisposition(SIGXFSZ, SIG_IGN);
#if defined(__GLIBC__)
    // A run's large buffers (the input, the decoder's, the picture's) come
    // and go one after another. glibc gives each one over 128 KiB a mapping
    // of its own and unmaps it at its release, so that the next one's pages
    // are faulted in afresh, each fault costing as much as some thousands
    // of instructions; kept in the heap, the pages one buffer leaves serve
    // the next. A run is short, so the heap needn't shrink meanwhile.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);  // the most glibc takes on a 64-bit host
    mallopt(M_TRIM_THRESHOLD, 32 << 20);
#endif
}

// Names are the bytes the system hands over and takes back.
void TakeArguments(int&, char**&) {}

namespace {

// A descriptor open for reading, taken into `file` with what fstat says of
// it; closed where it is refused.
Status TakeForReading(int descriptor, File& file) {
    struct stat info;
    Status refusal = kOk;
    if (fstat(descriptor, &info) != 0) {
        refusal = FromErrno(errno);
    } else if (S_ISDIR(info.st_mode)) {
        refusal = kIsDirectory;
    }
    if (refusal != kOk) {
        close(descriptor);
        return refusal;
    }
    file = File{};
    file.handle = descriptor;
    file.id = IdentityOf(info);
    // A pipe, a FIFO or a device tells no size, nor does a file that
    // reports 0 (/proc's); only their bytes can.
    file.sizeKnown = S_ISREG(info.st_mode) && info.st_size > 0;
    file.size = file.sizeKnown ? static_cast<std::uint64_t>(info.st_size) : 0;
    return kOk;
}

// A descriptor of a standard stream's own, above the three, so that its
// close leaves the stream open.
int DuplicateStandard(int descriptor) { return fcntl(descriptor, F_DUPFD_CLOEXEC, kStandardError + 1); }

}  // namespace

namespace {

// The path of the file opened for reading last, for the output that may
// be it under another spelling.
struct ReadAs {
    char path[PATH_MAX];
    FileId id;
    bool known = false;
} lastRead;

}  // namespace

const char* PathReadAs(const FileId& id) { return lastRead.known && lastRead.id == id ? lastRead.path : nullptr; }

Status OpenForReading(const char* path, File& file) {
    const int descriptor = OpenRetrying(AT_FDCWD, path, O_RDONLY | O_NOCTTY);
    if (descriptor < 0) return FromErrno(errno);
    const Status taken = TakeForReading(descriptor, file);
    const std::size_t length = std::strlen(path);
    lastRead.known = taken == kOk && length < sizeof lastRead.path;
    if (lastRead.known) {
        std::memcpy(lastRead.path, path, length + 1);
        lastRead.id = file.id;
    }
    return taken;
}

Status OpenStandardInput(File& file) {
    const int descriptor = DuplicateStandard(kStandardInput);
    if (descriptor < 0) return FromErrno(errno);
    return TakeForReading(descriptor, file);
}

Status OpenStandardOutput(File& file) {
    const int descriptor = DuplicateStandard(kStandardOutput);
    if (descriptor < 0) return FromErrno(errno);
    file = File{};
    file.handle = descriptor;
    return kOk;
}

Status IdentifyStandardOutput(FileId& id) {
    struct stat info;
    if (fstat(kStandardOutput, &info) != 0) return FromErrno(errno);
    id = IdentityOf(info);
    return kOk;
}

Status Read(File& file, void* buffer, std::size_t count) {
    // A pipe may deliver a piece at a time; only the end of the file stops
    // the read short.
    char* next = static_cast<char*>(buffer);
    while (count > 0) {
        const ssize_t got = read(Descriptor(file), next, count);
        if (got < 0) {
            if (errno == EINTR) continue;
            return FromErrno(errno);
        }
        if (got == 0) break;
        next += got;
        count -= static_cast<std::size_t>(got);
        file.position += static_cast<std::uint64_t>(got);
    }
    std::memset(next, 0, count);
    return kOk;
}

Status Write(File& file, const void* data, std::size_t count) {
    const Status status = WriteAll(Descriptor(file), data, count);
    if (status == kOk) file.position += count;
    return status;
}

Status Seek(File& file, std::uint64_t offset) {
    if (offset == file.position) return kOk;
    if (lseek(Descriptor(file), static_cast<off_t>(offset), SEEK_SET) < 0) return FromErrno(errno);
    file.position = offset;
    return kOk;
}

Status QuerySize(const File& file, std::uint64_t& size) {
    // Taken by the fstat of the open, which costs no further call.
    size = file.size;
    return kOk;
}

Status Close(File& file) {
    const int descriptor = Descriptor(file);
    file.handle = -1;
    // A new file is to take an old output's place: its data reach the disk
    // before the rename does, or a power cut could leave an empty file.
    Status synced = kOk;
    if (ReplacesAnOutput(file) && fdatasync(descriptor) != 0) synced = FromErrno(errno);
    // After an interrupted close the descriptor is gone on Linux; trying
    // again could close a descriptor that another open has reused.
    if (close(descriptor) != 0 && errno != EINTR && synced == kOk) synced = FromErrno(errno);
    return synced;
}

Status WriteText(Stream stream, std::string_view text) {
    return WriteAll(DescriptorOf(stream), text.data(), text.size());
}

bool IsTerminal(Stream stream) { return isatty(DescriptorOf(stream)) == 1; }

void EndProcess(int status) {
    RemoveNewFile();
    _exit(status);
}

}  // namespace pix::host
