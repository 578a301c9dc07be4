#include "loader.h"

#include <array>
#include <cstdint>

#include "bitmap.h"
#include "frame.h"
#include "host.h"
#include "palette.h"

namespace pix {
namespace {

// The places that check an operation, as the fatal report names them.
constexpr frame::Location kQuerySize{0x0001, 0x0001};
constexpr frame::Location kCloseRejected{0x0001, 0x0002};
constexpr frame::Location kReadHeaders{0x0001, 0x0003};
constexpr frame::Location kObtainColourEntries{0x0001, 0x0004};
constexpr frame::Location kSeekColourEntries{0x0001, 0x0005};
constexpr frame::Location kReadColourEntries{0x0001, 0x0006};
constexpr frame::Location kSeekPixels{0x0001, 0x0007};
constexpr frame::Location kReadPixels{0x0001, 0x0008};
constexpr frame::Location kCloseLoaded{0x0001, 0x0009};

// The header fields pixmake insists on, tested in this order; the first
// that fails gives the code.
ErrorCode TestHeaders(const BitmapHeaders& h) {
    if (h.file.bfType != kBitmapSignature) return kNotABitmap;
    if (h.info.biSizeImage != kPixelBytes && h.info.biSizeImage != 0) return kInvalidBitmapSize;
    if (h.info.biWidth != static_cast<std::int32_t>(kScreenWidth) ||
        h.info.biHeight != static_cast<std::int32_t>(kScreenHeight))
        return kInvalidDimensions;
    if (h.info.biCompression != kUncompressed) return kCompressed;
    if (h.info.biBitCount != 8) return kNot256Colours;
    return kSuccess;
}

// The colour table follows the information header. Behind one of the
// longer standard headers (V2 to V5 and OS/2's 64-byte one) it is read
// from where that header ends; behind the 40-byte header, or one of no
// known size, from byte 54.
std::uint64_t ColourTableOffset(std::uint32_t biSize) {
    switch (biSize) {
        case 52:
        case 56:
        case 64:
        case 108:
        case 124:
            return kFileHeaderBytes + biSize;
        default:
            return kColourTableOffset;
    }
}

std::size_t PaletteCount(std::uint32_t biClrUsed) {
    return biClrUsed == 0 || biClrUsed > kPaletteEntries ? kPaletteEntries : biClrUsed;
}

ErrorCode Reject(host::File& file, ErrorCode code) {
    frame::Check(host::Close(file), kCloseRejected);
    return code;
}

}  // namespace

ErrorCode LoadBitmap(const char* path, ScreenPixels pixels, ScreenPalette palette, host::FileId& loaded) {
    host::File file;
    if (host::OpenForReading(path, file) != host::kOk) return kFileNotFound;
    loaded = file.id;

    std::uint64_t size = 0;
    frame::Check(host::QuerySize(file, size), kQuerySize);
    if (size > kLargestBitmapFile) return Reject(file, kInvalidBitmapSize);

    std::array<std::uint8_t, kHeaderBytes> headerImage{};
    frame::Check(host::Read(file, headerImage.data(), headerImage.size()), kReadHeaders);
    const BitmapHeaders headers = DecodeHeaders(headerImage);
    if (const ErrorCode code = TestHeaders(headers); code != kSuccess) return Reject(file, code);

    auto* colourEntries = static_cast<std::uint8_t*>(frame::Obtain(kColourTableBytes, kObtainColourEntries));
    frame::Check(host::Seek(file, ColourTableOffset(headers.info.biSize)), kSeekColourEntries);
    frame::Check(host::Read(file, colourEntries, kColourTableBytes), kReadColourEntries);
    frame::Check(host::Seek(file, headers.file.bfOffBits), kSeekPixels);
    frame::Check(host::Read(file, pixels.data(), pixels.size()), kReadPixels);
    frame::Check(host::Close(file), kCloseLoaded);

    BitmapToScreenPalette(std::span<const std::uint8_t, kColourTableBytes>(colourEntries, kColourTableBytes),
                          PaletteCount(headers.info.biClrUsed), palette);
    FlipRows(pixels);
    frame::Release(colourEntries);
    return kSuccess;
}

}  // namespace pix
