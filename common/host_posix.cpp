// The host layer on POSIX systems (Linux, macOS, the BSDs).
#include "host.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pix::host {
namespace {

constexpr int kStandardOutput = 1;

Status FromErrno(int number) {
    return number >= 1 && number <= 255 ? number : kNoErrorNumber;
}

int Descriptor(const File& file) { return static_cast<int>(file.handle); }

FileId IdentityOf(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

void EndOnInterrupt(int) { _exit(255); }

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
    const int moved = fcntl(descriptor, F_DUPFD, 3);
    const int error = errno;
    close(descriptor);
    errno = error;
    return moved;
}

int OpenRetrying(const char* path, int flags) {
    int descriptor;
    do descriptor = open(path, flags, 0666);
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

}  // namespace

void Start() {
    // An interrupt that the parent set to be ignored (a script's background
    // job) stays ignored.
    struct sigaction inherited;
    if (sigaction(SIGINT, nullptr, &inherited) != 0 || inherited.sa_handler != SIG_IGN)
        SetDisposition(SIGINT, EndOnInterrupt);
    // A closed pipe and a file-size limit become write failures (EPIPE,
    // EFBIG) that reach the fatal report, instead of ending the process.
    SetDisposition(SIGPIPE, SIG_IGN);
    SetDisposition(SIGXFSZ, SIG_IGN);
}

// Names are the bytes the system hands over and takes back.
void TakeArguments(int&, char**&) {}

Status OpenForReading(const char* path, File& file) {
    const int descriptor = OpenRetrying(path, O_RDONLY | O_NOCTTY);
    if (descriptor < 0) return FromErrno(errno);

    struct stat info;
    Status refusal = kOk;
    if (fstat(descriptor, &info) != 0) {
        refusal = FromErrno(errno);
    } else if (S_ISDIR(info.st_mode)) {
        refusal = EISDIR;
    }
    if (refusal != kOk) {
        close(descriptor);
        return refusal;
    }
    file = File{};
    file.handle = descriptor;
    file.id = IdentityOf(info);
    // A pipe, a FIFO or a device tells no size; only its bytes can.
    file.sizeKnown = S_ISREG(info.st_mode);
    file.size = file.sizeKnown ? static_cast<std::uint64_t>(info.st_size) : 0;
    return kOk;
}

Status CreateForWriting(const char* path, const FileId& keep, File& file) {
    // Opened without emptying it, and emptied only once it is known not to
    // be the input: whatever the path leads to, and whatever happens to it
    // meanwhile, a refusal never touches the input. Not blocking keeps a
    // FIFO with no reader (the input itself, say) from holding the run.
    const int descriptor = OpenRetrying(path, O_WRONLY | O_CREAT | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0) return FromErrno(errno);
    struct stat info;
    Status refusal = kOk;
    if (fstat(descriptor, &info) != 0) {
        refusal = FromErrno(errno);
    } else if (IdentityOf(info) == keep) {
        refusal = EEXIST;
    } else if (S_ISREG(info.st_mode)) {
        if (info.st_size > 0 && ftruncate(descriptor, 0) != 0) refusal = FromErrno(errno);
    } else if (fcntl(descriptor, F_SETFL, 0) != 0) {
        refusal = FromErrno(errno);  // a pipe or a device: back to blocking writes
    }
    if (refusal != kOk) {
        close(descriptor);
        return refusal;
    }
    file = File{};
    file.handle = descriptor;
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
    // After an interrupted close the descriptor is gone on Linux; trying
    // again could close a descriptor that another open has reused.
    if (close(descriptor) != 0 && errno != EINTR) return FromErrno(errno);
    return kOk;
}

Status WriteStandardOutput(std::string_view text) {
    return WriteAll(kStandardOutput, text.data(), text.size());
}

void EndProcess(int status) { _exit(status); }

}  // namespace pix::host
