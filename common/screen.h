// The screen image and the game's .256 screen file.
//
// A .256 file is the screen image written out unchanged: 64000 bytes of
// palette entry numbers, 320 per row, top row first, then a 768-byte palette
// of red, green and blue per entry, each a 6-bit value 0 to 63. There is no
// header and no signature, so any file can be read as one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace pix {

inline constexpr std::size_t kScreenWidth = 320;
inline constexpr std::size_t kScreenHeight = 200;
inline constexpr std::size_t kPixelBytes = kScreenWidth * kScreenHeight;  // 64000
inline constexpr std::size_t kPaletteEntries = 256;
inline constexpr std::size_t kPaletteBytes = kPaletteEntries * 3;  // 768

// The .256 screen file: the pixels at offset 0, the palette right behind.
inline constexpr std::size_t kScreenFilePaletteOffset = kPixelBytes;
inline constexpr std::size_t kScreenFileBytes = kPixelBytes + kPaletteBytes;  // 64768

// The screen as colours rather than palette entries, as a picture is made
// into one: red, green and blue for each pixel.
inline constexpr std::size_t kScreenSamples = kPixelBytes * 3;

using ScreenPixels = std::span<std::uint8_t, kPixelBytes>;
using ScreenPalette = std::span<std::uint8_t, kPaletteBytes>;

// Reverses the order of the rows in place. The same buffer holds a
// bitmap's rows bottom first, so this turns either order into the other
// and is its own inverse.
void FlipRows(ScreenPixels pixels);

}  // namespace pix
