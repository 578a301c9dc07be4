// A picture file as the decoders read it: whole in memory (a stream, read
// whole first, or bytes a caller holds), or through the host's File in
// pieces, so that a large file costs one piece of memory, not its size.
// A file is read at any offset, so each reader (the structure's check,
// then the decoder) goes through it from the start on its own.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "host.h"

namespace pix::decode {

// The bytes read from a file at a time.
inline constexpr std::size_t kPieceBytes = std::size_t{1} << 18;

struct Source {
    std::span<const std::uint8_t> memory;  // the whole file, where it is in memory
    host::File* file = nullptr;            // else the file, of known size, read in pieces
    std::uint64_t size = 0;
    std::uint8_t* piece = nullptr;  // kPieceBytes of the caller's, for a file
    std::uint64_t pieceAt = 0;
    std::size_t pieceLength = 0;
    // The host's failure of a read: the picture is then refused as cut
    // short, and the caller ends the run with the fatal report instead.
    host::Status failure = host::kOk;
};

Source InMemory(std::span<const std::uint8_t> file);
// `file` of known size, read into `piece` (kPieceBytes).
Source InPieces(host::File& file, std::uint8_t* piece);

// `count`, or a piece where it is more.
inline std::size_t UpToAPiece(std::uint64_t count) {
    return count < kPieceBytes ? static_cast<std::size_t>(count) : kPieceBytes;
}

// The bytes at `at` read into the piece, BytesAt's way where they aren't
// in it.
std::span<const std::uint8_t> ReadPieceAt(Source& source, std::uint64_t at, std::size_t count);

// The `count` bytes (at most kPieceBytes) at `at`, fewer where the file
// ends before them; none past its end or where a read fails. Inline, as
// the decoders ask for a few bytes at a time (an RLE code, a GIF
// sub-block).
inline std::span<const std::uint8_t> BytesAt(Source& source, std::uint64_t at, std::size_t count) {
    if (source.file == nullptr) {
        if (at >= source.size) return {};
        return source.memory.subspan(static_cast<std::size_t>(at), std::min(count, UpToAPiece(source.size - at)));
    }
    if (at >= source.pieceAt && at + count <= source.pieceAt + source.pieceLength)
        return {source.piece + (at - source.pieceAt), count};
    return ReadPieceAt(source, at, count);
}

// The `count` bytes at `at` copied into `into`: false where the file ends
// before them or a read fails.
bool CopyBytes(Source& source, std::uint64_t at, std::uint8_t* into, std::size_t count);

}  // namespace pix::decode
