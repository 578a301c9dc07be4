// libFuzzer target: any bytes as a bitmap file, through the loader, checked
// against what the format says the loader must make of them.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "input_file.h"
#include "loader.h"

namespace {

constexpr std::uint8_t kUntouched = 0xA5;

struct View {
    const std::uint8_t* data;
    std::size_t size;
    // Bytes past the end read as 0: the loader's reads leave them 0.
    std::uint32_t At(std::uint64_t i) const { return i < size ? data[i] : 0; }
    std::uint32_t Get16(std::uint64_t i) const { return At(i) | At(i + 1) << 8; }
    std::uint32_t Get32(std::uint64_t i) const { return Get16(i) | Get16(i + 2) << 16; }
};

pix::ErrorCode ExpectedCode(const View& file) {
    if (file.size > 66000) return pix::kInvalidBitmapSize;
    if (file.Get16(0) != 0x4D42) return pix::kNotABitmap;
    if (file.Get32(34) != 0 && file.Get32(34) != 64000) return pix::kInvalidBitmapSize;
    if (file.Get32(18) != 320 || file.Get32(22) != 200) return pix::kInvalidDimensions;
    if (file.Get32(30) != 0) return pix::kCompressed;
    if (file.Get16(28) != 8) return pix::kNot256Colours;
    return pix::kSuccess;
}

void Check(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "fuzz_loader: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pix::fuzz::MakeInputFile("loader");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* path = pix::fuzz::WriteInputFile(data, size);

    static std::array<std::uint8_t, pix::kPixelBytes> pixels;
    static std::array<std::uint8_t, pix::kPaletteBytes> palette;
    pixels.fill(kUntouched);
    palette.fill(kUntouched);
    pix::host::FileId loaded;
    const pix::ErrorCode code = pix::LoadBitmap(path, pixels, palette, loaded);

    const View file{data, size};
    Check(code == ExpectedCode(file), "wrong result code");
    if (code != pix::kSuccess) {
        for (std::uint8_t b : pixels) Check(b == kUntouched, "a rejection wrote to the pixels");
        for (std::uint8_t b : palette) Check(b == kUntouched, "a rejection wrote to the palette");
        return 0;
    }

    const std::uint32_t infoSize = file.Get32(14);
    const bool longHeader = infoSize == 52 || infoSize == 56 || infoSize == 64 || infoSize == 108 || infoSize == 124;
    const std::uint64_t table = longHeader ? 14 + infoSize : 54;
    const std::uint32_t used = file.Get32(46);
    const std::size_t count = used == 0 || used > 256 ? 256 : used;
    for (std::size_t i = 0; i < 256; ++i) {
        for (std::size_t c = 0; c < 3; ++c) {
            const std::uint8_t got = palette[3 * i + c];
            // The colour table lies within the first 1024 bytes behind the header.
            const std::uint32_t entry = table + 4 * i + (2 - c) < table + 1024 ? file.At(table + 4 * i + (2 - c)) : 0;
            Check(got == (i < count ? entry >> 2 : kUntouched), "wrong palette entry");
        }
    }
    const std::uint64_t pixelsAt = file.Get32(10);
    for (std::size_t y = 0; y < 200; ++y)
        for (std::size_t x = 0; x < 320; ++x)
            Check(pixels[320 * y + x] == file.At(pixelsAt + 320 * (199 - y) + x), "wrong pixel");
    return 0;
}
