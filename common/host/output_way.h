// How an output is written, decided once for every host from what the
// host finds at the output's path; the hosts make the system calls.
#pragma once

#include <cstdint>

#include "host.h"

namespace pix::host {

// What stands at an output's path. A symbolic link is followed first: the
// facts are its target's, and a link that leads nowhere can't be written.
struct OutputFacts {
    bool exists = false;
    // Opened for writing, which is the only proof: a read-only, immutable
    // or append-only file, a directory, or a link to nothing, is not.
    bool writable = false;
    Status notWritable = kOk;  // why not, as the host said
    bool regular = false;      // a file, not a FIFO or a device
    bool isInput = false;      // the very file the run read, by whatever name
    std::uint64_t links = 1;
};

enum class OutputWay {
    // A new file beside the output, renamed into its place once complete:
    // until then the old output is whole, and runs racing for one name
    // each leave a whole file.
    Replace,
    // The output emptied where it stands and written: a FIFO, a device, or
    // a file with other names, which a rename would part from it.
    InPlace,
    Refuse,
};

struct OutputChoice {
    OutputWay way;
    Status refusal = kOk;  // for Refuse
};

OutputChoice ChooseOutputWay(const OutputFacts& facts);

// Whether a step of replacing an existing output that the system refused
// (making the new file, carrying the old one's owner or attributes over,
// the rename) leaves writing the output in place instead: the directory
// takes no new file (not writable, sticky, append-only), the file is bound
// onto its path, or the owner or an attribute can't be given to a new one.
bool FallsBackInPlace(Status refusal);

}  // namespace pix::host
