// The host layer on POSIX systems (Linux, macOS, the BSDs).
#include "host.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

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

// The new file an output is being written to, until it is in place: the
// interrupt and every end of the process remove it. Its name is set before
// the flag, so that the handler only ever sees a whole name.
char newFile[PATH_MAX + 32];
char outputPath[PATH_MAX];
volatile sig_atomic_t newFilePending = 0;

void RemoveNewFile() {
    if (newFilePending) unlink(newFile);
    newFilePending = 0;
}

void EndOnInterrupt(int) {
    if (newFilePending) unlink(newFile);  // async-signal-safe
    _exit(255);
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
    const int moved = fcntl(descriptor, F_DUPFD, 3);
    const int error = errno;
    close(descriptor);
    errno = error;
    return moved;
}

int OpenRetrying(const char* path, int flags, mode_t mode = 0666) {
    int descriptor;
    do descriptor = open(path, flags, mode);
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
    // A pipe, a FIFO or a device tells no size, nor does a file that
    // reports 0 (/proc's); only their bytes can.
    file.sizeKnown = S_ISREG(info.st_mode) && info.st_size > 0;
    file.size = file.sizeKnown ? static_cast<std::uint64_t>(info.st_size) : 0;
    return kOk;
}

namespace {

// The output opened as it is and emptied, for a path that a rename can't
// replace. No O_CREAT: the path is known to lead to an existing file, and a
// link is never followed to make one. Not blocking keeps a FIFO with no
// reader (the input itself, say) from holding the run.
Status OpenInPlace(const char* path, const FileId& keep, File& file) {
    const int descriptor = OpenRetrying(path, O_WRONLY | O_NOCTTY | O_NONBLOCK);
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

// Names the new file ".NAME.XXXXXXXXXXXX" in the output's directory, with
// twelve random letters: a dot file, out of the way of every name the
// programs give an output. False when the path is too long to name one.
bool NameNewFile(const char* path, std::uint64_t random) {
    const std::size_t length = std::strlen(path);
    const char* slash = std::strrchr(path, '/');
    const std::size_t directory = slash == nullptr ? 0 : static_cast<std::size_t>(slash - path) + 1;
    constexpr std::size_t kSuffix = 1 + 1 + 12;  // the two dots and the letters
    if (length + kSuffix >= sizeof newFile) return false;
    std::memcpy(newFile, path, directory);
    char* next = newFile + directory;
    *next++ = '.';
    std::memcpy(next, path + directory, length - directory);
    next += length - directory;
    *next++ = '.';
    for (int i = 0; i < 12; ++i, random >>= 5) *next++ = "abcdefghijklmnopqrstuvwxyz234567"[random & 31];
    *next = '\0';
    return true;
}

std::uint64_t RandomBits(std::uint64_t previous) {
    std::uint64_t bits = 0;
    if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != sizeof bits) {
        // Without the system's randomness: where the stack lies, stirred.
        int here = 0;
        bits = reinterpret_cast<std::uintptr_t>(&here);
    }
    return (bits ^ previous) * 0x9E3779B97F4A7C15u + 1;
}

// Creates the new file beside the output with `mode`, under a name that no
// file has (a name taken is tried again), and keeps the output's path for
// PutInPlace.
Status CreateNewFile(const char* path, mode_t mode, int& descriptor) {
    const std::size_t length = std::strlen(path);
    if (length >= sizeof outputPath) return ENAMETOOLONG;
    std::memcpy(outputPath, path, length + 1);
    std::uint64_t random = 0;
    for (int attempt = 0; attempt < 16; ++attempt) {
        random = RandomBits(random);
        if (!NameNewFile(path, random)) return ENAMETOOLONG;
        newFilePending = 1;
        descriptor = OpenRetrying(newFile, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, mode);
        if (descriptor >= 0) return kOk;
        newFilePending = 0;
        if (errno != EEXIST) return FromErrno(errno);
    }
    return EEXIST;
}

}  // namespace

Status CreateForWriting(const char* path, const FileId& keep, File& file) {
    struct stat info;
    const bool exists = lstat(path, &info) == 0;
    if (!exists && errno != ENOENT) return FromErrno(errno);
    if (exists) {
        // A link is written through, as long as it leads to a file.
        if (S_ISLNK(info.st_mode)) return stat(path, &info) == 0 ? OpenInPlace(path, keep, file) : FromErrno(errno);
        if (IdentityOf(info) == keep) return EEXIST;
        if (!S_ISREG(info.st_mode) || info.st_nlink > 1) return OpenInPlace(path, keep, file);
        // Proved writable before anything is written, as an open in place
        // would: read-only and immutable files stay refused.
        if (access(path, W_OK) != 0) return FromErrno(errno);
    }
    const mode_t mode = exists ? info.st_mode & 0777 : 0666;
    int descriptor = -1;
    const Status created = CreateNewFile(path, mode, descriptor);
    if (exists && (created == EACCES || created == EPERM || created == EROFS))
        return OpenInPlace(path, keep, file);  // the directory takes no new file
    if (created != kOk) return created;
    // The old output's permission bits, whatever the umask took away.
    if (exists && fchmod(descriptor, mode) != 0) {
        const Status failure = FromErrno(errno);
        close(descriptor);
        RemoveNewFile();
        return failure;
    }
    file = File{};
    file.handle = descriptor;
    file.replacing = true;
    return kOk;
}

Status PutInPlace(const File& file) {
    if (!file.replacing) return kOk;
    if (rename(newFile, outputPath) != 0) return FromErrno(errno);
    newFilePending = 0;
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

bool StandardOutputIsTerminal() { return isatty(kStandardOutput) == 1; }

void EndProcess(int status) {
    RemoveNewFile();
    _exit(status);
}

}  // namespace pix::host
