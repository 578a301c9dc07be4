// Each format's way from the file to the picture: what the file's
// structure says first, then the host's decoder or the project's own, then
// what every host does the same to the pixels: a JPEG or PNG turned as
// its EXIF orientation says, a GIF's frame laid on its canvas, alpha laid over
// black.
#include "decode.h"

#include <cstring>

#include "bmp.h"
#include "container.h"
#include "exif.h"
#include "pixels.h"
#include "system.h"

namespace pix::decode {
namespace {

// A decoder's pixels must be of the size the file's structure claimed.
Result Checked(Result decoded, Pixels& pixels, std::uint32_t width, std::uint32_t height) {
    if (decoded != Result::Decoded) return decoded;
    if (pixels.width == width && pixels.height == height) return Result::Decoded;
    ReleasePixels(pixels);
    return Result::Corrupt;
}

// Pixels of three channels turned as an EXIF orientation says; given back
// where that fails.
Result Oriented(Pixels& pixels, unsigned orientation) {
    const Result oriented = Orient(pixels, orientation);
    if (oriented != Result::Decoded) ReleasePixels(pixels);
    return oriented;
}

Result DecodePngFile(std::span<const std::uint8_t> file, Pixels& pixels) {
    PngLayout layout;
    const Result read = ReadPngLayout(file, layout);
    if (read != Result::Decoded) return read;
    const Result decoded = Checked(DecodePng(file, pixels), pixels, layout.width, layout.height);
    if (decoded != Result::Decoded) return decoded;
    LayOverBlack(pixels);
    return Oriented(pixels, TiffOrientation(layout.exif));
}

Result DecodeJpegFile(std::span<const std::uint8_t> file, Pixels& pixels) {
    JpegLayout layout;
    const Result read = ReadJpegLayout(file, layout);
    if (read != Result::Decoded) return read;
    const Result decoded = Checked(DecodeJpeg(file, pixels), pixels, layout.width, layout.height);
    return decoded == Result::Decoded ? Oriented(pixels, ExifOrientation(layout.exif)) : decoded;
}

// The frame's entries in their colours on a black canvas, but for the
// transparent entry's, which let the black show. With no colour table,
// entry i is grey i; entries past the table are black.
void LayOnCanvas(const GifLayout& layout, GifFrame& frame, Pixels& canvas) {
    if (frame.colours == 0)
        for (std::size_t i = 0; i < 256; ++i) std::memset(&frame.palette[3 * i], static_cast<int>(i), 3);
    const std::uint8_t* entries = frame.entries.bytes;
    for (std::uint32_t y = 0; y < layout.frameHeight; ++y) {
        std::uint8_t* out = canvas.bytes + 3 * ((std::size_t{layout.frameTop} + y) * layout.width + layout.frameLeft);
        for (std::uint32_t x = 0; x < layout.frameWidth; ++x, ++entries, out += 3)
            if (*entries != layout.transparent) std::memcpy(out, &frame.palette[3 * *entries], 3);
    }
}

Result DecodeGifFile(std::span<const std::uint8_t> file, Pixels& pixels) {
    GifLayout layout;
    const Result read = ReadGifLayout(file, layout);
    if (read != Result::Decoded) return read;
    GifFrame frame;
    const Result decoded =
        Checked(DecodeGifFrame(file, layout, frame), frame.entries, layout.frameWidth, layout.frameHeight);
    if (decoded != Result::Decoded) return decoded;
    const bool obtained = ObtainPixels(pixels, layout.width, layout.height, 3, true);
    if (obtained) LayOnCanvas(layout, frame, pixels);
    ReleasePixels(frame.entries);
    return obtained ? Result::Decoded : Result::OutOfMemory;
}

}  // namespace

Result Decode(std::span<const std::uint8_t> file, picture::Picture& picture) {
    Pixels pixels;
    Result result = Result::UnknownFormat;
    switch (FormatOf(file)) {
        case Format::Png: result = DecodePngFile(file, pixels); break;
        case Format::Jpeg: result = DecodeJpegFile(file, pixels); break;
        case Format::Gif: result = DecodeGifFile(file, pixels); break;
        case Format::Bmp: result = DecodeBmp(file, pixels); break;
        case Format::Unknown: break;
    }
    if (result == Result::Decoded) HandOver(pixels, picture);
    return result;
}

}  // namespace pix::decode
