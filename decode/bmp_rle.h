// What stb_image doesn't do for BMP: tell a file cut short, and read RLE4
// and RLE8, which are expanded here into the plain form it reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace pix::decode {

enum class RleResult { NotRle, Expanded, Corrupt, TooLarge, OutOfMemory };

// A BMP compressed with RLE8 or RLE4, rewritten as the same picture
// uncompressed, 8 or 4 bits a pixel, with the same colour table, in
// memory that ReleaseExpanded gives back. NotRle for any other BMP.
RleResult ExpandRle(std::span<const std::uint8_t> file, std::uint8_t*& expanded, std::size_t& size);
void ReleaseExpanded(std::uint8_t* expanded);

// The size a BMP's header claims (its first 26 bytes tell it), and whether
// its rows run top first; false for a header too short to say.
bool BmpClaimedSize(std::span<const std::uint8_t> file, std::uint32_t& width, std::uint32_t& height, bool& topDown);

// Whether an uncompressed BMP holds all its rows.
bool BmpIsWhole(std::span<const std::uint8_t> file);

}  // namespace pix::decode
