// A picture file as the decoders read it: whole in memory (a stream, read
// whole first, or bytes a caller holds), or through the host's File in
// pieces, so that a large file costs one piece of memory, not its size.
// A file is read at any offset, so each reader (the structure's check,
// then the decoder) goes through it from the start on its own.
#pragma once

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

// The `count` bytes (at most kPieceBytes) at `at`, fewer where the file
// ends before them; none past its end or where a read fails.
std::span<const std::uint8_t> BytesAt(Source& source, std::uint64_t at, std::size_t count);

// The same, for a reader that asks for a few bytes at a time (RLE codes):
// inline where they are held, in memory or in the piece read.
inline std::span<const std::uint8_t> FewBytesAt(Source& source, std::uint64_t at, std::size_t count) {
    const bool inMemory = source.file == nullptr;
    const std::uint64_t heldAt = inMemory ? 0 : source.pieceAt, held = inMemory ? source.size : source.pieceLength;
    if (at < heldAt || at + count > heldAt + held) return BytesAt(source, at, count);
    return {(inMemory ? source.memory.data() : source.piece) + (at - heldAt), count};
}

// The `count` bytes at `at` copied into `into`: false where the file ends
// before them or a read fails.
bool CopyBytes(Source& source, std::uint64_t at, std::uint8_t* into, std::size_t count);

}  // namespace pix::decode
