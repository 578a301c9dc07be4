// The POSIX host's outputs: what stands at an output's path, the new file
// that takes an old output's place with everything the old one has, and
// the rename that puts it there; or the output written where it stands.
// The output's directory is held open from the first look to the rename,
// and every name is taken relative to it, so that a directory renamed
// meanwhile takes the output along and keeps no new file.
#include "host.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host_posix.h"
#include "host_posix_output.h"
#include "output_way.h"

namespace pix::host {
namespace {

// One replacement, from the look at the output to the rename that puts the
// new file in its place. One output is written at a time.
struct Replacement {
    int directory = -1;        // the output's directory, held open
    char name[NAME_MAX + 1];   // the output's name in it; a followed link's target's
    bool linked = false;       // the output's path ends in a symbolic link
    bool existed = false;      // an old output stands there
    struct stat old = {};      // the old output, as opened
} replacement;

constexpr int kOpenExisting = O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;

void ForgetDirectory(Replacement& output) {
    if (output.directory >= 0) close(output.directory);
    output.directory = -1;
    if (!newFile.pending) newFile.directory = -1;
}

// Opens the directory part of `path` (the working directory where it has
// none), following links as the kernel does where MayFollowLink allows,
// and takes its last part as the name. A path that names no file in a directory ("", "dir/") is
// refused before anything is made.
Status HoldDirectory(const char* path, Replacement& output) {
    const char* slash = std::strrchr(path, '/');
    const char* name = slash == nullptr ? path : slash + 1;
    const std::size_t length = std::strlen(name);
    if (length == 0) return *path == '\0' ? kNoSuchFile : kIsDirectory;
    if (length > NAME_MAX) return kNameTooLong;
    std::memcpy(output.name, name, length + 1);
    char directory[PATH_MAX] = ".";
    if (slash != nullptr) {
        const std::size_t directoryLength = static_cast<std::size_t>(slash - path) + 1;  // "/" for the root
        if (directoryLength >= sizeof directory) return kNameTooLong;
        std::memcpy(directory, path, directoryLength);
        directory[directoryLength] = '\0';
    }
    return OpenOutputDirectory(directory, output.directory);
}

// The output opened for writing without emptying it and without waiting
// for a FIFO's reader; a FIFO that has none yet is opened again to wait for
// one, as a shell's redirection does.
int OpenExisting(const Replacement& output, bool followLink) {
    const int flags = followLink ? kOpenExisting & ~O_NOFOLLOW : kOpenExisting;
    int descriptor = OpenRetrying(output.directory, output.name, flags);
    if (descriptor < 0 && errno == ENXIO) descriptor = OpenRetrying(output.directory, output.name, flags & ~O_NONBLOCK);
    return descriptor;
}

// What stands at the output's path, for output_way.h, with it open for
// writing where it can be in `descriptor`. A symbolic link is followed by
// the kernel, with every rule it keeps, to the file it opens.
OutputFacts LookAtOutput(Replacement& output, const FileId& keep, int& descriptor) {
    OutputFacts facts;
    descriptor = OpenExisting(output, false);
    if (descriptor < 0 && errno == ELOOP) {
        output.linked = true;
        if (const Status refused = MayFollowLink(output.directory, output.name); refused != kOk) {
            facts.exists = true;
            facts.notWritable = refused;
            return facts;
        }
        descriptor = OpenExisting(output, true);
        if (descriptor < 0) {
            facts.exists = true;  // a link to nothing among them
            facts.notWritable = FromErrno(errno);
            return facts;
        }
    }
    if (descriptor < 0) {
        facts.exists = errno != ENOENT;
        facts.notWritable = FromErrno(errno);
        return facts;
    }
    facts.exists = true;
    if (fstat(descriptor, &output.old) != 0) {
        facts.notWritable = FromErrno(errno);
        close(descriptor);
        descriptor = -1;
        return facts;
    }
    facts.writable = true;
    facts.regular = S_ISREG(output.old.st_mode);
    facts.links = output.old.st_nlink;
    facts.isInput = IdentityOf(output.old) == keep;
    return facts;
}

// The directory of the file a link led to, as the kernel names the file it
// opened (never from the link's own text), held in place of the link's.
// False where the file has no such name now (removed, or moved meanwhile):
// it is then written in place.
bool HoldTargetDirectory(int descriptor, Replacement& output) {
    char path[PATH_MAX];
#if defined(F_GETPATH)
    if (fcntl(descriptor, F_GETPATH, path) != 0) return false;
#else
    char opened[32];
    std::snprintf(opened, sizeof opened, "/proc/self/fd/%d", descriptor);
    const ssize_t length = readlink(opened, path, sizeof path - 1);
    if (length <= 0) return false;
    path[length] = '\0';
#endif
    Replacement target;
    if (path[0] != '/' || HoldDirectory(path, target) != kOk) {
        ForgetDirectory(target);
        return false;
    }
    struct stat there;
    if (fstatat(target.directory, target.name, &there, AT_SYMLINK_NOFOLLOW) != 0 ||
        IdentityOf(there) != IdentityOf(output.old)) {
        ForgetDirectory(target);
        return false;
    }
    close(output.directory);
    output.directory = target.directory;
    std::memcpy(output.name, target.name, sizeof output.name);
    return true;
}

// On a file system that folds case (vfat, exFAT, NTFS, a casefolded
// directory) the output's name can lead to the input under another
// spelling, and through FUSE the two spellings can even give different
// inode numbers. Where the input's name and the output's differ only in
// the case of ASCII letters and their directories are one, the directory
// is listed: both names were opened, so where either has no entry of its
// own spelling the file system found it under another, folding case, and
// the two lead to one entry, the input. Costs nothing unless the names
// differ so.
bool IsTheInputByAnotherSpelling(const Replacement& output, const FileId& keep) {
    const char* input = PathReadAs(keep);
    if (input == nullptr) return false;
    const char* slash = std::strrchr(input, '/');
    const char* inputName = slash == nullptr ? input : slash + 1;
    if (std::strcmp(inputName, output.name) == 0 || strcasecmp(inputName, output.name) != 0) return false;
    Replacement inputs;
    struct stat inputDirectory, outputDirectory;
    const bool oneDirectory = HoldDirectory(input, inputs) == kOk && fstat(inputs.directory, &inputDirectory) == 0 &&
                              fstat(output.directory, &outputDirectory) == 0 &&
                              IdentityOf(inputDirectory) == IdentityOf(outputDirectory);
    ForgetDirectory(inputs);
    if (!oneDirectory) return false;
    DIR* listing = fdopendir(OpenRetrying(output.directory, ".", O_RDONLY | O_DIRECTORY));
    if (listing == nullptr) return false;
    bool outputListed = false, inputListed = false;
    while (const dirent* entry = readdir(listing)) {
        outputListed = outputListed || std::strcmp(entry->d_name, output.name) == 0;
        inputListed = inputListed || std::strcmp(entry->d_name, inputName) == 0;
    }
    closedir(listing);
    return !inputListed || !outputListed;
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

Status LookAtDirectory(int descriptor, OutputDirectory& found) {
    struct statx facts;
    if (statx(descriptor, "", AT_EMPTY_PATH, STATX_MODE | STATX_GID, &facts) != 0) return FromErrno(errno);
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
// output of the programs' own naming ever has. A name taken is tried
// again, and a link planted at one is never followed (O_EXCL).
Status CreateNewFile(const Replacement& output, mode_t mode, int& descriptor) {
    RemoveNewFileOnTermination();
    newFile.directory = output.directory;
    std::uint64_t random = 0;
    for (int attempt = 0; attempt < 16; ++attempt) {
        // The whole of the last draw stirs the next: without the system's
        // randomness it is all that makes one try's name differ from the last.
        random = RandomBits(random);
        char* next = newFile.name;
        for (const char c : {'.', 'p', 'i', 'x'}) *next++ = c;
        std::uint64_t letters = random;
        for (int i = 0; i < 12; ++i, letters >>= 5) *next++ = "abcdefghijklmnopqrstuvwxyz234567"[letters & 31];
        *next = '\0';
        SetNewFilePending(true);
        descriptor = OpenRetrying(output.directory, newFile.name, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, mode);
        if (descriptor >= 0) return kOk;
        SetNewFilePending(false);
        if (errno != EEXIST) return FromErrno(errno);
    }
    return kExists;
}

// The new file, made with whatever the old output has that it must keep.
// Until it has it all, only its owner may open it: no one whom the old
// output shuts out can take a descriptor of it on the way. An
// append-only directory takes a new file but never lets it go: there an
// old output is written in place, and a new one made where it stands.
Status MakeReplacement(const Replacement& output, int existing, File& file) {
    OutputDirectory directory;
    if (const Status found = LookAtDirectory(output.directory, directory); found != kOk) return found;
    if (directory.appendOnly && output.existed) return kNotPermitted;
    if (directory.appendOnly) {
        const int descriptor = OpenRetrying(output.directory, output.name, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY);
        if (descriptor < 0) return FromErrno(errno);
        return WriteInPlace(descriptor, file);
    }
    int descriptor = -1;
    if (const Status made = CreateNewFile(output, output.existed ? 0600 : 0666, descriptor); made != kOk) return made;
    if (output.existed) {
        if (const Status carried = CarryAttributes(existing, descriptor, output.old, directory); carried != kOk) {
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

Status MakeOutput(Replacement& output, const FileId& keep, File& file) {
    int existing = -1;
    OutputFacts facts = LookAtOutput(output, keep, existing);
    if (facts.writable && !facts.isInput) facts.isInput = IsTheInputByAnotherSpelling(output, keep);
    OutputChoice choice = ChooseOutputWay(facts);
    if (choice.way == OutputWay::Replace && output.linked && facts.exists && !HoldTargetDirectory(existing, output))
        choice = {OutputWay::InPlace};
    if (choice.way == OutputWay::InPlace) return WriteInPlace(existing, file);
    if (choice.way == OutputWay::Refuse) {
        if (existing >= 0) close(existing);
        return choice.refusal;
    }
    output.existed = facts.exists;
    const Status made = MakeReplacement(output, existing, file);
    if (made != kOk && facts.exists && FallsBackInPlace(made)) return WriteInPlace(existing, file);
    if (existing >= 0) close(existing);
    return made;
}

}  // namespace

bool ReplacesAnOutput(const File& file) { return file.replacing && replacement.existed; }

Status CreateForWriting(const char* path, const FileId& keep, File& file) {
    Replacement& output = replacement;
    ForgetDirectory(output);
    output = Replacement{};
    Status made = HoldDirectory(path, output);
    if (made == kOk) made = MakeOutput(output, keep, file);
    if (made != kOk || !file.replacing) ForgetDirectory(output);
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
    Replacement& output = replacement;
    if (renameat(output.directory, newFile.name, output.directory, output.name) != 0) {
        const Status refused = FromErrno(errno);
        if (!output.existed || !FallsBackInPlace(refused)) return refused;
        RemoveNewFile();
        const int descriptor = OpenRetrying(output.directory, output.name, kOpenExisting);
        ForgetDirectory(output);
        if (descriptor < 0) return FromErrno(errno);
        const Status opened = WriteInPlace(descriptor, file);
        writeAgain = opened == kOk;
        return opened;
    }
    SetNewFilePending(false);
    ForgetDirectory(output);
    return kOk;
}

}  // namespace pix::host
