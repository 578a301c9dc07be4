// The POSIX host's outputs: what stands at an output's path, the new file
// that takes an old output's place with everything the old one has, and
// the rename that puts it there; or the output written where it stands.
#include "host.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/auxv.h>
#include <sys/xattr.h>
#endif

#include "host_posix.h"
#include "output_way.h"

namespace pix::host {
namespace {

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

}  // namespace

bool ReplacesAnOutput(const File& file) { return file.replacing && replaced.existed; }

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
    RemoveNewFileOnTermination();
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

Status IdentifyFile(const char* path, FileId& id) {
    struct stat info;
    if (stat(path, &info) != 0) return FromErrno(errno);
    id = IdentityOf(info);
    return kOk;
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

}  // namespace pix::host
