// What the POSIX host's output files share: the output's directory as the
// new file finds it, and carrying the old output's attributes over.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include "host_posix.h"

namespace pix::host {

// The output's directory: whether a new file can go there at all and
// which group it would have.
struct OutputDirectory {
    bool appendOnly = false;
    bool setGroup = false;  // its files take its group
    gid_t group = 0;
};

// The user the process's new files belong to.
uid_t RunnerId();

// The rule the kernel keeps for links in shared directories, kept whatever
// the system's setting: the link `name` in `directory` may be followed
// unless the directory is sticky and anyone may write it (/tmp) and the
// link is neither the runner's nor the directory owner's. kAccessDenied
// where it may not.
Status MayFollowLink(int directory, const char* name);

// Opens the directory `path` into `held` as the kernel follows it, each
// link on the way allowed by MayFollowLink.
Status OpenOutputDirectory(const char* path, int& held);

// Gives the new file `to` what the old output `from` (described by `old`)
// has: its flags, owner and group, extended attributes and ACL (none where
// it had none), then its permission bits. A refusal of any of them is the
// caller's cue to write in place.
Status CarryAttributes(int from, int to, const struct stat& old, const OutputDirectory& directory);

}  // namespace pix::host
