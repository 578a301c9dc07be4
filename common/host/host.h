// The host layer: the one place that speaks to the operating system.
//
// Files, standard output, memory, the user's interrupt and the end of the
// process all go through these functions, so that nothing else in the
// project includes a system header. Every call that can fail returns a
// Status: 0 for success, otherwise the host's own error number, always in
// 1 to 255 so that it can serve as the exit status of the fatal report.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pix::host {

using Status = int;
inline constexpr Status kOk = 0;
// The failures that the code names, as the C library numbers them (and the
// Windows host maps the system's own errors onto).
inline constexpr Status kNoSuchFile = ENOENT;
inline constexpr Status kNotPermitted = EPERM;
inline constexpr Status kAccessDenied = EACCES;
inline constexpr Status kExists = EEXIST;
inline constexpr Status kIsDirectory = EISDIR;
inline constexpr Status kBusy = EBUSY;
inline constexpr Status kReadOnlyFileSystem = EROFS;
inline constexpr Status kNotSupported = ENOTSUP;
inline constexpr Status kNameTooLong = ENAMETOOLONG;
inline constexpr Status kBadDescriptor = EBADF;
inline constexpr Status kNotSeekable = ESPIPE;
// The failure code for a write that moved nothing while the host named no
// error, and for a host error number that doesn't fit in 1 to 255.
inline constexpr Status kNoErrorNumber = 101;

// The line end written after every line of standard output.
#if defined(_WIN32)
inline constexpr std::string_view kLineEnd = "\r\n";
#else
inline constexpr std::string_view kLineEnd = "\n";
#endif

// What makes a file itself rather than a name for it: two paths that lead
// to the same file give equal identities, whatever their spelling.
struct FileId {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;

    friend bool operator==(const FileId&, const FileId&) = default;
};

struct File {
    std::intptr_t handle = -1;
    // An output written to a new file that PutInPlace renames into place;
    // one that takes an existing output's place has its data on the disk
    // before the rename, at its close.
    bool replacing = false;
    std::uint64_t position = 0;
    // Of a file opened for reading, as found when it was opened. A pipe, a
    // FIFO or a device has no size the host can tell, nor has a file that
    // reports 0 (as those under /proc do): only the bytes they deliver can.
    FileId id;
    bool sizeKnown = false;
    std::uint64_t size = 0;
};

// Sets up the process: the interrupt ends the run with exit status 255,
// unless the parent had it ignored; a closed pipe and a file-size limit
// become ordinary write failures. With glibc, large buffers are kept in
// the heap, so that a released one's pages serve the next.
void Start();

// The program's arguments as the rest of the code takes them, in UTF-8 on
// Windows, where they are taken anew from the UTF-16 command line; as the
// host handed them elsewhere.
void TakeArguments(int& argc, char**& argv);

// For a program that takes many inputs: on Windows, where the shell leaves
// * and ? to the program, each argument that holds them becomes the names
// of the files it matches, with its directory part, sorted by name
// without regard to case; one that matches nothing stays as it is.
// Elsewhere the shell has done it.
#if defined(_WIN32)
void ExpandWildcards(int& argc, char**& argv);
#else
inline void ExpandWildcards(int&, char**&) {}
#endif

// Opens an existing file for reading only. A directory is refused. No file
// takes the place of standard input, output or error, even where the
// parent left them closed.
Status OpenForReading(const char* path, File& file);

// Opens the output for writing, as output_way.h decides from what stands
// at `path`. An existing output is never touched while the run writes:
// the bytes go to a new file beside it (beside a symbolic link's target,
// for a link), with the old one's owner, group, permission bits and
// extended attributes (ACLs among them), which PutInPlace puts in its
// place with one rename once it is complete, so that a failure of any
// kind, an interrupt, a termination and the end of the process on the
// fatal report included, leaves the old output as it was and removes the
// new file. Where a rename can't be right (a FIFO, a device, a file with
// other links) or the system refuses a new file or the owner or an
// attribute for it, the output is opened and emptied in place instead.
// Refused, with nothing changed: a path that leads to the file identified
// by `keep`, whatever its spelling; an existing output that can't be
// opened for writing (read-only, immutable, append-only); a link that
// leads nowhere; a directory; on Windows, a device.
//
// One output is written at a time: the new file that the interrupt
// removes is the one CreateForWriting made last.
Status CreateForWriting(const char* path, const FileId& keep, File& file);

// The identity of the file at `path`, a symbolic link followed; a failure
// where nothing stands there, or where the host can't tell one without
// opening it (a device, a pipe on Windows).
Status IdentifyFile(const char* path, FileId& id);

// The identity of the file standard output writes to, as IdentifyFile
// gives the same file under a path; a failure where the stream is closed
// or the host tells none (a pipe or a console on Windows, the page).
Status IdentifyStandardOutput(FileId& id);

