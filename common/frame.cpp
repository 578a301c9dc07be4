/*
 * Turns a program's lines, inputs and outputs into host calls and ends the run where a checked one
 * fails. Lines gather in one static buffer, which a checked line, lack of room, a fatal report or
 * the end of the run writes out. Check returns only on success, so the code after it needs no
 * error path. WriteOutput joins these parts: it settles the path, creates, writes, closes and puts
 * the file in place, and only then announces it. The buffer and the chosen stream are shared
 * without a lock, so lines must come from one thread at a time.
 */
#include "frame.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace pix::frame {
namespace {

// Line 4 of the usage block, the same in both programs.
constexpr std::string_view kCredit = "Part of the pixmake and pixdump screen converters.";

// Text held for standard output. Every line the programs write is short; a
// longer one would simply go out on its own.
std::array<char, 512> held;
// Never above held.size(), so the subtraction in HoldLine can't wrap.
std::size_t heldSize = 0;
// Standard output, unless the program's output goes there.
host::Stream textStream = host::Stream::Output;

host::Status WriteHeld() {
    const host::Status status = host::WriteText(textStream, {held.data(), heldSize});
    // Reset even after a failed write, so that the fatal report, which calls this again, doesn't
    // send the same text twice.
    heldSize = 0;
    return status;
}

host::Status HoldLine(std::string_view text) {
    host::Status status = host::kOk;
    // The line end counts too: with 500 bytes held and a one-byte line end, a text of 12 needs 13
    // bytes where 12 are left, so the held text goes out first.
    if (text.size() + host::kLineEnd.size() > held.size() - heldSize) status = WriteHeld();
    if (text.size() + host::kLineEnd.size() > held.size()) {
        // The buffer is empty by now, since a line too long for all of it is also too long for
        // what was left. The lines therefore keep their order.
        const host::Status textStatus = host::WriteText(textStream, text);
        const host::Status endStatus = host::WriteText(textStream, host::kLineEnd);
        // The earliest failure is the one returned.
        if (status == host::kOk) status = textStatus != host::kOk ? textStatus : endStatus;
        return status;
    }
    std::memcpy(held.data() + heldSize, text.data(), text.size());
    heldSize += text.size();
    std::memcpy(held.data() + heldSize, host::kLineEnd.data(), host::kLineEnd.size());
    heldSize += host::kLineEnd.size();
    return status;
}

// Appends to a fixed line, dropping what wouldn't fit: room for the
// longest file name a system allows, in UTF-8, beside the input's parts.
struct LineBuilder {
    // Left unset: only the first `size` bytes are text. View points into this array, so a view is
    // good only while its builder lives.
    std::array<char, 1024> text;
    std::size_t size = 0;

    void Append(std::string_view piece) {
        const std::size_t room = text.size() - size;
        const std::size_t count = piece.size() < room ? piece.size() : room;
        // Covers a full line and an empty piece, whose data pointer may be null and must not reach
        // memcpy.
        if (count == 0) return;
        std::memcpy(text.data() + size, piece.data(), count);
        size += count;
    }
    // Fills from the right and pads with zeros: 2 in three decimal digits gives "002". Higher
    // digits that don't fit are dropped. `digits` may be at most 8, the size of `piece`, and
    // `base` at most 16.
    void AppendDigits(unsigned value, int digits, unsigned base) {
        constexpr std::string_view kDigits = "0123456789ABCDEF";
        char piece[8];
        for (int i = digits; i-- > 0; value /= base) piece[i] = kDigits[value % base];
        Append({piece, static_cast<std::size_t>(digits)});
    }
    std::string_view View() const { return {text.data(), size}; }
};

// Bytes from 0x80 up pass, as UTF-8 uses them inside longer characters.
bool IsControl(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }
// C1 controls, U+0080 to U+009F, as UTF-8 spells them.
bool IsControlInUtf8(std::string_view text, std::size_t at) {
    // The length is tested before the second byte is read, so a text may end in a lone 0xC2.
    return static_cast<unsigned char>(text[at]) == 0xC2 && at + 1 < text.size() &&
           static_cast<unsigned char>(text[at + 1]) >= 0x80 && static_cast<unsigned char>(text[at + 1]) <= 0x9F;
}

bool HoldsControlCharacter(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (IsControl(static_cast<unsigned char>(text[i])) || IsControlInUtf8(text, i)) return true;
    return false;
}

// Each control character as one '?', as ls shows a name on a terminal, so
// that a name can't move the cursor, retitle the window or clear the screen.
LineBuilder ControlsShownAsQuestionMarks(std::string_view text) {
    LineBuilder shown;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IsControlInUtf8(text, i)) {
            shown.Append("?");
            // Steps over the pair's second byte, so that the bytes 61 C2 9B 62 show as "a?b" with
            // no stray 9B.
            ++i;
        } else {
            shown.Append(IsControl(static_cast<unsigned char>(text[i])) ? "?" : std::string_view(&text[i], 1));
        }
    }
    return shown;
}

