// The output's directory as the kernel finds it, each link on the way to
// it kept to the rule the kernel keeps for links in shared directories.
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/openat2.h>
#include <sys/syscall.h>
#endif
#if defined(SYS_openat2) && defined(RESOLVE_NO_SYMLINKS)
#define PIX_HAS_OPENAT2 1
#endif

#include "host_posix.h"
#include "host_posix_output.h"

namespace pix::host {
namespace {

#if defined(O_PATH)
constexpr int kHoldDirectory = O_PATH | O_DIRECTORY;
#else
constexpr int kHoldDirectory = O_RDONLY | O_DIRECTORY;
#endif

#if defined(PIX_HAS_OPENAT2)

// One part of a directory's path, in the directory `at`, into `part`: a
// link followed by the kernel where MayFollowLink allows it. (A part that
// is neither a link nor a directory fails that open as well.)
Status OpenPart(int at, const char* name, int& part) {
    part = OpenRetrying(at, name, kHoldDirectory | O_NOFOLLOW);
    if (part >= 0) return kOk;
    if (errno != ELOOP && errno != ENOTDIR) return FromErrno(errno);
    if (const Status allowed = MayFollowLink(at, name); allowed != kOk) return allowed;
    part = OpenRetrying(at, name, kHoldDirectory);
    return part < 0 ? FromErrno(errno) : kOk;
}

// `path`, a directory, opened into `held` one part at a time, so that each
// link on the way is let through MayFollowLink.
Status OpenDirectoryByParts(const char* path, int& held) {
    held = OpenRetrying(AT_FDCWD, *path == '/' ? "/" : ".", kHoldDirectory);
    Status opened = held < 0 ? FromErrno(errno) : kOk;
    for (const char* part = path; opened == kOk && *part != '\0';) {
        const std::size_t length = std::strcspn(part, "/");
        char name[NAME_MAX + 1];
        if (length > NAME_MAX) {
            opened = kNameTooLong;
        } else if (length > 0) {
            std::memcpy(name, part, length);
            name[length] = '\0';
            int next = -1;
            opened = OpenPart(held, name, next);
            close(held);
            held = next;
        }
        part += part[length] == '/' ? length + 1 : length;
    }
    if (opened != kOk && held >= 0) close(held);
    if (opened != kOk) held = -1;
    return opened;
}
#endif

}  // namespace

// So that no other user can point an output at a file of the runner's. A
// link allowed there can't be swapped for another once looked at: only its
// owner or the directory's may remove it.
Status MayFollowLink(int directory, const char* name) {
    struct stat link, holder;
    if (fstatat(directory, name, &link, AT_SYMLINK_NOFOLLOW) != 0 || fstat(directory, &holder) != 0)
        return FromErrno(errno);
    const bool shared = (holder.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
    if (shared && link.st_uid != RunnerId() && link.st_uid != holder.st_uid) return kAccessDenied;
    return kOk;
}

// The output's directory, into `held`: at once where no link stands on the
// way (the kernel's openat2 tells), otherwise one part at a time. Where
// the system has no openat2, as the kernel alone follows the path.
Status OpenOutputDirectory(const char* path, int& held) {
#if defined(PIX_HAS_OPENAT2)
    open_how how = {};
    how.flags = kHoldDirectory | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    do held = static_cast<int>(syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how));
    while (held < 0 && errno == EINTR);
    if (held > 2) return kOk;
    if (held >= 0) close(held);  // on a standard stream's number, which the parts' opens never take
    return OpenDirectoryByParts(path, held);
#else
    held = OpenRetrying(AT_FDCWD, path, kHoldDirectory);
    return held < 0 ? FromErrno(errno) : kOk;
#endif
}

}  // namespace pix::host
