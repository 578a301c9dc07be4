// The bitmaps pixmake takes: 8 bits a pixel, 320 x 200, uncompressed, in a
// file of at most 66000 bytes. Its rules are pure functions on bytes in
// memory. pixmake's loader applies them a piece of the file at a time, as
// it reads the headers, the colour table and the pixels; ParseBitmap
// applies them to a file's bytes held whole (pixfit's palette file, the
// fuzz target), so that both judge a file alike.
#pragma once

#include <cstdint>
#include <span>

#include "bitmap.h"
#include "errors.h"
#include "screen.h"

namespace pix {

// Tested before any header is read.
constexpr bool TooLargeForBitmap(std::uint64_t fileSize) { return fileSize > kLargestBitmapFile; }

// The header fields pixmake insists on, in the order it tests them:
// kSuccess, or the code of the first that fails.
ErrorCode TestHeaders(const BitmapHeaders& headers);

// Whether a file of `fileSize` bytes ends before its pixel area does: one
// cut short by a download, or caught in the middle of a save, which would
// give a screen of made-up rows.
bool EndsBeforePixels(const BitmapHeaders& headers, std::uint64_t fileSize);

// Where the colour table begins. Behind one of the longer standard
// information headers (V2 to V5 and OS/2's 64-byte one) it is where that
// header ends; behind the 40-byte header, or one of no known size, byte 54.
std::uint64_t ColourTableOffset(const BitmapHeaders& headers);

// The screen from a bitmap that passed: palette entries 0 to n - 1 from the
// colour table (n being biClrUsed, 0 and anything above 256 meaning 256),
// the others left as they are, and the pixels, read bottom row first,
// turned top row first.
void FinishScreen(const BitmapHeaders& headers, std::span<const std::uint8_t, kColourTableBytes> colourTable,
                  ScreenPixels pixels, ScreenPalette palette);

// All of it over a file's bytes: kSuccess with the screen filled, or the
// code of the rule that fails with neither buffer written. Bytes a piece
// would take beyond the file's end read as 0, as a short read leaves them.
ErrorCode ParseBitmap(std::span<const std::uint8_t> file, ScreenPixels pixels, ScreenPalette palette);

}  // namespace pix