// The directory and name parts of the input with the new extension, in a
// buffer obtained from Obtain.
char* FormOutputPath(const PathParts& input, std::string_view extension, Location where) {
    const std::size_t length = input.directory.size() + input.name.size() + extension.size();
    // One byte more for the terminating null, which the views lack and a C string path needs. The
    // caller hands the block to Release.
    char* path = static_cast<char*>(Obtain(length + 1, where));
    char* next = path;
    for (std::string_view piece : {input.directory, input.name, extension}) {
        std::memcpy(next, piece.data(), piece.size());
        next += piece.size();
    }
    *next = '\0';
    return path;
}

// A path's file name: what follows its directory part.
std::string_view FileName(std::string_view path) {
    path.remove_prefix(SplitPath(path).directory.size());
    return path;
}

}  // namespace

void Start(int& argc, char**& argv) {
    host::Start();
    host::TakeArguments(argc, argv);
    host::ExpandWildcards(argc, argv);
}

const char* Begin(int argc, char** argv, const ProgramTexts& texts) {
    host::Start();
    host::TakeArguments(argc, argv);
    // argc counts the program's name, so 2 means one argument.
    if (argc == 2) return argv[1];
    WriteLine(texts.banner);
    WriteLine(texts.usage);
    WriteLine("");
    WriteLine(kCredit);
    WriteLine("");
    WriteLine(texts.closing);
    End(kExitRejected);
}

void* Obtain(std::size_t size, Location where) {
    void* buffer = host::Allocate(size);
    // FatalReport doesn't return, so callers use the buffer without testing for null.
    if (buffer == nullptr) FatalReport(kOutOfMemory, where);
    return buffer;
}

void* ObtainZeroed(std::size_t size, Location where) {
    void* buffer = host::AllocateZeroed(size);
    if (buffer == nullptr) FatalReport(kOutOfMemory, where);
    return buffer;
}

void Release(void* buffer) { host::Release(buffer); }

// `file` must stand at its start, because its position is taken as the count of bytes in the
// buffer. `limit` must leave room for limit + 1. The caller releases the returned bytes.
WholeInput ReadWhole(host::File& file, std::uint64_t limit, const ReadPlaces& places) {
    WholeInput whole;
    if (file.sizeKnown && file.size > limit) {
        Check(host::Close(file), places.closeTooLarge);
        whole.tooLarge = true;
        return whole;
    }
    // A stream's first piece; each next one is twice as large.
    constexpr std::uint64_t kFirstStreamPiece = 1 << 20;
    std::uint64_t room = file.sizeKnown ? file.size : std::min(limit + 1, kFirstStreamPiece);
    whole.bytes = static_cast<std::uint8_t*>(Obtain(static_cast<std::size_t>(room), places.obtain));
    for (;;) {
        Check(host::Read(file, whole.bytes + whole.size, static_cast<std::size_t>(room) - whole.size), places.read);
        whole.size = static_cast<std::size_t>(file.position);
        // A read that leaves room has met the end. With a limit of 3 MiB, a long stream gets room
        // for 1 MiB, 2 MiB, then 3 MiB and one byte; if that last byte is filled too, the stream
        // is over the limit and reading stops.
        if (whole.size < room || file.sizeKnown || room > limit) break;
        room = std::min(2 * room, limit + 1);
        auto* larger = static_cast<std::uint8_t*>(Obtain(static_cast<std::size_t>(room), places.obtainLarger));
        std::memcpy(larger, whole.bytes, whole.size);
        Release(whole.bytes);
        whole.bytes = larger;
    }
    Check(host::Close(file), places.close);
    // Only a stream gets here over the limit; a file of known size was turned away before any
    // memory was asked for.
    if (whole.size > limit) {
        Release(whole.bytes);
        whole = {nullptr, 0, true};
    }
    return whole;
}

bool NamesStandardStream(const char* path) { return std::string_view(path) == kStandardStream; }

// Lines still held move too, since WriteHeld looks at the stream only when it writes.
void SendTextToStandardError() { textStream = host::Stream::Error; }

bool LeadsToStandardOutput(const char* path) {
    if (NamesStandardStream(path)) return true;
    host::FileId standard, found;
    // If either identity can't be had, the answer is no.
    return host::IdentifyStandardOutput(standard) == host::kOk && host::IdentifyFile(path, found) == host::kOk &&
           found == standard;
}

bool OutputNamedAfterLeadsToStandardOutput(const char* inputPath, std::string_view extension, Location formPath) {
    char* formed = FormOutputPath(SplitPath(inputPath), extension, formPath);
    const bool leads = LeadsToStandardOutput(formed);
    Release(formed);
    return leads;
}

void Check(host::Status status, Location where) {
    if (status != host::kOk) FatalReport(status, where);
}

