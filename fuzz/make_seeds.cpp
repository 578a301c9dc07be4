// Writes the fuzzers' seed corpus: a good bitmap and one of every kind of
// rejection, the short-palette and long-header kinds, and screen files of
// several lengths.
//
//   make_seeds DIRECTORY     (writes DIRECTORY/loader and DIRECTORY/screen)
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "cli.h"
#include "images.h"

namespace {

using pix::test::Bytes;
using pix::test::Put32;
namespace fs = std::filesystem;

// The file is taken by value, so the caller's copy stays as it was and the one good bitmap can
// serve as the start of many variants.
Bytes Changed(Bytes file, std::size_t at, std::uint32_t value) {
    Put32(file, at, value);
    return file;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_seeds DIRECTORY\n", stderr);
        return 2;
    }
    const fs::path loader = fs::path(argv[1]) / "loader";
    const fs::path screen = fs::path(argv[1]) / "screen";
    // Everything already under the given directory is deleted, not just old seeds, so it must be
    // one that holds nothing worth keeping.
    fs::remove_all(argv[1]);
    fs::create_directories(loader);
    fs::create_directories(screen);

    const Bytes screenFile = pix::test::MakeScreenFile(1);
    const Bytes good = pix::test::ExpectedBitmap(screenFile);
    Bytes tooLarge = good;
    // The added bytes are zeros and the headers stay those of the good bitmap, so only the length
    // differs.
    tooLarge.resize(66001);
    Bytes shortPalette = good;
    // Takes out 960 bytes, 240 palette entries of 4 bytes, and leaves 16. The pixels then start at
    // 14 + 40 + 16 * 4 = 118, so the pixel offset and the colour count must change with it.
    shortPalette.erase(shortPalette.begin() + 118, shortPalette.begin() + 1078);
    Put32(shortPalette, 10, 118);
    Put32(shortPalette, 46, 16);
    Bytes longHeader = good;
    // Lengthens the 40-byte info header to 108 with 68 zero bytes. The palette and pixels move
    // along, so the pixel offset becomes 1078 + 68 = 1146.
    longHeader.insert(longHeader.begin() + 54, 68, 0);
    Put32(longHeader, 14, 108);
    Put32(longHeader, 10, 1146);

    // The truncated bitmap keeps all its headers and palette but half of its 64000 pixel bytes;
    // the short one ends inside the headers, at byte 20 of 54.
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
    return 0;
}
