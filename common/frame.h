// The frame that both programs run in: the argument rule and usage block,
// standard output with its input/output check, the fatal input/output
// report, buffers, the output path, the completion line and the end of a
// run. Each program supplies only its own texts and its steps.
#pragma once

#include <cstddef>
#include <cstdint>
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

inline constexpr int kExitConverted = 0;
inline constexpr int kExitRejected = 1;
inline constexpr host::Status kOutOfMemory = 203;

struct ProgramTexts {
    std::string_view banner;
    std::string_view usage;
    std::string_view closing;
    std::string_view newExtension;
};

// Sets up the process and takes its arguments, for a program that reads
// options of its own.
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

// The input/output check: a failed operation ends the run with the fatal
// report carrying its code.
void Check(host::Status status, Location where);

[[noreturn]] void FatalReport(host::Status code, Location where);

// A line held for standard output, written out at the next checked line or
// at the end of the run; a failure to write it is not noticed.
void WriteLine(std::string_view text);

// A line written out at once, with everything held before it, and checked.
void WriteCheckedLine(std::string_view text, Location where);

// The directory and name parts of the input with the new extension, in a
// buffer obtained from Obtain; the caller releases it.
char* FormOutputPath(const PathParts& input, const ProgramTexts& texts, Location where);

// "NAME.EXT -> NAME.NEW", checked. On a terminal, each control character
// in the names shows as '?'; elsewhere the bytes pass unchanged.
void WriteCompletionLine(const PathParts& input, const ProgramTexts& texts, Location where);
// The same for an output named apart from the input.
void WriteCompletionLine(const PathParts& input, const PathParts& output, Location where);

// A line that holds text the user gave (an option, a name), checked, with
// its control characters shown as '?' on a terminal.
void WriteCheckedUserLine(std::string_view text, Location where);

// The normal end of a run: held text is written out, unreported.
[[noreturn]] void End(int status);

}  // namespace pix::frame
