#include "source.h"

#include <algorithm>
#include <cstring>

namespace pix::decode {

Source InMemory(std::span<const std::uint8_t> file) {
    Source source;
    source.memory = file;
    source.size = file.size();
    return source;
}

Source InPieces(host::File& file, std::uint8_t* piece) {
    Source source;
    source.file = &file;
    source.size = file.size;
    source.piece = piece;
    return source;
}

std::span<const std::uint8_t> BytesAt(Source& source, std::uint64_t at, std::size_t count) {
    if (at >= source.size) return {};
    const std::size_t available = std::min(count, UpToAPiece(source.size - at));
    if (source.file == nullptr) return source.memory.subspan(static_cast<std::size_t>(at), available);
    if (at < source.pieceAt || at + available > source.pieceAt + source.pieceLength) {
        if (source.failure != host::kOk) return {};
        // Read backwards (a bitmap's rows stored bottom first), the piece
        // ends with these bytes, so that those before them come from it
        // too. A read that fails leaves the piece empty, and every later
        // one too.
        if (at >= source.pieceAt) {
            source.pieceAt = at;
        } else {
            source.pieceAt = at + available > kPieceBytes ? at + available - kPieceBytes : 0;
        }
        source.pieceLength = 0;
        const std::size_t length = UpToAPiece(source.size - source.pieceAt);
        source.failure = host::Seek(*source.file, source.pieceAt);
        if (source.failure == host::kOk) source.failure = host::Read(*source.file, source.piece, length);
        if (source.failure != host::kOk) return {};
        // A file cut since it was opened ends where it now ends: a reader
        // finds it cut short, never the zeros Read leaves past its end.
        source.pieceLength = static_cast<std::size_t>(source.file->position - source.pieceAt);
        if (source.pieceLength < length) source.size = source.pieceAt + source.pieceLength;
        if (at >= source.size) return {};
    }
    return {source.piece + (at - source.pieceAt),
            std::min(available, static_cast<std::size_t>(source.pieceAt + source.pieceLength - at))};
}

bool CopyBytes(Source& source, std::uint64_t at, std::uint8_t* into, std::size_t count) {
    while (count > 0) {
        const std::span<const std::uint8_t> bytes = BytesAt(source, at, std::min(count, kPieceBytes));
        if (bytes.empty()) return false;
        std::memcpy(into, bytes.data(), bytes.size());
        into += bytes.size();
        at += bytes.size();
        count -= bytes.size();
    }
    return true;
}

}  // namespace pix::decode
