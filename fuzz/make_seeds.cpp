// Writes the fuzzers' seed corpus: a good bitmap and one of every kind of
// rejection, the short-palette and long-header kinds, screen files of
// several lengths, and EXIF blocks; or, beside the pictures that
// ImageMagick and cjpeg write for fuzz_picture, the kinds they don't
// (a GIF frame offset on its canvas among them).
//
//   make_seeds DIRECTORY              (writes DIRECTORY/loader, DIRECTORY/screen
//                                      and DIRECTORY/exif)
//   make_seeds --pictures DIRECTORY   (adds to the pictures in DIRECTORY)
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "cli.h"
#include "encoders.h"
#include "images.h"
#include "picture_kinds.h"
#include "pictures.h"

namespace {

using pix::test::BitmapFields;
using pix::test::Bytes;
using pix::test::Put32;
namespace fs = std::filesystem;

// The file is taken by value, so the caller's copy stays as it was and the one good bitmap can
// serve as the start of many variants.
Bytes Changed(Bytes file, std::size_t at, std::uint32_t value) {
    Put32(file, at, value);
    return file;
}

BitmapFields Bitmap(std::uint16_t bits, std::int32_t width, std::int32_t height, Bytes pixels) {
    BitmapFields fields;
    fields.bits = bits;
    fields.width = width;
    fields.height = height;
    fields.pixels = std::move(pixels);
    if (bits <= 8)
        for (std::uint32_t i = 0; i < (1u << bits); ++i) fields.colours.push_back(i * 0x010305u);
    return fields;
}

// Bitmaps of each kind that ImageMagick doesn't write, the JPEG and GIF
// kinds that come of its pictures (EXIF blocks in either byte order, a
// first frame with a colour table of its own), and the table of picture
// kinds, good and damaged.
void WritePictures(const fs::path& folder) {
    using pix::test::MakeBitmap;
    BitmapFields rle4 = Bitmap(4, 5, 3, {5, 0x12, 0, 0, 0, 3, 0x45, 0x60, 0, 2, 1, 1, 2, 0x78, 0, 1});
    rle4.compression = 2;
    BitmapFields rle8 = Bitmap(8, 5, -3, {2, 9, 0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 2, 1, 9, 4, 0, 1});
    rle8.compression = 1;
    BitmapFields os2 = Bitmap(8, 3, 2, pix::test::StoredRows({{1, 2, 3}, {4, 5, 6}}));
    os2.headerSize = 64;
    BitmapFields os2Short = Bitmap(24, 2, 1, {1, 2, 3, 4, 5, 6, 0, 0});
    os2Short.headerSize = 16;
    BitmapFields core = Bitmap(1, 9, 2, {0xA5, 0x80, 0, 0, 0x5A, 0x00, 0, 0});
    core.headerSize = 12;
    BitmapFields topDown = Bitmap(24, 1, -2, {1, 2, 3, 0, 4, 5, 6, 0});
    topDown.fileSize = 0;
    BitmapFields fields16 = Bitmap(16, 2, 1, {0x1F, 0xF8, 0xE0, 0x07});
    fields16.compression = 3;
    fields16.masks = {0xF800, 0x07E0, 0x001F};
    BitmapFields zeroMasks = Bitmap(32, 1, 1, {1, 2, 3, 4});
    zeroMasks.compression = 3;
    zeroMasks.masks = {0, 0, 0};
    BitmapFields alpha = Bitmap(32, 2, 1, {1, 2, 3, 0x80, 4, 5, 6, 0});
    alpha.headerSize = 124;
    alpha.compression = 3;
    alpha.masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    // A frame below and right of the logical screen's corner, reaching
    // past it, with a transparent entry: rows of background above it.
    pix::test::GifFrameFields offset;
    offset.left = 3;
    offset.top = 4;
    offset.width = 6;
    offset.height = 5;
    for (std::uint8_t i = 0; i < 30; ++i) offset.entries.push_back(i % 4);
    offset.transparent = 2;
    const Bytes offsetGif = pix::test::MakeGif({8, 8, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}, {offset}});
    const std::pair<const char*, Bytes> pictures[] = {
        {"offset-frame.gif", offsetGif},
        {"rle4.bmp", MakeBitmap(rle4)},
        {"rle8-top-down.bmp", MakeBitmap(rle8)},
        {"os2-2.bmp", MakeBitmap(os2)},
        {"os2-2-short.bmp", MakeBitmap(os2Short)},
        {"os2-1.bmp", MakeBitmap(core)},
        {"top-down.bmp", MakeBitmap(topDown)},
        {"fields16.bmp", MakeBitmap(fields16)},
        {"zero-masks.bmp", MakeBitmap(zeroMasks)},
        {"alpha.bmp", MakeBitmap(alpha)},
        {"exif-ii.jpg", pix::test::WithSegment(pix::test::ReadFile(folder / "b.jpg"), pix::test::ExifSegment(true, 6))},
        {"exif-mm.jpg", pix::test::WithSegment(pix::test::ReadFile(folder / "p.jpg"), pix::test::ExifSegment(false, 7))},
        {"local-table.gif", pix::test::WithLocalColourTable(pix::test::ReadFile(folder / "g.gif"))},
    };
    for (const auto& [name, bytes] : pictures) pix::test::WriteFile(folder / name, bytes);
    for (const pix::test::PictureKind& kind : pix::test::PictureKinds()) pix::test::WriteFile(folder / kind.name, kind.bytes);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--pictures") {
        WritePictures(argv[2]);
        return 0;
    }
    if (argc != 2) {
        std::fputs("usage: make_seeds DIRECTORY | make_seeds --pictures DIRECTORY\n", stderr);
        return 2;
    }
    const fs::path loader = fs::path(argv[1]) / "loader";
    const fs::path screen = fs::path(argv[1]) / "screen";
    const fs::path exif = fs::path(argv[1]) / "exif";
    fs::remove_all(argv[1]);
    fs::create_directories(loader);
    fs::create_directories(screen);
    fs::create_directories(exif);

    const Bytes screenFile = pix::test::MakeScreenFile(1);
    const Bytes good = pix::test::ExpectedBitmap(screenFile);
    Bytes tooLarge = good;
    tooLarge.resize(66001);
    Bytes shortPalette = good;
    shortPalette.erase(shortPalette.begin() + 118, shortPalette.begin() + 1078);
    Put32(shortPalette, 10, 118);
    Put32(shortPalette, 46, 16);
    Bytes longHeader = good;
    longHeader.insert(longHeader.begin() + 54, 68, 0);
    Put32(longHeader, 14, 108);
    Put32(longHeader, 10, 1146);

    const std::pair<const char*, Bytes> bitmaps[] = {
        {"good.bmp", good},
        {"too-large.bmp", tooLarge},
        {"no-signature.bmp", Changed(good, 0, 0x00004D41)},
        {"image-size.bmp", Changed(good, 34, 64001)},
        {"width.bmp", Changed(good, 18, 319)},
        {"height.bmp", Changed(good, 22, static_cast<std::uint32_t>(-200))},
        {"compressed.bmp", Changed(good, 30, 1)},
        {"bit-count.bmp", Changed(good, 28, 24)},
        {"short-palette.bmp", shortPalette},
        {"header-108.bmp", longHeader},
        {"header-124.bmp", Changed(Changed(longHeader, 14, 124), 10, 1162)},
        {"truncated.bmp", Bytes(good.begin(), good.begin() + 1078 + 32000)},
        {"short.bmp", Bytes(good.begin(), good.begin() + 20)},
    };
    for (const auto& [name, bytes] : bitmaps) pix::test::WriteFile(loader / name, bytes);

    Bytes longer = screenFile;
    longer.resize(70000, 0x33);
    const std::pair<const char*, Bytes> screens[] = {
        {"full.256", screenFile},
        {"pixels-only.256", Bytes(screenFile.begin(), screenFile.begin() + 64000)},
        {"half.256", Bytes(screenFile.begin(), screenFile.begin() + 32000)},
        {"longer.256", longer},
        {"empty.256", Bytes{}},
    };
    for (const auto& [name, bytes] : screens) pix::test::WriteFile(screen / name, bytes);

    // APP1 segments' bytes after their length.
    for (const std::uint16_t orientation : {1, 3, 6, 8}) {
        const Bytes segment = pix::test::ExifSegment(orientation % 2 == 0, orientation);
        pix::test::WriteFile(exif / ("orientation-" + std::to_string(orientation)), Bytes(segment.begin() + 4, segment.end()));
    }
    return 0;
}
