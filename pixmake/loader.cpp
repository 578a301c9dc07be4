#include "loader.h"

#include <array>
#include <cstdint>

#include "bitmap.h"
#include "frame.h"
#include "host.h"
#include "inputs.h"
#include "parse_bitmap.h"

namespace pix {
namespace {

// The places that check an operation, as the fatal report names them.
constexpr frame::Location kQuerySize{0x0001, 0x0001};
// A stream's read is its size query, and is reported as such.
constexpr frame::Location kReadStream = kQuerySize;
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

// A stream (a pipe, a FIFO, a device, a file that reports size 0) tells
// its size only by its bytes: it is read up to one byte more than the
// largest bitmap taken (kBitmapReadBytes, in one request), closed, and
// judged as a file of those bytes.
ErrorCode LoadStream(host::File& file, ScreenPixels pixels, ScreenPalette palette) {
    const frame::WholeInput whole = frame::ReadWhole(
        file, kLargestBitmapFile, {kObtainStream, kObtainStream, kReadStream, kCloseLoaded, kCloseTooLarge});
    if (whole.tooLarge) return kInvalidBitmapSize;
    const ErrorCode code = ParseBitmap({whole.bytes, whole.size}, pixels, palette);
    frame::Release(whole.bytes);
    return code;
}

// Closes the input and gives back `code`.
ErrorCode Refuse(host::File& file, ErrorCode code, frame::Location closing) {
    frame::Check(host::Close(file), closing);
    return code;
}

// A file of known size moves one request per piece, each judged before the
// next is read.
ErrorCode LoadPieces(host::File& file, ScreenPixels pixels, ScreenPalette palette) {
    std::uint64_t size = 0;
    frame::Check(host::QuerySize(file, size), kQuerySize);
    if (TooLargeForBitmap(size)) return Refuse(file, kInvalidBitmapSize, kCloseTooLarge);

    std::array<std::uint8_t, kHeaderBytes> headerImage;
    frame::Check(host::Read(file, headerImage.data(), headerImage.size()), kReadHeaders);
    const BitmapHeaders headers = DecodeHeaders(headerImage);
    if (const ErrorCode code = TestHeaders(headers); code != kSuccess) return Refuse(file, code, kCloseRejected);
    if (EndsBeforePixels(headers, size)) return Refuse(file, kInvalidBitmapSize, kCloseRejected);

    auto* colourEntries = static_cast<std::uint8_t*>(frame::Obtain(kColourTableBytes, kObtainColourEntries));
    frame::Check(host::Seek(file, ColourTableOffset(headers)), kSeekColourEntries);
    frame::Check(host::Read(file, colourEntries, kColourTableBytes), kReadColourEntries);
    frame::Check(host::Seek(file, headers.file.bfOffBits), kSeekPixels);
    frame::Check(host::Read(file, pixels.data(), pixels.size()), kReadPixels);
    // The bytes read decide, not the size at the open: a file cut while it
    // was read is as short as what it delivered.
    const std::uint64_t delivered = file.position;
    frame::Check(host::Close(file), kCloseLoaded);
    if (EndsBeforePixels(headers, delivered)) {
        frame::Release(colourEntries);
        return kInvalidBitmapSize;
    }

    FinishScreen(headers, std::span<const std::uint8_t, kColourTableBytes>(colourEntries, kColourTableBytes), pixels,
                 palette);
    frame::Release(colourEntries);
    return kSuccess;
}

}  // namespace

ErrorCode LoadBitmap(const char* path, ScreenPixels pixels, ScreenPalette palette, host::FileId& loaded) {
    host::File file;
    if (host::OpenForReading(path, file) != host::kOk) return kFileNotFound;
    loaded = file.id;
    return file.sizeKnown ? LoadPieces(file, pixels, palette) : LoadStream(file, pixels, palette);
}

}  // namespace pix
