/*
 * Turns the 54 header bytes of a bitmap into structs and back, one field at a time. Decoding and
 * encoding use the same offsets, so a field moved in one must move in the other. Neither checks a
 * value.
 */
#include "bitmap.h"

#include "byte_order.h"

namespace pix {
namespace {

std::int32_t LittleSigned32(std::span<const std::uint8_t> bytes, std::size_t at) {
    // The cast keeps the bit pattern: 38 FF FF FF reads as 0xFFFFFF38 and becomes -200.
    return static_cast<std::int32_t>(Little32(bytes, at));
}

void PutLittleSigned32(std::span<std::uint8_t> bytes, std::size_t at, std::int32_t value) {
    PutLittle32(bytes, at, static_cast<std::uint32_t>(value));
}

}  // namespace

BitmapHeaders DecodeHeaders(std::span<const std::uint8_t, kHeaderBytes> bytes) {
    BitmapHeaders h;
    h.file.bfType = Little16(bytes, 0);
    // At offset 2, straight after the 16-bit bfType, where a struct would usually have padding.
    h.file.bfSize = Little32(bytes, 2);
    h.file.bfReserved1 = Little16(bytes, 6);
    h.file.bfReserved2 = Little16(bytes, 8);
    h.file.bfOffBits = Little32(bytes, 10);
    h.info.biSize = Little32(bytes, 14);
    // Read as the 40-byte layout whatever biSize says; with a 12-byte header, whose sizes are
    // 16-bit, these fields are meaningless.
    h.info.biWidth = LittleSigned32(bytes, 18);
    h.info.biHeight = LittleSigned32(bytes, 22);
    h.info.biPlanes = Little16(bytes, 26);
    h.info.biBitCount = Little16(bytes, 28);
    h.info.biCompression = Little32(bytes, 30);
    h.info.biSizeImage = Little32(bytes, 34);
    h.info.biXPelsPerMeter = LittleSigned32(bytes, 38);
    h.info.biYPelsPerMeter = LittleSigned32(bytes, 42);
    h.info.biClrUsed = Little32(bytes, 46);
    h.info.biClrImportant = Little32(bytes, 50);
    return h;
}

// The fields cover bytes 0 to 53 without a gap, so nothing of the buffer's old contents remains.
void EncodeHeaders(const BitmapHeaders& h, HeaderBytes bytes) {
    PutLittle16(bytes, 0, h.file.bfType);
    PutLittle32(bytes, 2, h.file.bfSize);
    PutLittle16(bytes, 6, h.file.bfReserved1);
    PutLittle16(bytes, 8, h.file.bfReserved2);
    PutLittle32(bytes, 10, h.file.bfOffBits);
    PutLittle32(bytes, 14, h.info.biSize);
    PutLittleSigned32(bytes, 18, h.info.biWidth);
    PutLittleSigned32(bytes, 22, h.info.biHeight);
    PutLittle16(bytes, 26, h.info.biPlanes);
    PutLittle16(bytes, 28, h.info.biBitCount);
    PutLittle32(bytes, 30, h.info.biCompression);
    PutLittle32(bytes, 34, h.info.biSizeImage);
    PutLittleSigned32(bytes, 38, h.info.biXPelsPerMeter);
    PutLittleSigned32(bytes, 42, h.info.biYPelsPerMeter);
    PutLittle32(bytes, 46, h.info.biClrUsed);
    PutLittle32(bytes, 50, h.info.biClrImportant);
}

}  // namespace pix
