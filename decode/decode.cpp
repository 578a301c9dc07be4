// Each format's way from the file to the picture: what the file's
// structure says first, then the host's decoder or the project's own, then
// what every host does the same to the pixels: a JPEG or PNG turned as
// its EXIF orientation says, alpha laid over the background. Or, where the
// picture allows, its rows straight from the decoder to the screen.
#include "decode.h"

#include <cmath>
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

// The size in which a picture's rows come from its decoder, and a JPEG's
// reduction.
struct RowLayout {
    std::uint32_t width = 0, height = 0;
    unsigned reduction = 1;
};

// Whether a picture read as `layout` can be fitted as its rows are
// decoded, at the size the file claims.
template <typename Layout>
bool UnreducedRows(Result read, const Layout& layout, RowLayout& rows) {
    if (read != Result::Decoded || !StreamsByRows(layout)) return false;
    rows = {layout.width, layout.height, 1};
    return true;
}

// Whether the picture can be fitted as its rows are decoded (StreamsByRows),
// and the size in which they come.
bool ByRows(std::span<const std::uint8_t> file, Format format, picture::Fit fit, RowLayout& rows) {
    if (format == Format::Png) {
        PngLayout layout;
        return UnreducedRows(ReadPngLayout(file, layout), layout, rows);
    }
    if (format == Format::Gif) {
        GifLayout layout;
        return UnreducedRows(ReadGifLayout(file, layout), layout, rows);
    }
    if (format == Format::Bmp) {
        BmpLayout layout;
        return UnreducedRows(ReadBmpLayout(file, layout), layout, rows);
    }
    JpegLayout layout;
    if (format != Format::Jpeg || ReadJpegLayout(file, layout) != Result::Decoded || !StreamsByRows(layout))
        return false;
    const unsigned reduction = JpegReduction(layout.width, layout.height, 1, fit);
    rows = {ReducedSide(layout.width, reduction), ReducedSide(layout.height, reduction), reduction};
    return true;
}

}  // namespace

bool StreamsByRows(const PngLayout& layout) { return !layout.interlaced && TiffOrientation(layout.exif) == 1; }
bool StreamsByRows(const JpegLayout& layout) { return ExifOrientation(layout.exif) == 1; }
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
    switch (format) {
        case Format::Png: return StreamPng(file, background, screen);
        case Format::Gif: return StreamGif(file, background, screen);
        case Format::Bmp: return StreamBmp(file, background, screen);
        default: return StreamJpeg(file, rows.reduction, screen);
    }
}

Result Decode(std::span<const std::uint8_t> file, picture::Picture& picture, Background background,
              std::optional<picture::Fit> fittedAs) {
    Pixels pixels;
    Result result = Result::UnknownFormat;
    switch (FormatOf(file)) {
        case Format::Png: result = DecodePngFile(file, pixels); break;
        case Format::Jpeg: result = DecodeJpegFile(file, fittedAs, pixels); break;
        case Format::Gif: result = DecodeGif(file, background, pixels); break;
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
