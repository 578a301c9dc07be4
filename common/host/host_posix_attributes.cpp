// What a new file takes from the old output it replaces: owner and group,
// extended attributes (the ACL among them, exactly: none where the old
// output had none), the file flags a user may set, and the permission
// bits last, so that the new file stays its owner's alone until it is the
// old one's equal.
#include <cerrno>
#include <cstring>

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/fs.h>
#include <sys/auxv.h>
#include <sys/xattr.h>
#endif

#include "host_posix_output.h"

namespace pix::host {
namespace {

#if defined(__linux__)
constexpr const char* kAccessAcl = "system.posix_acl_access";

// Every extended attribute of the old output, its ACL among them, as it
// is. The SELinux label is the one a system gives a new file by its
// policy, which a process may be refused setting. `acl` tells whether the
// old output had an access ACL.
Status CopyExtendedAttributes(int from, int to, bool& acl) {
    static char names[65536], value[65536];
    acl = false;
    const ssize_t listed = flistxattr(from, names, sizeof names);
    if (listed < 0) return errno == ENOTSUP ? kOk : FromErrno(errno);
    for (const char* name = names; name < names + listed; name += std::strlen(name) + 1) {
        const ssize_t length = fgetxattr(from, name, value, sizeof value);
        if (length < 0) return FromErrno(errno);
        if (std::strcmp(name, kAccessAcl) == 0) acl = true;
        if (fsetxattr(to, name, value, static_cast<std::size_t>(length), 0) != 0 &&
            std::strcmp(name, "security.selinux") != 0)
            return FromErrno(errno);
    }
    return kOk;
}

// A directory's default ACL gives every new file in it an access ACL; an
// old output without one gets none.
Status DropInheritedAcl(int file) {
    if (fremovexattr(file, kAccessAcl) == 0 || errno == ENODATA || errno == ENOTSUP) return kOk;
    return FromErrno(errno);
}

// The flags a file's owner may set (chattr's s, u, c, S, d, A, m, C); the
// others belong to the file system or to the administrator. The new file
// has the old output's, and not those its directory would give it (a
// btrfs directory's C). Set while the file is empty, as C must be.
constexpr int kUserFlags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL | FS_NOATIME_FL |
                           FS_NOCOMP_FL | FS_NOCOW_FL;

bool HasNoFlags(int error) { return error == ENOTTY || error == ENOTSUP || error == EINVAL; }

Status CopyFlags(int from, int to) {
    int old = 0, made = 0;
    if (ioctl(from, FS_IOC_GETFLAGS, &old) != 0) return HasNoFlags(errno) ? kOk : FromErrno(errno);
    if (ioctl(to, FS_IOC_GETFLAGS, &made) != 0) return HasNoFlags(errno) && (old & kUserFlags) == 0 ? kOk : kNotSupported;
    const int wanted = (made & ~kUserFlags) | (old & kUserFlags);
    if (wanted == made) return kOk;
    // Refused, the output is written in place, where it keeps them all.
    if (ioctl(to, FS_IOC_SETFLAGS, &wanted) != 0) return kNotSupported;
    return kOk;
}

// The user and group a process's new files take, read from what the
// kernel handed the process at its start, which costs no call.
uid_t FileOwner() { return static_cast<uid_t>(getauxval(AT_EUID)); }
gid_t FileGroup() { return static_cast<gid_t>(getauxval(AT_EGID)); }
#else
Status CopyExtendedAttributes(int, int, bool& acl) {
    acl = false;
    return kOk;
}
Status DropInheritedAcl(int) { return kOk; }
Status CopyFlags(int, int) { return kOk; }
uid_t FileOwner() { return geteuid(); }
gid_t FileGroup() { return getegid(); }
#endif

}  // namespace

uid_t RunnerId() { return FileOwner(); }

Status CarryAttributes(int from, int to, const struct stat& old, const OutputDirectory& directory) {
    if (const Status flags = CopyFlags(from, to); flags != kOk) return flags;
    const gid_t group = directory.setGroup ? directory.group : FileGroup();
    if ((old.st_uid != FileOwner() || old.st_gid != group) && fchown(to, old.st_uid, old.st_gid) != 0)
        return FromErrno(errno);
    bool acl = false;
    if (const Status copied = CopyExtendedAttributes(from, to, acl); copied != kOk) return copied;
    if (!acl)
        if (const Status dropped = DropInheritedAcl(to); dropped != kOk) return dropped;
    // Last; a change of owner cleared the set-user-ID bits, and an ACL's
    // mask is the group's bits of the old mode, which this keeps.
    if (fchmod(to, old.st_mode & 07777) != 0) return FromErrno(errno);
    return kOk;
}

}  // namespace pix::host
