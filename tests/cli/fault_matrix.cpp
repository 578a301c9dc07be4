// The fault matrix's runs: each made as a shell starts a command, with the
// fault injected into the very system call by strace where only the system
// can make it, and checked for its last line, its status, the input and
// what stands at the output path.
#include "fault_matrix.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "images.h"

namespace pix::test {
namespace {

namespace fs = std::filesystem;

// Drops one final newline before looking for the last one left: "Usage\nHave fun ;)\n" gives "Have
// fun ;)". Without that step, output that ends its last line would give an empty string. A single
// line comes back whole, and empty output stays empty.
std::string LastLine(std::string output) {
    if (!output.empty() && output.back() == '\n') output.pop_back();
    const std::size_t start = output.rfind('\n');
    return start == std::string::npos ? output : output.substr(start + 1);
}

}  // namespace

void RunRow(const Program& program, const Row& row) {
    SCOPED_TRACE(row.way);
    TempDir dir;
    const Bytes oldOutput = {7, 7, 7};
    std::string inputName = "title" + program.inputExtension;
    std::string outputName = "title" + program.outputExtension;
    Bytes input = program.input;
    // The change is made to a copy, so program.input stays good for later rows. The same changed
    // bytes are what the input is compared with after the run.
    if (row.change) row.change(input);

    RunOptions options;
    options.directory = dir.path();
    options.output = row.standardOutput;
    options.fileSizeLimit = row.fileSizeLimit;
    options.injectedFault = row.fault;
    options.ignoredSignal = row.ignoredSignal;
    switch (row.input) {
        case Input::Good: WriteFile(dir / inputName, input); break;
        case Input::Missing: break;
        case Input::Directory: fs::create_directory(dir / inputName); break;
        case Input::Unreadable: fs::create_symlink("/proc/self/mem", dir / inputName); break;
        case Input::FromPipe:
            options.standardInput = input;
            options.inputFifo = inputName;
            break;
        case Input::Huge:
            WriteFile(dir / inputName, {});
            fs::resize_file(dir / inputName, 300 << 20);
            break;
    }
    // Comes after the input is set up, because SameAsInput renames the file written there.
    switch (row.output) {
        case Output::Existing: WriteFile(dir / outputName, oldOutput); break;
        case Output::ReadOnly:
            WriteFile(dir / outputName, oldOutput);
            // Root may write to a file whatever its permission bits say, so the read-only file
            // refuses the run only if that run is unprivileged.
            fs::permissions(dir / outputName, fs::perms::owner_read | fs::perms::others_read);
            options.unprivileged = true;
            break;
        case Output::Directory: fs::create_directory(dir / outputName); break;
        case Output::FullDisk: fs::create_symlink("/dev/full", dir / outputName); break;
        case Output::SameAsInput:
            fs::rename(dir / inputName, dir / outputName);
            // The program is now given title.256 where it would otherwise get title.bmp, and the
            // check of the input follows the file to its new name.
            inputName = outputName;
            break;
        case Output::DanglingLink: fs::create_symlink("nowhere", dir / outputName); break;
        case Output::LinkToFile:
            WriteFile(dir / "target", oldOutput);
            fs::create_symlink("target", dir / outputName);
            // The checks below now look at the file behind the link, which must hold the converted
            // bytes.
            outputName = "target";
            break;
    }
    if (!row.palette.empty()) WriteFile(dir / "palette.256", row.palette);
    // Taken once the input, the output and the palette file stand, so that a name added or lost
    // later is the run's doing.
    const std::vector<std::string> entriesBefore = dir.Entries();
    switch (row.faultOn) {
        case FaultOn::Input: options.faultFile = inputName; break;
        case FaultOn::NewFile: options.faultOnNewFile = true; break;
        case FaultOn::AnyFile: break;
        case FaultOn::StandardOutput: options.faultFile = CapturePath(options).string(); break;
    }
    std::string programPath = program.path;
    if (row.failAllocation > 0) {
        programPath = program.failingMemoryPath;
        options.environment.push_back("PIX_FAIL_ALLOCATION=" + std::to_string(row.failAllocation));
    }

    std::vector<std::string> args = row.options;
    if (!row.palette.empty()) args.push_back("--palette=palette.256");
    // With noArgument the input file still exists, but the program isn't told of it.
    if (!row.noArgument) args.push_back(inputName);
    const RunResult run = RunProgram(programPath, args, options);
    EXPECT_EQ(LastLine(run.output), row.lastLine);
    EXPECT_EQ(run.exitStatus, row.exitStatus);
    EXPECT_EQ(run.signal, row.signal);
    if (row.input == Input::Good) {
        EXPECT_EQ(ReadFile(dir / inputName), input) << "the input changed";
    }

    // Unchanged expects the bytes 7, 7, 7 written above. Irrelevant leaves the contents unchecked,
    // but the directory's names are still compared.
    switch (row.after) {
        case After::Unchanged: EXPECT_EQ(ReadFile(dir / outputName), oldOutput); break;
        case After::Converted: EXPECT_EQ(ReadFile(dir / outputName), Converted(program)); break;
        case After::Irrelevant: break;
    }
    std::vector<std::string> entriesExpected = entriesBefore;
    if (row.after == After::Converted && !fs::exists(dir / outputName)) entriesExpected.push_back(outputName);
    std::sort(entriesExpected.begin(), entriesExpected.end());
    // Nothing is created here for a FIFO input, so the earlier listing has no entry for it to be
    // compared with.
    if (row.input != Input::FromPipe) {
        EXPECT_EQ(dir.Entries(), entriesExpected) << "a file was left behind or went missing";
    }
}

}  // namespace pix::test
