// The Windows bitmap (BMP) file, in the one shape the two programs exchange:
// 8 bits per pixel, 320 x 200 pixels, uncompressed, rows bottom first.
//
//   offset     0  BITMAPFILEHEADER, 14 bytes
//   offset    14  BITMAPINFOHEADER, 40 bytes
//   offset    54  colour table: 256 entries of blue, green, red, reserved
//   offset  1078  pixel area: 200 rows of 320 bytes, bottom row first
//
// Numbers of more than one byte are little-endian. The headers are decoded
// and encoded field by field at these offsets, never by laying a struct
// over the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "inputs.h"
#include "screen.h"

namespace pix {

inline constexpr std::size_t kFileHeaderBytes = 14;
inline constexpr std::size_t kInfoHeaderBytes = 40;
inline constexpr std::size_t kHeaderBytes = kFileHeaderBytes + kInfoHeaderBytes;  // 54
inline constexpr std::size_t kColourEntryBytes = 4;
inline constexpr std::size_t kColourTableBytes = kPaletteEntries * kColourEntryBytes;  // 1024
inline constexpr std::size_t kColourTableOffset = kHeaderBytes;
inline constexpr std::size_t kPixelAreaOffset = kColourTableOffset + kColourTableBytes;  // 1078
inline constexpr std::size_t kBitmapFileBytes = kPixelAreaOffset + kPixelBytes;  // 65078

inline constexpr std::uint16_t kBitmapSignature = kBmpSignature[0] | kBmpSignature[1] << 8;  // "BM"

// The information headers in use, by their size: OS/2 1.x's (16-bit
// sizes, 3-byte colour entries), Windows' 40-byte one and its longer
// successors (V2 to V5), and OS/2 2.x's, whose writers may leave out any
// of its last fields (16 to 64 bytes).
inline constexpr std::uint32_t kCoreHeaderBytes = 12;
inline constexpr std::uint32_t kWindowsHeaderSizes[] = {kInfoHeaderBytes, 52, 56, 108, 124};
inline constexpr std::uint32_t kOs2HeaderBytes = 64;
constexpr bool IsWindowsHeader(std::uint32_t size) {
    for (const std::uint32_t known : kWindowsHeaderSizes)
        if (size == known) return true;
    return false;
}

// biCompression's values.
inline constexpr std::uint32_t kUncompressed = 0;  // BI_RGB
inline constexpr std::uint32_t kRle8 = 1;          // BI_RLE8
inline constexpr std::uint32_t kRle4 = 2;          // BI_RLE4
inline constexpr std::uint32_t kBitFields = 3;     // BI_BITFIELDS
inline constexpr std::uint32_t kAlphaBitFields = 6;  // BI_ALPHABITFIELDS

struct BitmapFileHeader {
    std::uint16_t bfType;
    std::uint32_t bfSize;
    std::uint16_t bfReserved1;
    std::uint16_t bfReserved2;
    std::uint32_t bfOffBits;
};

struct BitmapInfoHeader {
    std::uint32_t biSize;
    std::int32_t biWidth;
    std::int32_t biHeight;
    std::uint16_t biPlanes;
    std::uint16_t biBitCount;
    std::uint32_t biCompression;
    std::uint32_t biSizeImage;
    std::int32_t biXPelsPerMeter;
    std::int32_t biYPelsPerMeter;
    std::uint32_t biClrUsed;
    std::uint32_t biClrImportant;
};

struct BitmapHeaders {
    BitmapFileHeader file;
    BitmapInfoHeader info;
};

using HeaderBytes = std::span<std::uint8_t, kHeaderBytes>;
using ColourTable = std::span<std::uint8_t, kColourTableBytes>;

// The headers of every bitmap that pixdump writes.
inline constexpr BitmapHeaders kScreenBitmapHeaders = {
    {kBitmapSignature, kBitmapFileBytes, 0, 0, kPixelAreaOffset},
    {kInfoHeaderBytes, kScreenWidth, kScreenHeight, 1, 8, kUncompressed, kPixelBytes, 0, 0,
     kPaletteEntries, 0},
};

BitmapHeaders DecodeHeaders(std::span<const std::uint8_t, kHeaderBytes> bytes);
void EncodeHeaders(const BitmapHeaders& headers, HeaderBytes bytes);

}  // namespace pix