void FatalReport(host::Status code, Location where) {
    // Earlier lines go out ahead of the report. Their status is dropped, as the run is already
    // ending with `code`.
    WriteHeld();
    // Built in a fixed array, so a report of exhausted memory asks for no block here. Code 203 at
    // segment 0, offset 1 reads "Runtime error 203 at 0000:0001."
    LineBuilder line;
    line.Append("Runtime error ");
    line.AppendDigits(static_cast<unsigned>(code), 3, 10);
    line.Append(" at ");
    line.AppendDigits(where.segment, 4, 16);
    line.Append(":");
    line.AppendDigits(where.offset, 4, 16);
    line.Append(".");
    line.Append(host::kLineEnd);
    host::WriteText(textStream, line.View());
    host::EndProcess(code);
}

void WriteLine(std::string_view text) { HoldLine(text); }

void WriteCheckedLine(std::string_view text, Location where) {
    const host::Status holding = HoldLine(text);
    const host::Status writing = WriteHeld();
    // HoldLine may have failed to write older text while this line went out well, so its status is
    // looked at first.
    Check(holding != host::kOk ? holding : writing, where);
}

void WriteCheckedUserLine(std::string_view text, Location where) {
    // Asking whether it is a terminal costs a call, which plain text spares.
    if (HoldsControlCharacter(text) && host::IsTerminal(textStream)) {
        WriteCheckedLine(ControlsShownAsQuestionMarks(text).View(), where);
    } else {
        WriteCheckedLine(text, where);
    }
}

void WriteCheckedUserPieces(std::span<const std::string_view> pieces, Location where) {
    LineBuilder line;
    for (std::string_view piece : pieces) line.Append(piece);
    // Joined before the control test, so a two-byte control split between pieces is still found.
    // Text past 1024 bytes is cut.
    WriteCheckedUserLine(line.View(), where);
}

void Reject(std::string_view message, LineCheck check, Location where) {
    if (check == LineCheck::Checked) {
        // If this write fails, the run ends with that failure's code and not with kExitRejected.
        WriteCheckedUserLine(message, where);
    } else {
        WriteLine(message);
    }
    End(kExitRejected);
}

WriteOutcome WriteOutput(const char* inputPath, const Output& output) {
    const PathParts input = SplitPath(inputPath);
    const char* path = output.namedPath;
    // Stays null for a path the user named, which isn't this function's to release.
    char* formed = nullptr;
    if (path == nullptr) path = formed = FormOutputPath(input, output.extension, output.places.formPath);
    const bool toStandardOutput = NamesStandardStream(path);
    // The completion line must not land in the output.
    if (LeadsToStandardOutput(path)) SendTextToStandardError();
    WriteOutcome outcome = {Written::Done};
    const bool inARun = output.severalInputs && !toStandardOutput;
    // A failure mostly means that nothing stands at the path yet, so it can't be an earlier output
    // and the run goes on.
    if (inARun && host::IdentifyFile(path, outcome.id) == host::kOk) {
        const auto taken = std::find(output.earlier.begin(), output.earlier.end(), outcome.id);
        if (taken != output.earlier.end()) {
            if (formed != nullptr) Release(formed);
            return {Written::EarlierOutput, static_cast<std::size_t>(taken - output.earlier.begin())};
        }
    }
    host::File file;
    const host::Status created =
        toStandardOutput ? host::OpenStandardOutput(file) : host::CreateForWriting(path, output.input, file);
    if (created != host::kOk) {
        if (formed != nullptr) Release(formed);
        return {Written::NotCreated};
    }
    // Once more where the system refuses the rename and the output is
    // written in place instead.
    for (bool writeAgain = true; writeAgain;) {
        // A second pass starts again from the first piece, because PutInPlace then hands back an
        // emptied file.
        for (const OutputPiece& piece : output.pieces)
            Check(host::Write(file, piece.bytes.data(), piece.bytes.size()), piece.write);
        Check(host::Close(file), output.places.close);
        Check(host::PutInPlace(file, writeAgain), output.places.putInPlace);
    }
    // A new file put in place is a file other than the one found before.
    outcome.id = {};
    // Asked again after the rename, so that later outputs are compared with the file that now
    // stands there.
    if (inARun && host::IdentifyFile(path, outcome.id) != host::kOk) outcome.id = {};
    if (formed != nullptr) Release(formed);

    LineBuilder line;
    if (output.namedPath != nullptr) {
        line.Append(FileName(inputPath));
        line.Append(" -> ");
        line.Append(FileName(output.namedPath));
    } else {
        line.Append(input.name);
        line.Append(input.extension);
        line.Append(" -> ");
        line.Append(input.name);
        line.Append(output.extension);
    }
    // The output is already in place, so a failure here ends the run with a fatal report but
    // leaves the output complete.
    WriteCheckedUserLine(line.View(), output.places.completionLine);
    return outcome;
}

void End(int status) {
    // EndProcess knows nothing of this buffer, so lines not written now would be lost.
    WriteHeld();
    host::EndProcess(status);
}

}  // namespace pix::frame
