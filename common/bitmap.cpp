/*
 * Converts the 54 header bytes of a bitmap to a BitmapHeaders struct and back. Both directions use
 * the same fixed offsets through small little-endian helpers, so the result depends neither on the
 * host's byte order nor on struct padding. Values are carried over as they stand; nothing here
 * checks them.
 */
#include "bitmap.h"

namespace pix {
namespace {

std::uint16_t Get16(std::span<const std::uint8_t, kHeaderBytes> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::uint32_t Get32(std::span<const std::uint8_t, kHeaderBytes> bytes, std::size_t at) {
    // Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would not
    // fit in a signed int.
    return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::int32_t GetSigned32(std::span<const std::uint8_t, kHeaderBytes> bytes, std::size_t at) {
    // The bit pattern is kept: stored bytes 38 FF FF FF give 0xFFFFFF38, which is -200.
    return static_cast<std::int32_t>(Get32(bytes, at));
}

void Put16(HeaderBytes bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void Put32(HeaderBytes bytes, std::size_t at, std::uint32_t value) {
    // Lowest byte first: 65078 is 0xFE36 and is stored as 36 FE 00 00.
    for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void PutSigned32(HeaderBytes bytes, std::size_t at, std::int32_t value) {
    Put32(bytes, at, static_cast<std::uint32_t>(value));
}

}  // namespace

BitmapHeaders DecodeHeaders(std::span<const std::uint8_t, kHeaderBytes> bytes) {
    // The fields start unset, so one added to either struct must also be read here.
    BitmapHeaders h;
    h.file.bfType = Get16(bytes, 0);
    h.file.bfSize = Get32(bytes, 2);
    h.file.bfReserved1 = Get16(bytes, 6);
    h.file.bfReserved2 = Get16(bytes, 8);
    h.file.bfOffBits = Get32(bytes, 10);
    h.info.biSize = Get32(bytes, 14);
    h.info.biWidth = GetSigned32(bytes, 18);
    h.info.biHeight = GetSigned32(bytes, 22);
    h.info.biPlanes = Get16(bytes, 26);
    h.info.biBitCount = Get16(bytes, 28);
    h.info.biCompression = Get32(bytes, 30);
    h.info.biSizeImage = Get32(bytes, 34);
    h.info.biXPelsPerMeter = GetSigned32(bytes, 38);
    h.info.biYPelsPerMeter = GetSigned32(bytes, 42);
    h.info.biClrUsed = Get32(bytes, 46);
    h.info.biClrImportant = Get32(bytes, 50);
    return h;
}

// The offsets must match those in DecodeHeaders. The fields cover bytes 0 to 53 without a gap, so
// nothing the buffer held before remains.
void EncodeHeaders(const BitmapHeaders& h, HeaderBytes bytes) {
    Put16(bytes, 0, h.file.bfType);
    Put32(bytes, 2, h.file.bfSize);
    Put16(bytes, 6, h.file.bfReserved1);
    Put16(bytes, 8, h.file.bfReserved2);
    Put32(bytes, 10, h.file.bfOffBits);
    Put32(bytes, 14, h.info.biSize);
    PutSigned32(bytes, 18, h.info.biWidth);
    PutSigned32(bytes, 22, h.info.biHeight);
    Put16(bytes, 26, h.info.biPlanes);
    Put16(bytes, 28, h.info.biBitCount);
    Put32(bytes, 30, h.info.biCompression);
    Put32(bytes, 34, h.info.biSizeImage);
    PutSigned32(bytes, 38, h.info.biXPelsPerMeter);
    PutSigned32(bytes, 42, h.info.biYPelsPerMeter);
    Put32(bytes, 46, h.info.biClrUsed);
    Put32(bytes, 50, h.info.biClrImportant);
}

}  // namespace pix
