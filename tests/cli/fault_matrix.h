// The fault matrix's machinery: a row says how a run is set up (its
// input, what stands at the output path, the fault made for real) and how
// it must end; RunRow makes the run and checks it. The rows themselves are
// in fault_matrix_test.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli.h"
#include "programs.h"

namespace pix::test {

enum class Input {
    Good,
    Missing,
    Directory,
    Unreadable,  // a link to /proc/self/mem, whose first page can't be read
    FromPipe,    // a FIFO, whose size only its bytes tell
    Huge,        // a sparse file of 300 MiB
};

enum class Output {
    Existing,     // a file of a few bytes at the output path
    ReadOnly,     // the same, read-only, and the run made unprivileged
    Directory,    // a directory at the output path
    FullDisk,     // a link to /dev/full at the output path
    SameAsInput,  // the input already carries the new extension
    DanglingLink, // a link to a file that doesn't exist
    LinkToFile,   // a link to an existing file beside it, which is written through
};

// Whose calls an injected fault counts.
enum class FaultOn { Input, NewFile, StandardOutput, AnyFile };

// What stands at the output path afterwards; a new file beside it never
// outlives the run.
enum class After { Unchanged, Converted, Irrelevant };

struct Row {
    const char* way;
    Input input = Input::Good;
    Output output = Output::Existing;
    std::function<void(Bytes&)> change = nullptr;  // applied to the good input
    StandardOutput standardOutput = StandardOutput::Captured;
    std::int64_t fileSizeLimit = -1;
    int failAllocation = 0;  // which memory request fails, 1 for the first
    std::string fault{};         // a system call made to fail, as RunOptions::injectedFault
    FaultOn faultOn = FaultOn::Input;
    bool noArgument = false;
    std::vector<std::string> options{};  // given before the input
    Bytes palette{};  // when not empty, a palette file given to pixfit
    std::string lastLine;
    int exitStatus;  // -1 for a run that a signal ended
    After after;
    int signal = 0;  // the signal that ended it
    int ignoredSignal = 0;  // ignored when the run starts
};

// Runs `program` as the row says and checks its ending.
void RunRow(const Program& program, const Row& row);

}  // namespace pix::test