// After the output's close: the new file takes the output's place. Nothing
// to do for an output written in place. Where the system refuses the
// rename although the output itself is writable (a sticky directory, a
// file bound onto its path, an append-only directory), the new file is
// removed and `file` becomes the output itself, opened and emptied, which
// the caller writes and closes again: `writeAgain` says so.
Status PutInPlace(File& file, bool& writeAgain);

// Reads `count` bytes at the position. Stopping early at the end of the
// file is no failure: the part of the buffer that the file doesn't supply
// is set to 0, so that what a short file leads to never depends on what
// the memory held before.
Status Read(File& file, void* buffer, std::size_t count);

// Writes all `count` bytes at the position, carrying on after a partial
// write, and fails when the host refuses or stops making progress.
Status Write(File& file, const void* data, std::size_t count);

// Moves the position to `offset` from the start; past the end is allowed.
// A move to where the position already is asks nothing of the host.
Status Seek(File& file, std::uint64_t offset);

// The size found at the open; only for a file whose size is known.
Status QuerySize(const File& file, std::uint64_t& size);

// Releases the file; it counts as closed afterwards whatever the outcome.
// A new file that is to replace an existing output has its data written
// to the disk first, so that after the rename a power cut leaves the old
// output or the new one, never an empty file.
Status Close(File& file);

// The two streams a program's lines go to.
enum class Stream { Output, Error };

// Writes all of `text` to the stream, as Write does; on Windows, a
// console is given it in UTF-16, so that every name shows right.
Status WriteText(Stream stream, std::string_view text);

// Whether the stream is a terminal (a console on Windows), where a
// control character in a name could act instead of showing.
bool IsTerminal(Stream stream);

// Standard input as a file to read, or standard output as an output
// written where it stands, each in a File of its own whose Close leaves
// the stream itself open. Standard input has a size and an identity where
// it is a file.
Status OpenStandardInput(File& file);
Status OpenStandardOutput(File& file);

// A block of memory, or nullptr when it can't be had: of unset content, or
// zero-filled. (In host_memory.cpp, apart from the rest, so that a test
// build can put a failing allocator in its place.)
void* Allocate(std::size_t size);
void* AllocateZeroed(std::size_t size);
// The same for the C++ library's own requests (operator new), which the
// frame turns into the fatal report when they can't be met; a test build
// fails these apart from the others.
void* AllocateForLibrary(std::size_t size);
void Release(void* block);

// Work cut in parts [0, n), each independent of the others: `work` is
// called once for each part, with the number of the thread that does it
// (0 to WorkThreads() - 1, the caller's 0), so that a thread can keep what
// it builds from one of its parts to the next. Where the host has no
// threads, every part is done on the caller's, in order.
using PartOfWork = void (*)(void* context, std::size_t part, std::size_t thread);
inline constexpr std::size_t kMostThreads = 8;

// How many threads RunParts uses at most, the caller's among them: one a
// core the process may run on, up to kMostThreads, where it may run on 8
// or more, else 1; unless PIX_THREADS in the environment or UseWorkThreads
// (for the tests) says how many.
std::size_t WorkThreads();
void UseWorkThreads(std::size_t count);

// Starts the worker threads ahead of the first RunParts, so that their
// start overlaps other work. No signal is delivered to them: each goes to
// the caller's thread, whose handlers end the run.
void StartWorkThreads();

// Has the workers fault in, while the caller goes on, the pages of the
// next `bytes` of memory it will ask for, and those of the program's
// zeroed static memory, so that the blocks and tables it then works in
// cost no fault a page. Once a run; nothing where no worker runs, or
// where the system can't fault pages in without touching them (only
// Linux with glibc's heap can).
void PrepareMemory(std::size_t bytes);

// Does every part of the work (up to 65535 parts on threads, any more on
// the caller's) and returns once all are done.
void RunParts(std::size_t parts, PartOfWork work, void* context);

// Posts work whose parts only the workers take, while the caller goes
// on; the next RunParts on threads waits for it to end, the caller taking
// what is left of it then (as thread 0). False, and nothing posted, where
// no worker runs.
bool StartInBackground(std::size_t parts, PartOfWork work, void* context);

// How many parts to cut a piece of work in: one on one thread (the work
// as it is without threads), else two a thread, enough that a thread late
// to start leaves its share to the others and few enough that the runs
// stay long.
inline constexpr std::size_t kMostParts = 2 * kMostThreads;
inline std::size_t WorkParts() { return WorkThreads() == 1 ? 1 : 2 * WorkThreads(); }

// The items [first, end) of `count` that part `part` of `parts` takes:
// the parts cover them in order, each about as long as the next.
struct PartRange {
    std::size_t first, end;
};
inline PartRange PartOf(std::size_t count, std::size_t part, std::size_t parts) {
    return {count * part / parts, count * (part + 1) / parts};
}

// Ends the process at once with `status`; a new output not yet in place
// is removed first, as it is when a signal or a console event ends it. On
// Windows, a run in a console window of its own, which would close with
// it, first asks for a key, so that its lines can be read.
[[noreturn]] void EndProcess(int status);

}  // namespace pix::host
