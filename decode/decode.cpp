// Each format's way from the file to the picture: what the file's
// structure says first, then the host's decoder or the project's own, then
// what every host does the same to the pixels: a JPEG or PNG turned as
// its EXIF orientation says, a GIF's frame laid on its canvas, alpha laid
// over the background.
#include "decode.h"

#include <cmath>
#include <cstring>
#include <utility>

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

// A side of a JPEG decoded at 1/reduction, as libjpeg rounds it.
std::uint32_t ReducedSide(std::uint32_t side, unsigned reduction) { return (side + reduction - 1) / reduction; }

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
    return decoded == Result::Decoded ? Oriented(pixels, TiffOrientation(layout.exif)) : decoded;
}

Result DecodeJpegFile(std::span<const std::uint8_t> file, std::optional<picture::Fit> fittedAs, Pixels& pixels) {
    JpegLayout layout;
    const Result read = ReadJpegLayout(file, layout);
    if (read != Result::Decoded) return read;
    const unsigned orientation = ExifOrientation(layout.exif);
    const unsigned reduction = fittedAs ? JpegReduction(layout.width, layout.height, orientation, *fittedAs) : 1;
    const Result decoded = Checked(DecodeJpeg(file, reduction, pixels), pixels, ReducedSide(layout.width, reduction),
                                   ReducedSide(layout.height, reduction));
    return decoded == Result::Decoded ? Oriented(pixels, orientation) : decoded;
}

// The frame's entries in their colours on a canvas of the background, but
// for the transparent entry's, which let the background show. With no colour table,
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

Result DecodeGifFile(std::span<const std::uint8_t> file, Background background, Pixels& pixels) {
    GifLayout layout;
    const Result read = ReadGifLayout(file, layout);
    if (read != Result::Decoded) return read;
    GifFrame frame;
    const Result decoded =
        Checked(DecodeGifFrame(file, layout, frame), frame.entries, layout.frameWidth, layout.frameHeight);
    if (decoded != Result::Decoded) return decoded;
    const bool obtained = ObtainPixels(pixels, layout.width, layout.height, 3);
    if (obtained) {
        for (std::size_t i = 0; i < std::size_t{layout.width} * layout.height; ++i)
            std::memcpy(pixels.bytes + 3 * i, background.data(), 3);
        LayOnCanvas(layout, frame, pixels);
    }
    ReleasePixels(frame.entries);
    return obtained ? Result::Decoded : Result::OutOfMemory;
}

// The size in which a picture's rows come from its decoder, and a JPEG's
// reduction.
struct RowLayout {
    std::uint32_t width = 0, height = 0;
    unsigned reduction = 1;
};

// Whether the picture can be fitted as its rows are decoded: a PNG that is
// not interlaced, or a JPEG, neither turned by its EXIF orientation.
bool ByRows(std::span<const std::uint8_t> file, Format format, picture::Fit fit, RowLayout& rows) {
    if (format == Format::Png) {
        PngLayout layout;
        if (ReadPngLayout(file, layout) != Result::Decoded || layout.interlaced || TiffOrientation(layout.exif) != 1)
            return false;
        rows = {layout.width, layout.height, 1};
        return true;
    }
    JpegLayout layout;
    if (format != Format::Jpeg || ReadJpegLayout(file, layout) != Result::Decoded || ExifOrientation(layout.exif) != 1)
        return false;
    const unsigned reduction = JpegReduction(layout.width, layout.height, 1, fit);
    rows = {ReducedSide(layout.width, reduction), ReducedSide(layout.height, reduction), reduction};
    return true;
}

}  // namespace

unsigned JpegReduction(std::uint32_t width, std::uint32_t height, unsigned orientation, picture::Fit fit) {
    if (orientation >= 5) std::swap(width, height);  // turned a quarter, or mirrored along a diagonal
    const picture::Placement whole = picture::PlacePicture(width, height, fit);
    for (unsigned reduction = 8; reduction > 1; reduction /= 2) {
        if (whole.sourceWidth < 2.0 * reduction * whole.width || whole.sourceHeight < 2.0 * reduction * whole.height)
            continue;
        // Rounded up, the reduced sides may be of a slightly other shape:
        // one that the fit would place otherwise is decoded larger.
        const picture::Placement reduced =
            picture::PlacePicture(ReducedSide(width, reduction), ReducedSide(height, reduction), fit);
        const auto near = [reduction](double of, double wholeOf) { return std::abs(of * reduction - wholeOf) <= reduction; };
        if (reduced.x == whole.x && reduced.y == whole.y && reduced.width == whole.width &&
            reduced.height == whole.height && near(reduced.sourceX, whole.sourceX) &&
            near(reduced.sourceY, whole.sourceY) && near(reduced.sourceWidth, whole.sourceWidth) &&
            near(reduced.sourceHeight, whole.sourceHeight))
            return reduction;
    }
    return 1;
}

Result DecodeForScreen(std::span<const std::uint8_t> file, Background background,
                       const picture::ScreenOptions& options, const picture::Workspace& work,
                       picture::RowScreen& screen, picture::Picture& picture, bool& streamed) {
    streamed = false;
    const Format format = FormatOf(file);
    RowLayout rows;
    if (!ByRows(file, format, options.fit, rows) || (rows.width == kScreenWidth && rows.height == kScreenHeight))
        return Decode(file, picture, background, options.fit);
    picture::StartRowScreen(screen, rows.width, rows.height, options, work);
    streamed = true;
    return format == Format::Png ? StreamPng(file, background, screen) : StreamJpeg(file, rows.reduction, screen);
}

Result Decode(std::span<const std::uint8_t> file, picture::Picture& picture, Background background,
              std::optional<picture::Fit> fittedAs) {
    Pixels pixels;
    Result result = Result::UnknownFormat;
    switch (FormatOf(file)) {
        case Format::Png: result = DecodePngFile(file, pixels); break;
        case Format::Jpeg: result = DecodeJpegFile(file, fittedAs, pixels); break;
        case Format::Gif: result = DecodeGifFile(file, background, pixels); break;
        case Format::Bmp: result = DecodeBmp(file, pixels); break;
        case Format::Unknown: break;
    }
    if (result == Result::Decoded) {
        LayOver(pixels, background);
        HandOver(pixels, picture);
    }
    return result;
}

}  // namespace pix::decode
