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

// Decoded pixels laid over the background and handed over as the picture.
Result Finished(Result result, Pixels& pixels, Background background, picture::Picture& picture) {
    if (result == Result::Decoded) {
        LayOver(pixels, background);
        HandOver(pixels, picture);
    }
    return result;
}

// Starts `screen` for a picture of width x height whose rows go to it as
// they are decoded; false where it is decoded whole instead: its layout
// doesn't stream (StreamsByRows), or it is of the screen's own size, whose
// pixels may be taken as they are.
bool StartedByRows(bool streams, std::uint32_t width, std::uint32_t height, const picture::ScreenOptions& options,
                   const picture::Workspace& work, picture::RowScreen& screen, bool& streamed) {
    if (!streams || (width == kScreenWidth && height == kScreenHeight)) return false;
    picture::StartRowScreen(screen, width, height, options, work);
    streamed = true;
    return true;
}

Result PngForScreen(Source& source, Background background, const picture::ScreenOptions& options,
                    const picture::Workspace& work, picture::RowScreen& screen, picture::Picture& picture,
                    bool& streamed) {
    PngLayout layout;
    const Result read = ReadPngLayout(source, layout);
    if (read != Result::Decoded) return read;
    if (StartedByRows(StreamsByRows(layout), layout.width, layout.height, options, work, screen, streamed))
        return StreamPng(source, background, screen);
    Pixels pixels;
    return Finished(DecodePngFile(source, layout, pixels), pixels, background, picture);
}

// A JPEG goes to the screen at its reduction.
Result JpegForScreen(Source& source, Background background, const picture::ScreenOptions& options,
                     const picture::Workspace& work, picture::RowScreen& screen, picture::Picture& picture,
                     bool& streamed) {
    JpegLayout layout;
    const Result read = ReadJpegLayout(source, layout);
    if (read != Result::Decoded) return read;
    const unsigned reduction = JpegReduction(layout.width, layout.height, 1, options.fit);
    const std::uint32_t width = ReducedSide(layout.width, reduction), height = ReducedSide(layout.height, reduction);
    if (StartedByRows(StreamsByRows(layout), width, height, options, work, screen, streamed))
        return StreamJpeg(source, reduction, screen);
    Pixels pixels;
    return Finished(DecodeJpegFile(source, layout, options.fit, pixels), pixels, background, picture);
}

Result GifForScreen(Source& source, Background background, const picture::ScreenOptions& options,
                    const picture::Workspace& work, picture::RowScreen& screen, picture::Picture& picture,
                    bool& streamed) {
    GifLayout layout;
    const Result read = ReadGifLayout(source, layout);
    if (read != Result::Decoded) return read;
    if (StartedByRows(StreamsByRows(layout), layout.width, layout.height, options, work, screen, streamed))
        return StreamGif(source, layout, background, screen);
    Pixels pixels;
    return Finished(DecodeGif(source, layout, background, pixels), pixels, background, picture);
}

Result BmpForScreen(Source& source, Background background, const picture::ScreenOptions& options,
                    const picture::Workspace& work, picture::RowScreen& screen, picture::Picture& picture,
                    bool& streamed) {
    BmpLayout layout;
    const Result read = ReadBmpLayout(source, layout);
    if (read != Result::Decoded) return read;
    if (StartedByRows(StreamsByRows(layout), layout.width, layout.height, options, work, screen, streamed))
        return StreamBmp(source, layout, background, screen);
    Pixels pixels;
    return Finished(DecodeBmp(source, layout, pixels), pixels, background, picture);
}

}  // namespace

bool StreamsByRows(const PngLayout& layout) { return !layout.interlaced && layout.orientation == 1; }
bool StreamsByRows(const JpegLayout& layout) { return layout.orientation == 1; }
bool StreamsByRows(const GifLayout& layout) { return !layout.interlaced; }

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
    return FormatOf(start) != Format::Unknown;
}

Result DecodeForScreen(Source& source, Background background, const picture::ScreenOptions& options,
                       const picture::Workspace& work, picture::RowScreen& screen, picture::Picture& picture,
                       bool& streamed) {
    streamed = false;
    switch (FormatOf(source)) {
        case Format::Png: return PngForScreen(source, background, options, work, screen, picture, streamed);
        case Format::Jpeg: return JpegForScreen(source, background, options, work, screen, picture, streamed);
        case Format::Gif: return GifForScreen(source, background, options, work, screen, picture, streamed);
        case Format::Bmp: return BmpForScreen(source, background, options, work, screen, picture, streamed);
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
        case Format::Gif: {
            GifLayout layout;
            result = ReadGifLayout(source, layout);
            if (result == Result::Decoded) result = DecodeGif(source, layout, background, pixels);
            break;
        }
        case Format::Bmp: {
            BmpLayout layout;
            result = ReadBmpLayout(source, layout);
            if (result == Result::Decoded) result = DecodeBmp(source, layout, pixels);
            break;
        }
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
