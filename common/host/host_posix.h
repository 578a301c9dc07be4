// What the two halves of the POSIX host share: the system's errors as
// statuses, opening and writing with EINTR taken care of, a file's
// identity, and the new file that an interrupt or a termination removes.
// Only the host's own files include this.
#pragma once

#include <climits>
#include <cstddef>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "host.h"

namespace pix::host {

Status FromErrno(int number);

inline int Descriptor(const File& file) { return static_cast<int>(file.handle); }

FileId IdentityOf(const struct stat& info);

// The path that the file of identity `id` was opened for reading by, if
// it is the one opened last; nullptr otherwise.
const char* PathReadAs(const FileId& id);

// openat, tried again when a signal interrupts it, and never landing on
// standard input, output or error.
int OpenRetrying(int directory, const char* path, int flags, mode_t mode = 0666);

Status WriteAll(int descriptor, const void* data, std::size_t count);

// The new file an output is being written to, until it is in place: its
// name in `directory` (the output's directory, held open), which a handler
// removes with one async-signal-safe call. This is all a handler reads.
// The name and directory are set before `pending`, with a signal fence
// between (SetNewFilePending), so that a handler only ever sees whole ones.
struct NewFile {
    int directory = -1;
    char name[NAME_MAX + 1] = {};
    volatile sig_atomic_t pending = 0;
};
extern NewFile newFile;

void SetNewFilePending(bool pending);
void RemoveNewFile();

// From the first new file on, every signal whose default action ends the
// process removes it before the run ends (the interrupt does from the
// start).
void RemoveNewFileOnTermination();

// Whether `file` is a new file that is to replace an existing output.
bool ReplacesAnOutput(const File& file);

}  // namespace pix::host
