// What the programs take in, fixed in one place: the sizes beyond which an
// input is refused, how much of a file is read, and the first bytes that
// tell a picture's kind. The web page is given these very values by the
// build, which reads them from this file, so each is written as one line
// `inline constexpr TYPE NAME = VALUE;` with VALUE a plain number or a list
// of bytes in hexadecimal.
#pragma once

#include <cstdint>

namespace pix {

// pixmake refuses a bitmap larger than this before it looks at a header.
inline constexpr std::uint64_t kLargestBitmapFile = 66000;
// pixmake reads a file of unknown size (a pipe, a FIFO) up to one byte
// more than it takes, so that the bytes alone tell one too large; nothing
// pixdump or pixmake read lies beyond it.
inline constexpr std::uint64_t kBitmapReadBytes = 66001;
static_assert(kBitmapReadBytes == kLargestBitmapFile + 1);

// pixfit refuses, before any pixel is decoded, a picture larger than this
// on a side or in all. A picture fitted as its rows are decoded (a PNG not
// interlaced, a JPEG not turned by its EXIF orientation) costs memory by
// its width alone and time by its pixels: up to 16384 x 16384 and 65535 a
// side, more than any camera or phone makes (200 MP is 16320 x 12240).
// One decoded whole first (interlaced, turned, progressive) is held in
// memory, 3 to 8 bytes a pixel: up to 40 million pixels. libjpeg-turbo
// decodes no JPEG larger than 65500 a side.
inline constexpr std::uint32_t kLargestSide = 65535;
inline constexpr std::uint32_t kLargestJpegSide = 65500;
inline constexpr std::uint64_t kLargestPixels = 268435456;
inline constexpr std::uint64_t kLargestWholePixels = 40000000;
static_assert(kLargestPixels == std::uint64_t{16384} * 16384);
// A picture pixfit reads whole into memory first (a GIF, a BMP, any
// picture from a pipe) is refused unread past 256 MiB; a PNG or JPEG file
// is read in pieces, of any size.
inline constexpr std::uint64_t kLargestPictureFile = 268435456;
static_assert(kLargestPictureFile == std::uint64_t{256} << 20);

// The first bytes of each kind of picture pixfit reads.
inline constexpr std::uint8_t kPngSignature[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
inline constexpr std::uint8_t kJpegSignature[] = {0xFF, 0xD8, 0xFF};
inline constexpr std::uint8_t kGif87Signature[] = {0x47, 0x49, 0x46, 0x38, 0x37, 0x61};
inline constexpr std::uint8_t kGif89Signature[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61};
inline constexpr std::uint8_t kBmpSignature[] = {0x42, 0x4D};

}  // namespace pix
