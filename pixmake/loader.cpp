#include "loader.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "bitmap.h"
#include "frame.h"
#include "host.h"
#include "inputs.h"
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
constexpr frame::Location kObtainStream{0x0001, 0x000A};
constexpr frame::Location kCloseTooLarge{0x0001, 0x000B};

// The loader's input: the file itself, moved one request per piece; or, for
// a stream whose size the host can't tell (a pipe, a FIFO, a device), all
// of it that matters held in memory, so that it is judged by the bytes it
// delivers and its pieces may lie at any offset.
struct Input {
    host::File file;
    std::uint8_t* held = nullptr;
    std::uint64_t heldSize = 0;
    std::uint64_t position = 0;
};

// For a stream, reading it is the size query.
std::uint64_t SizeOf(Input& input) {
    std::uint64_t size = 0;
    if (input.file.sizeKnown) {
        frame::Check(host::QuerySize(input.file, size), kQuerySize);
        return size;
    }
    input.held = static_cast<std::uint8_t*>(frame::Obtain(kBitmapReadBytes, kObtainStream));
    frame::Check(host::Read(input.file, input.held, kBitmapReadBytes), kQuerySize);
    input.heldSize = input.file.position;
    return input.heldSize;
}

// As host::Read: what the input doesn't supply is set to 0.
host::Status ReadPiece(Input& input, std::uint8_t* buffer, std::size_t count) {
    if (input.held == nullptr) return host::Read(input.file, buffer, count);
    const std::uint64_t left = input.position < input.heldSize ? input.heldSize - input.position : 0;
    const std::size_t taken = left < count ? static_cast<std::size_t>(left) : count;
    if (taken > 0) std::memcpy(buffer, input.held + input.position, taken);
    std::memset(buffer + taken, 0, count - taken);
    input.position += taken;
    return host::kOk;
}

host::Status SeekPiece(Input& input, std::uint64_t offset) {
    if (input.held == nullptr) return host::Seek(input.file, offset);
    input.position = offset;
    return host::kOk;
}

// Closes the input, releases what it held, and gives back `code`.
ErrorCode Finish(Input& input, ErrorCode code, frame::Location closing) {
    frame::Check(host::Close(input.file), closing);
    if (input.held != nullptr) frame::Release(input.held);
    return code;
}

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

}  // namespace

ErrorCode LoadBitmap(const char* path, ScreenPixels pixels, ScreenPalette palette, host::FileId& loaded) {
    Input input;
    if (host::OpenForReading(path, input.file) != host::kOk) return kFileNotFound;
    loaded = input.file.id;

    const std::uint64_t size = SizeOf(input);
    if (size > kLargestBitmapFile) return Finish(input, kInvalidBitmapSize, kCloseTooLarge);

    std::array<std::uint8_t, kHeaderBytes> headerImage{};
    frame::Check(ReadPiece(input, headerImage.data(), headerImage.size()), kReadHeaders);
    const BitmapHeaders headers = DecodeHeaders(headerImage);
    if (const ErrorCode code = TestHeaders(headers); code != kSuccess) return Finish(input, code, kCloseRejected);
    // A file that ends before its pixel area does (cut by a download, or
    // caught in the middle of a save) would give a screen of made-up rows.
    if (size < std::uint64_t{headers.file.bfOffBits} + kPixelBytes)
        return Finish(input, kInvalidBitmapSize, kCloseRejected);

    auto* colourEntries = static_cast<std::uint8_t*>(frame::Obtain(kColourTableBytes, kObtainColourEntries));
    frame::Check(SeekPiece(input, ColourTableOffset(headers.info.biSize)), kSeekColourEntries);
    frame::Check(ReadPiece(input, colourEntries, kColourTableBytes), kReadColourEntries);
    frame::Check(SeekPiece(input, headers.file.bfOffBits), kSeekPixels);
    frame::Check(ReadPiece(input, pixels.data(), pixels.size()), kReadPixels);
    Finish(input, kSuccess, kCloseLoaded);

    BitmapToScreenPalette(std::span<const std::uint8_t, kColourTableBytes>(colourEntries, kColourTableBytes),
                          PaletteCount(headers.info.biClrUsed), palette);
    FlipRows(pixels);
    frame::Release(colourEntries);
    return kSuccess;
}

}  // namespace pix
