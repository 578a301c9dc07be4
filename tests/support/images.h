// Test pictures, and what the programs should make of them, worked out
// directly from the two file layouts.
#pragma once

#include <cstdint>

#include "cli.h"

namespace pix::test {

inline constexpr std::size_t kScreenFileSize = 64768;
inline constexpr std::size_t kBitmapFileSize = 65078;

// A full .256 screen file: pseudo-random pixels, and palette values from 0
// to `paletteMax`.
Bytes MakeScreenFile(std::uint32_t seed, std::uint8_t paletteMax = 255);

// The 54 header bytes of every bitmap pixdump writes.
Bytes BitmapHeader();

// The bitmap pixdump should write for a .256 input of these bytes: only the
// first 64768 count, and whatever a shorter input lacks is 0.
Bytes ExpectedBitmap(const Bytes& screenFile);

// Sets the little-endian field of 2 or 4 bytes at `at`, as in a bitmap header.
void Put16(Bytes& file, std::size_t at, std::uint16_t value);
void Put32(Bytes& file, std::size_t at, std::uint32_t value);
// The same for a field of `width` bytes, 2 or 4.
void PutField(Bytes& file, std::size_t at, int width, std::uint32_t value);

}  // namespace pix::test
