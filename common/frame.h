// The frame the programs run in: the argument rule and usage block,
// standard output with its input/output check, the fatal input/output
// report, buffers, refusing a run, writing an output from its path to its
// completion line, and the end of a run. Each program supplies only its
// own texts, its places and its steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "host.h"
#include "path.h"

namespace pix::frame {

// Where a failure was detected, shown in the fatal report as SSSS:OOOO.
// Each place in a program that checks an operation has its own.
struct Location {
    std::uint16_t segment;
    std::uint16_t offset;
};

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitRejected = 1;
inline constexpr host::Status kOutOfMemory = 203;

// A program's usage block: its banner, usage line and closing line.
struct ProgramTexts {
    std::string_view banner;
    std::string_view usage;
    std::string_view closing;
};

// Sets up the process and takes its arguments, for a program that reads
// options of its own and takes many inputs (wildcards expanded on
// Windows).
void Start(int& argc, char**& argv);

// Sets up the process and applies the argument rule: the input path when
// there is exactly one argument, otherwise the usage block and exit status 1.
const char* Begin(int argc, char** argv, const ProgramTexts& texts);

// A buffer of unset content, for one that a read or the program fills
// completely (a read sets what a short file doesn't supply to 0), or a
// zero-filled one. When the memory can't be had, the fatal report with code
// 203.
void* Obtain(std::size_t size, Location where);
void* ObtainZeroed(std::size_t size, Location where);
void Release(void* buffer);

// An input's bytes in memory, from Obtain, read whole up to a limit.
struct WholeInput {
    std::uint8_t* bytes = nullptr;
    std::size_t size = 0;   // no more than the limit, which a 32-bit host holds too
    bool tooLarge = false;  // larger than the limit: no bytes are kept
};

// The places that check the steps of reading an input whole.
struct ReadPlaces {
    Location obtain;
    Location obtainLarger;  // a stream's next piece, twice as large
    Location read;
    Location close;
    Location closeTooLarge;  // a file of known size over the limit, closed unread
};

// Reads the open `file` whole and closes it: a file of known size in one
// request (none where it is over `limit`), a stream in growing pieces up
// to one byte past the limit, which tells one too large.
WholeInput ReadWhole(host::File& file, std::uint64_t limit, const ReadPlaces& places);

// The name that stands for standard input as an input and for standard
// output as an output.
inline constexpr std::string_view kStandardStream = "-";
bool NamesStandardStream(const char* path);

// From here on every line goes to standard error, for a run whose output
// is written to standard output.
void SendTextToStandardError();

// Whether `path` is standard output as an output: kStandardStream, or a
// path to the very file or pipe standard output writes to, whatever its
// spelling (/dev/stdout, /proc/self/fd/1, a link, the file a shell
// redirected the stream into).
bool LeadsToStandardOutput(const char* path);

// The same for the output named after the input at `inputPath`, with
// `extension`, as WriteOutput names it; its path is formed in memory
// obtained with `formPath`.
bool OutputNamedAfterLeadsToStandardOutput(const char* inputPath, std::string_view extension, Location formPath);

// The input/output check: a failed operation ends the run with the fatal
// report carrying its code.
void Check(host::Status status, Location where);

[[noreturn]] void FatalReport(host::Status code, Location where);

// A line held for standard output, written out at the next checked line or
// at the end of the run; a failure to write it is not noticed.
void WriteLine(std::string_view text);

// A line written out at once, with everything held before it, and checked.
void WriteCheckedLine(std::string_view text, Location where);

// A line that holds text the user gave (an option, a name), checked, with
// its control characters shown as '?' on a terminal; or such a line made
// of its pieces, joined.
void WriteCheckedUserLine(std::string_view text, Location where);
void WriteCheckedUserPieces(std::span<const std::string_view> pieces, Location where);

// Whether a refusal's line is checked. pixdump's and pixfit's are; pixmake's
// are not, as its error table never was, so that a refused bitmap ends
// with status 1 whatever became of its line: a script that converts many
// files tells a refusal by the status alone.
enum class LineCheck { Checked, Unchecked };

// The run refuses its input: `message` as one line (checked at `where`, if
// at all), then exit status 1. The caller has released its buffers.
[[noreturn]] void Reject(std::string_view message, LineCheck check, Location where = {});

// A piece of an output, moved in one request, and the place that checks it.
struct OutputPiece {
    std::span<const std::uint8_t> bytes;
    Location write;
};

// The places that check the steps of writing an output.
struct OutputPlaces {
    Location formPath;  // the memory for a path formed from the input's
    Location close;
    Location putInPlace;
    Location completionLine;
};

struct Output {
    // The path as the user named it; null for the output named after the
    // input: its directory and name parts with `extension`.
    const char* namedPath;
    std::string_view extension;
    // The input's identity: an output path that leads to it is refused.
    host::FileId input;
    std::span<const OutputPiece> pieces;
    OutputPlaces places;
    // For a run of several inputs, the outputs it has written before this
    // one: an output path that leads to one of them, by whatever name, is
    // refused, so that no output of a run replaces an earlier one.
    bool severalInputs = false;
    std::span<const host::FileId> earlier = {};
};

enum class Written {
    Done,
    NotCreated,      // the caller refuses the input with "Error: Could not write file"
    EarlierOutput,   // the path leads to earlier[outcome.earlier]
};

struct WriteOutcome {
    Written written;
    std::size_t earlier = 0;
    // Of an output written in a run of several: its identity, for the
    // outputs that follow it; none for standard output or where the host
    // tells none.
    host::FileId id = {};
};

// Creates the output of the input at `inputPath` (or takes standard
// output, for a named path of kStandardStream), writes its pieces, closes
// it, puts it in place and writes the completion line (to standard error
// where the output leads to standard output), checking each
// step: "NAME.EXT -> NAME.NEW" for an output named after the input (each
// part cut as SplitPath cuts it); for one the user named, both file names
// as given, uncut. The directory is never shown. On a terminal each
// control character in a name shows as '?'. Nothing is created or changed
// where the output can't be created or is an earlier output of the run.
WriteOutcome WriteOutput(const char* inputPath, const Output& output);

// The normal end of a run: held text is written out, unreported.
[[noreturn]] void End(int status);

}  // namespace pix::frame
