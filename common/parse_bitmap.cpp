/*
 * Judges a bitmap and turns its bytes into the screen's pixels and palette. ParseBitmap puts every
 * test ahead of the first write to the caller's buffers, then copies the pixels in and lets
 * FinishScreen turn them over where they lie.
 */
#include "parse_bitmap.h"

#include <algorithm>
#include <array>

#include "palette.h"

namespace pix {
namespace {

std::size_t PaletteCount(std::uint32_t biClrUsed) {
    // The cap keeps the count within what BitmapToScreenPalette accepts: 16 stays 16, 300 becomes
    // 256.
    return biClrUsed == 0 || biClrUsed > kPaletteEntries ? kPaletteEntries : biClrUsed;
}

// The piece of `file` at `offset`, what lies past its end as 0.
void CopyPiece(std::span<const std::uint8_t> file, std::uint64_t offset, std::span<std::uint8_t> piece) {
    std::fill(piece.begin(), piece.end(), std::uint8_t{0});
    // Tested before subspan, which needs an offset within the file; the piece then stays all
    // zeros.
    if (offset >= file.size()) return;
    const std::span<const std::uint8_t> rest = file.subspan(static_cast<std::size_t>(offset));
    std::copy_n(rest.begin(), std::min(rest.size(), piece.size()), piece.begin());
}

}  // namespace

ErrorCode TestHeaders(const BitmapHeaders& h) {
    if (h.file.bfType != kBitmapSignature) return kNotABitmap;
    if (h.info.biSizeImage != kPixelBytes && h.info.biSizeImage != 0) return kInvalidBitmapSize;
    // The height is compared with its sign, so a top-down bitmap (-200) is refused; FinishScreen
    // flips the rows unconditionally.
    if (h.info.biWidth != static_cast<std::int32_t>(kScreenWidth) ||
        h.info.biHeight != static_cast<std::int32_t>(kScreenHeight))
        return kInvalidDimensions;
    if (h.info.biCompression != kUncompressed) return kCompressed;
    if (h.info.biBitCount != 8) return kNot256Colours;
    return kSuccess;
}

bool EndsBeforePixels(const BitmapHeaders& headers, std::uint64_t fileSize) {
    // Added in 64 bits, so that a huge bfOffBits can't wrap round to a small sum. With pixels at
    // 1078 the file needs 65078 bytes.
    return fileSize < std::uint64_t{headers.file.bfOffBits} + kPixelBytes;
}

std::uint64_t ColourTableOffset(const BitmapHeaders& headers) {
    const std::uint32_t size = headers.info.biSize;
    return IsWindowsHeader(size) || size == kOs2HeaderBytes ? kFileHeaderBytes + size : kColourTableOffset;
}

void FinishScreen(const BitmapHeaders& headers, std::span<const std::uint8_t, kColourTableBytes> colourTable,
                  ScreenPixels pixels, ScreenPalette palette) {
    BitmapToScreenPalette(colourTable, PaletteCount(headers.info.biClrUsed), palette);
    FlipRows(pixels);
}

ErrorCode ParseBitmap(std::span<const std::uint8_t> file, ScreenPixels pixels, ScreenPalette palette) {
    if (TooLargeForBitmap(file.size())) return kInvalidBitmapSize;
    std::array<std::uint8_t, kHeaderBytes> headerBytes;
    CopyPiece(file, 0, headerBytes);
    const BitmapHeaders headers = DecodeHeaders(headerBytes);
    if (const ErrorCode code = TestHeaders(headers); code != kSuccess) return code;
    if (EndsBeforePixels(headers, file.size())) return kInvalidBitmapSize;

    std::array<std::uint8_t, kColourTableBytes> colourTable;
    CopyPiece(file, ColourTableOffset(headers), colourTable);
    // EndsBeforePixels has already shown that all 64000 bytes are there, so no pixel is zero
    // filling.
    CopyPiece(file, headers.file.bfOffBits, pixels);
    FinishScreen(headers, colourTable, pixels, palette);
    return kSuccess;
}

}  // namespace pix
