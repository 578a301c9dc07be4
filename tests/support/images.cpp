/*
 * Makes repeatable screen files from a seed and lays out the bitmap that belongs to one: the fixed
 * header, 256 colour entries of four bytes, then the rows from the bottom up. A test can pass
 * MakeScreenFile's bytes to ExpectedBitmap and change header fields in the result with the Put
 * functions, which write in place and check no bounds.
 */
#include "images.h"

#include <algorithm>

namespace pix::test {
namespace {

// The 54 header bytes of every bitmap pixdump writes.
constexpr std::uint8_t kBitmapHeader[54] = {
    0x42, 0x4D, 0x36, 0xFE, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36, 0x04, 0x00, 0x00,
    0x28, 0x00, 0x00, 0x00, 0x40, 0x01, 0x00, 0x00, 0xC8, 0x00, 0x00, 0x00, 0x01, 0x00,
    0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFA, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// A xorshift step that advances the caller's state; from zero it would yield zero for good.
std::uint32_t NextRandom(std::uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

}  // namespace

Bytes MakeScreenFile(std::uint32_t seed, std::uint8_t paletteMax) {
    // The + 1 turns seed 0 into state 1, which NextRandom can move on from.
    std::uint32_t state = seed * 2654435761u + 1;
    Bytes bytes(kScreenFileSize);
    for (std::size_t i = 0; i < 64000; ++i) bytes[i] = static_cast<std::uint8_t>(NextRandom(state));
    // The palette goes on with the same sequence, so paletteMax doesn't affect the pixels.
    for (std::size_t i = 64000; i < kScreenFileSize; ++i)
        bytes[i] = static_cast<std::uint8_t>(NextRandom(state) % (paletteMax + 1u));
    return bytes;
}

void Put16(Bytes& file, std::size_t at, std::uint16_t value) {
    file[at] = static_cast<std::uint8_t>(value);
    file[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void Put32(Bytes& file, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void PutField(Bytes& file, std::size_t at, int width, std::uint32_t value) {
    if (width == 2) Put16(file, at, static_cast<std::uint16_t>(value));
    else Put32(file, at, value);
}

Bytes BitmapHeader() { return Bytes(std::begin(kBitmapHeader), std::end(kBitmapHeader)); }

Bytes ExpectedBitmap(const Bytes& screenFile) {
    Bytes screen(kScreenFileSize, 0);
    std::copy_n(screenFile.begin(), std::min(screenFile.size(), kScreenFileSize), screen.begin());

    Bytes bitmap(std::begin(kBitmapHeader), std::end(kBitmapHeader));
    for (std::size_t entry = 0; entry < 256; ++entry) {
        const std::uint8_t* rgb = &screen[64000 + 3 * entry];
        // Bitmap entries put blue first; the cast drops what passes 255, so 64 * 4 becomes 0.
        bitmap.push_back(static_cast<std::uint8_t>(rgb[2] * 4));
        bitmap.push_back(static_cast<std::uint8_t>(rgb[1] * 4));
        bitmap.push_back(static_cast<std::uint8_t>(rgb[0] * 4));
        bitmap.push_back(0);
    }
    // The test comes before the decrement, so the unsigned row runs from 199 (bytes 63680 to
    // 63999) down to 0.
    for (std::size_t row = 200; row-- > 0;)
        bitmap.insert(bitmap.end(), screen.begin() + static_cast<std::ptrdiff_t>(row * 320),
                      screen.begin() + static_cast<std::ptrdiff_t>(row * 320 + 320));
    return bitmap;
}

}  // namespace pix::test
