#include "host_in_memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host.h"

namespace pix::fuzz {
namespace {

struct MemoryFile {
    std::string_view name;
    std::span<const std::uint8_t> bytes;
    bool stream = false;
    std::uint32_t pieces = 0;  // the state of the piece sizes' generator
};

MemoryFile file;

// 1 to 4096 bytes, from a xorshift generator.
std::size_t NextPiece() {
    file.pieces ^= file.pieces << 13;
    file.pieces ^= file.pieces >> 17;
    file.pieces ^= file.pieces << 5;
    return 1 + file.pieces % 4096;
}

}  // namespace

void PutFile(std::string_view name, std::span<const std::uint8_t> bytes, bool stream, std::uint32_t pieceSeed) {
    file = {name, bytes, stream, pieceSeed | 1};
}

}  // namespace pix::fuzz

namespace pix::host {

using fuzz::file;

void Start() {}

void TakeArguments(int&, char**&) {}

Status OpenForReading(const char* path, File& opened) {
    if (file.name != path) return 2;  // ENOENT
    opened = File{};
    opened.handle = 3;
    opened.id = {1, 1};
    opened.size = file.stream ? 0 : file.bytes.size();
    opened.sizeKnown = opened.size > 0;
    return kOk;
}

// Nothing is written by the code the targets run; an output has no place.
Status CreateForWriting(const char*, const FileId&, File&) { return 30; }  // EROFS

Status IdentifyFile(const char*, FileId&) { return 2; }  // ENOENT: nothing is written

Status IdentifyStandardOutput(FileId&) { return 9; }  // EBADF

Status PutInPlace(File&, bool& writeAgain) {
    writeAgain = false;
    return kOk;
}

Status Read(File& opened, void* buffer, std::size_t count) {
    auto* next = static_cast<std::uint8_t*>(buffer);
    while (count > 0 && opened.position < file.bytes.size()) {
        std::size_t piece = std::min<std::uint64_t>(count, file.bytes.size() - opened.position);
        if (file.stream) piece = std::min(piece, fuzz::NextPiece());
        std::memcpy(next, file.bytes.data() + opened.position, piece);
        next += piece;
        count -= piece;
        opened.position += piece;
    }
    std::memset(next, 0, count);
    return kOk;
}

Status Write(File&, const void*, std::size_t) { return 9; }  // EBADF

Status Seek(File& opened, std::uint64_t offset) {
    if (file.stream && offset != opened.position) return 29;  // ESPIPE, as a pipe's
    opened.position = offset;
    return kOk;
}

Status QuerySize(const File& opened, std::uint64_t& size) {
    size = opened.size;
    return kOk;
}

Status Close(File& opened) {
    opened.handle = -1;
    return kOk;
}

Status WriteText(Stream, std::string_view) { return kOk; }

bool IsTerminal(Stream) { return false; }

Status OpenStandardInput(File&) { return kNoSuchFile; }
Status OpenStandardOutput(File&) { return kBadDescriptor; }

// The code under test never ends the process unless something failed that
// can't fail here: that is a finding.
void EndProcess(int) { std::abort(); }

}  // namespace pix::host
