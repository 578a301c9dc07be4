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
    struct sigaction interrupt = {};
    interrupt.sa_handler = EndOnInterrupt;
    sigemptyset(&interrupt.sa_mask);
    sigaction(SIGINT, &interrupt, nullptr);

    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

Status OpenForReading(const char* path, File& file) {
    int descriptor;
    do descriptor = open(path, O_RDONLY | O_NOCTTY);
    while (descriptor < 0 && errno == EINTR);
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
    file.size = static_cast<std::uint64_t>(info.st_size);
    return kOk;
}

Status CreateForWriting(const char* path, const FileId& keep, File& file) {
    // A path that leads back to the input, by whatever spelling or link, is
    // refused before the open could empty it.
    struct stat existing;
    if (stat(path, &existing) == 0 && IdentityOf(existing) == keep) return EEXIST;

    int descriptor;
    do descriptor = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY, 0666);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) return FromErrno(errno);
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
