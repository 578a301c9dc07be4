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

// A PNG whose layout has been read, decoded whole.
Result DecodePngFile(Source& source, const PngLayout& layout, Pixels& pixels) {
    if (!WithinLimits(layout.width, layout.height, Decoding::Whole)) return Result::TooLarge;
    const Result decoded = Checked(DecodePng(source, pixels), pixels, layout.width, layout.height);
    return decoded == Result::Decoded ? Oriented(pixels, layout.orientation) : decoded;
}

// A JPEG whose layout has been read, decoded whole, at the reduction of
// its fit where one is given: the pixels held are judged against the
// limits.
Result DecodeJpegFile(Source& source, const JpegLayout& layout, std::optional<picture::Fit> fittedAs, Pixels& pixels) {
    const unsigned reduction = fittedAs ? JpegReduction(layout.width, layout.height, layout.orientation, *fittedAs) : 1;
    const std::uint32_t width = ReducedSide(layout.width, reduction), height = ReducedSide(layout.height, reduction);
    if (!WithinLimits(width, height, Decoding::Whole)) return Result::TooLarge;
    const Result decoded = Checked(DecodeJpeg(source, reduction, pixels), pixels, width, height);
    return decoded == Result::Decoded ? Oriented(pixels, layout.orientation) : decoded;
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

// Decoded pixels laid over the background and handed over as the picture.
Result Finished(Result result, Pixels& pixels, Background background, picture::Picture& picture) {
    if (result == Result::Decoded) {
        LayOver(pixels, background);
        HandOver(pixels, picture);
    }
    return result;
}

bool IsScreenSized(std::uint32_t width, std::uint32_t height) { return width == kScreenWidth && height == kScreenHeight; }

// A PNG not interlaced nor turned goes to the screen by rows.
Result PngForScreen(Source& source, Background background, const picture::ScreenOptions& options,
                    const picture::Workspace& work, picture::RowScreen& screen, picture::Picture& picture,
                    bool& streamed) {
    PngLayout layout;
    const Result read = ReadPngLayout(source, layout);
    if (read != Result::Decoded) return read;
    if (!ByRows(layout) || IsScreenSized(layout.width, layout.height)) {
        Pixels pixels;
        return Finished(DecodePngFile(source, layout, pixels), pixels, background, picture);
    }
    picture::StartRowScreen(screen, layout.width, layout.height, options, work);
    streamed = true;
    return StreamPng(source, background, screen);
}

// A JPEG not turned goes to the screen by rows, at its reduction.
Result JpegForScreen(Source& source, Background background, const picture::ScreenOptions& options,
                     const picture::Workspace& work, picture::RowScreen& screen, picture::Picture& picture,
                     bool& streamed) {
    JpegLayout layout;
    const Result read = ReadJpegLayout(source, layout);
    if (read != Result::Decoded) return read;
    const unsigned reduction = JpegReduction(layout.width, layout.height, 1, options.fit);
    const std::uint32_t width = ReducedSide(layout.width, reduction), height = ReducedSide(layout.height, reduction);
    if (layout.orientation != 1 || IsScreenSized(width, height)) {
        Pixels pixels;
        return Finished(DecodeJpegFile(source, layout, options.fit, pixels), pixels, background, picture);
    }
    picture::StartRowScreen(screen, width, height, options, work);
    streamed = true;
    return StreamJpeg(source, reduction, screen);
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

bool ReadInPieces(std::span<const std::uint8_t> start) {
    const Format format = FormatOf(start);
    return format == Format::Png || format == Format::Jpeg;
}

Result DecodeForScreen(Source& source, Background background, const picture::ScreenOptions& options,
                       const picture::Workspace& work, picture::RowScreen& screen, picture::Picture& picture,
                       bool& streamed) {
    streamed = false;
    switch (FormatOf(source)) {
        case Format::Png: return PngForScreen(source, background, options, work, screen, picture, streamed);
        case Format::Jpeg: return JpegForScreen(source, background, options, work, screen, picture, streamed);
        default: return Decode(source, picture, background, options.fit);
    }
}

Result Decode(Source& source, picture::Picture& picture, Background background, std::optional<picture::Fit> fittedAs) {
    Pixels pixels;
    Result result = Result::UnknownFormat;
    switch (FormatOf(source)) {
        case Format::Png: {
            PngLayout layout;
            result = ReadPngLayout(source, layout);
            if (result == Result::Decoded) result = DecodePngFile(source, layout, pixels);
            break;
        }
        case Format::Jpeg: {
            JpegLayout layout;
            result = ReadJpegLayout(source, layout);
            if (result == Result::Decoded) result = DecodeJpegFile(source, layout, fittedAs, pixels);
            break;
        }
        case Format::Gif: result = DecodeGifFile(source.memory, background, pixels); break;
        case Format::Bmp: result = DecodeBmp(source.memory, pixels); break;
        case Format::Unknown: break;
    }
    return Finished(result, pixels, background, picture);
}

Result Decode(std::span<const std::uint8_t> file, picture::Picture& picture, Background background,
              std::optional<picture::Fit> fittedAs) {
    Source source = InMemory(file);
    return Decode(source, picture, background, fittedAs);
}

}  // namespace pix::decode
