// The host layer on POSIX systems (Linux, macOS, the BSDs).
#include "host.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/auxv.h>
#include <sys/xattr.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "output_way.h"

namespace pix::host {
namespace {

constexpr int kStandardInput = 0;
constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;

int DescriptorOf(Stream stream) { return stream == Stream::Output ? kStandardOutput : kStandardError; }

Status FromErrno(int number) { return number >= 1 && number <= 255 ? number : kNoErrorNumber; }

int Descriptor(const File& file) { return static_cast<int>(file.handle); }

FileId IdentityOf(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// The new file an output is being written to, until it is in place: its
// path relative to `directory`, which a handler removes with one
// async-signal-safe call. The path is set before the flag, so that a
// handler only ever sees a whole one.
struct NewFile {
    int directory = AT_FDCWD;
    char path[PATH_MAX];
    volatile sig_atomic_t pending = 0;
} newFile;

// The output a new file is to take the place of: its path relative to
// newFile.directory, and, where an old one stands there, what the new one
// takes from it.
struct Replaced {
    char resolved[PATH_MAX];  // the output's path, or a symbolic link's target
    char directory[PATH_MAX];  // the output's directory, opened where its path is too long
    const char* target = nullptr;
    bool existed = false;
    struct stat old = {};
} replaced;

void RemoveNewFile() {
    if (newFile.pending) unlinkat(newFile.directory, newFile.path, 0);
    newFile.pending = 0;
}

// The signals that end a run with a new file to remove: the interrupt ends
// it with status 255; a termination, a closed terminal or a quit end it as
// the signal itself does (the shell sees 143, 129 or 131). A signal that
// the parent had ignored (a script's background job, nohup) stays ignored.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
volatile sig_atomic_t installing = 0, deferred = 0;

void EndOnSignal(int signal) {
    // Arrived while its handler was being put in place, before it was
    // known whether the parent had it ignored: decided once that is known.
    if (installing == signal) {
        deferred = signal;
        return;
    }
    if (newFile.pending) unlinkat(newFile.directory, newFile.path, 0);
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

// The handler in place of the signal's default, in one call that also
// tells the disposition it replaces; one the parent had ignored is put
// back.
void EndOn(int signal) {
    struct sigaction action = {}, inherited = {};
    action.sa_handler = EndOnSignal;
    sigemptyset(&action.sa_mask);
    installing = signal;
    sigaction(signal, &action, &inherited);
    const bool ignored = inherited.sa_handler == SIG_IGN;
    if (ignored) sigaction(signal, &inherited, nullptr);
    installing = 0;
    if (deferred == signal && !ignored) EndOnSignal(signal);
    deferred = 0;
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

int OpenRetrying(int directory, const char* path, int flags, mode_t mode = 0666) {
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

}  // namespace

void Start() {
    // The interrupt's handler is there from the start, for its status;
    // the others only once there is a new file to remove.
    EndOn(SIGINT);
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

Status OpenForReading(const char* path, File& file) {
    const int descriptor = OpenRetrying(AT_FDCWD, path, O_RDONLY | O_NOCTTY);
    if (descriptor < 0) return FromErrno(errno);
    return TakeForReading(descriptor, file);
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

namespace {

constexpr int kOpenExisting = O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;

// What stands at the output's path, for output_way.h, with it open for
// writing where it can be (without following a link, without emptying it,
// and without waiting for a FIFO's reader) in `descriptor`. A symbolic
// link is followed to its target, whose path takes the place of `path`.
OutputFacts LookAtOutput(const char*& path, const FileId& keep, int& descriptor) {
    OutputFacts facts;
    descriptor = OpenRetrying(AT_FDCWD, path, kOpenExisting);
    if (descriptor < 0 && errno == ELOOP) {
        if (realpath(path, replaced.resolved) == nullptr) {
            facts.exists = true;  // a link to nothing
            facts.notWritable = FromErrno(errno);
            return facts;
        }
        path = replaced.resolved;
        descriptor = OpenRetrying(AT_FDCWD, path, kOpenExisting);
    }
    if (descriptor < 0) {
        facts.exists = errno != ENOENT;
        facts.notWritable = FromErrno(errno);
        return facts;
    }
    facts.exists = true;
    if (fstat(descriptor, &replaced.old) != 0) {
        facts.notWritable = FromErrno(errno);
        close(descriptor);
        descriptor = -1;
        return facts;
    }
    facts.writable = true;
    facts.regular = S_ISREG(replaced.old.st_mode);
    facts.links = replaced.old.st_nlink;
    facts.isInput = IdentityOf(replaced.old) == keep;
    return facts;
}

// The output, open for writing, emptied where it stands. A FIFO or a
// device goes back to writes that wait for their reader.
Status WriteInPlace(int descriptor, File& file) {
    struct stat info;
    Status refusal = kOk;
    if (fstat(descriptor, &info) != 0) {
        refusal = FromErrno(errno);
    } else if (S_ISREG(info.st_mode)) {
        if (info.st_size > 0 && ftruncate(descriptor, 0) != 0) refusal = FromErrno(errno);
    } else if (fcntl(descriptor, F_SETFL, 0) != 0) {
        refusal = FromErrno(errno);
    }
    if (refusal != kOk) {
        close(descriptor);
        return refusal;
    }
    file = File{};
    file.handle = descriptor;
    return kOk;
}

// The output's directory: the new file goes there, and its facts say
// whether one can go there at all and which owner it would have. Where
// the output's path and the new file's name fit the system's limit, the
// path's own directory part names it; otherwise the directory is opened,
// so that any path the system takes for the output it takes for the new
// file too.
struct Directory {
    bool appendOnly = false;
    bool setGroup = false;  // its files take its group
    gid_t group = 0;
};

constexpr std::size_t kNewNameBytes = 4 + 12;  // ".pix" and twelve letters

Status FindDirectory(const char* path, Directory& found) {
    // Kept here until the rename, the caller's path copied.
    const std::size_t pathLength = std::strlen(path);
    if (pathLength >= sizeof replaced.resolved) return kNameTooLong;
    if (path != replaced.resolved) std::memcpy(replaced.resolved, path, pathLength + 1);
    path = replaced.resolved;
    const char* slash = std::strrchr(path, '/');
    const std::size_t length = slash == nullptr ? 0 : static_cast<std::size_t>(slash - path) + 1;
    std::memcpy(replaced.directory, path, length);
    replaced.directory[length] = '\0';
    newFile.directory = AT_FDCWD;
    replaced.target = path;
    if (length + kNewNameBytes >= PATH_MAX) {
        const int directory = OpenRetrying(AT_FDCWD, replaced.directory, O_PATH | O_DIRECTORY);
        if (directory < 0) return FromErrno(errno);
        newFile.directory = directory;
        replaced.directory[0] = '\0';
        replaced.target = slash + 1;
    }
    struct statx facts;
    const char* at = replaced.directory[0] == '\0' ? "." : replaced.directory;
    if (newFile.directory != AT_FDCWD) at = "";
    if (statx(newFile.directory, at, newFile.directory != AT_FDCWD ? AT_EMPTY_PATH : 0, STATX_MODE | STATX_GID,
              &facts) != 0)
        return FromErrno(errno);
    found.appendOnly = (facts.stx_attributes & STATX_ATTR_APPEND) != 0;
    found.setGroup = (facts.stx_mode & S_ISGID) != 0;
    found.group = facts.stx_gid;
    return kOk;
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

// Creates the new file in the output's directory with `mode`, under a
// name that no file has: ".pix" and twelve random letters, a dot file no
// output of the programs' own naming ever has, and short, so that it fits
// wherever the output's name does. A name taken is tried again, and a link
// planted at one is never followed (O_EXCL).
Status CreateNewFile(mode_t mode, int& descriptor) {
    static bool endingsHandled = false;
    for (const int signal : kEndingSignals)
        if (signal != SIGINT && !endingsHandled) EndOn(signal);
    endingsHandled = true;
    const std::size_t directoryLength = std::strlen(replaced.directory);
    std::memcpy(newFile.path, replaced.directory, directoryLength);
    std::uint64_t random = 0;
    for (int attempt = 0; attempt < 16; ++attempt) {
        random = RandomBits(random);
        char* next = newFile.path + directoryLength;
        for (const char c : {'.', 'p', 'i', 'x'}) *next++ = c;
        for (int i = 0; i < 12; ++i, random >>= 5) *next++ = "abcdefghijklmnopqrstuvwxyz234567"[random & 31];
        *next = '\0';
        newFile.pending = 1;
        descriptor = OpenRetrying(newFile.directory, newFile.path, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, mode);
        if (descriptor >= 0) return kOk;
        newFile.pending = 0;
        if (errno != EEXIST) return FromErrno(errno);
    }
    return kExists;
}

#if defined(__linux__)
// Every extended attribute of the old output, its ACL among them
// (system.posix_acl_access), as it is: set after the permission bits, so
// that an ACL's mask stays its own. The SELinux label is the one a system
// gives a new file by its policy, which a process may be refused setting.
Status CopyExtendedAttributes(int from, int to) {
    static char names[65536], value[65536];
    const ssize_t listed = flistxattr(from, names, sizeof names);
    if (listed < 0) return errno == ENOTSUP ? kOk : FromErrno(errno);
    for (const char* name = names; name < names + listed; name += std::strlen(name) + 1) {
        const ssize_t length = fgetxattr(from, name, value, sizeof value);
        if (length < 0) return FromErrno(errno);
        if (fsetxattr(to, name, value, static_cast<std::size_t>(length), 0) != 0 &&
            std::strcmp(name, "security.selinux") != 0)
            return FromErrno(errno);
    }
    return kOk;
}
#else
Status CopyExtendedAttributes(int, int) { return kOk; }
#endif

// The user and group a process's new files take, read on Linux from what
// the kernel handed the process at its start, which costs no call.
#if defined(__linux__)
uid_t FileOwner() { return static_cast<uid_t>(getauxval(AT_EUID)); }
gid_t FileGroup() { return static_cast<gid_t>(getauxval(AT_EGID)); }
#else
uid_t FileOwner() { return geteuid(); }
gid_t FileGroup() { return getegid(); }
#endif

// Whether the new file owns what the old output does already: the
// process's user, and its group, or the directory's where the directory
// gives its files its group.
bool OwnsAsTheOldOutput(const Directory& directory) {
    const gid_t group = directory.setGroup ? directory.group : FileGroup();
    return replaced.old.st_uid == FileOwner() && replaced.old.st_gid == group;
}

// The old output's owner and group, then its permission bits (a change of
// owner clears the set-user-ID bits), then its extended attributes. A
// refusal of any of them is the caller's cue to write in place.
Status CarryAttributes(int from, int to, const Directory& directory) {
    if (!OwnsAsTheOldOutput(directory) && fchown(to, replaced.old.st_uid, replaced.old.st_gid) != 0)
        return FromErrno(errno);
    if (fchmod(to, replaced.old.st_mode & 07777) != 0) return FromErrno(errno);
    return CopyExtendedAttributes(from, to);
}

void ForgetDirectory() {
    if (newFile.directory != AT_FDCWD) close(newFile.directory);
    newFile.directory = AT_FDCWD;
}

// The new file, made with whatever the old output has that it must keep.
// An append-only directory takes a new file but never lets it go: there
// an old output is written in place, and a new one made where it stands.
Status MakeReplacement(const char* path, int existing, File& file) {
    Directory directory;
    if (const Status found = FindDirectory(path, directory); found != kOk) return found;
    if (directory.appendOnly && replaced.existed) return kNotPermitted;
    if (directory.appendOnly) {
        const int descriptor = OpenRetrying(newFile.directory, replaced.target, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY);
        if (descriptor < 0) return FromErrno(errno);
        return WriteInPlace(descriptor, file);
    }
    int descriptor = -1;
    if (const Status made = CreateNewFile(replaced.existed ? replaced.old.st_mode & 0777 : 0666, descriptor);
        made != kOk)
        return made;
    if (replaced.existed) {
        if (const Status carried = CarryAttributes(existing, descriptor, directory); carried != kOk) {
            close(descriptor);
            RemoveNewFile();
            return carried;
        }
    }
    file = File{};
    file.handle = descriptor;
    file.replacing = true;
    return kOk;
}

}  // namespace

Status CreateForWriting(const char* path, const FileId& keep, File& file) {
    int existing = -1;
    const OutputFacts facts = LookAtOutput(path, keep, existing);
    const OutputChoice choice = ChooseOutputWay(facts);
    if (choice.way == OutputWay::InPlace) return WriteInPlace(existing, file);
    if (choice.way == OutputWay::Refuse) {
        if (existing >= 0) close(existing);
        return choice.refusal;
    }
    replaced.existed = facts.exists;
    const Status made = MakeReplacement(path, existing, file);
    if (made != kOk || !file.replacing) ForgetDirectory();
    if (made != kOk && facts.exists && FallsBackInPlace(made)) return WriteInPlace(existing, file);
    if (existing >= 0) close(existing);
    return made;
}

Status PutInPlace(File& file, bool& writeAgain) {
    writeAgain = false;
    if (!file.replacing) return kOk;
    const int directory = newFile.directory;
    if (renameat(directory, newFile.path, directory, replaced.target) != 0) {
        const Status refused = FromErrno(errno);
        if (!replaced.existed || !FallsBackInPlace(refused)) return refused;
        RemoveNewFile();
        const int descriptor = OpenRetrying(directory, replaced.target, kOpenExisting);
        ForgetDirectory();
        if (descriptor < 0) return FromErrno(errno);
        const Status opened = WriteInPlace(descriptor, file);
        writeAgain = opened == kOk;
        return opened;
    }
    newFile.pending = 0;
    ForgetDirectory();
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
    if (file.replacing && replaced.existed && fdatasync(descriptor) != 0) synced = FromErrno(errno);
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
