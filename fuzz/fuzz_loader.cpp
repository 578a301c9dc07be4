// libFuzzer target: any bytes as a bitmap file, checked against what the
// format says pixmake must make of them. Built twice: fuzz_loader gives
// the bytes to ParseBitmap, the rules themselves; fuzz_stream to the
// loader, which reads them through the host as a file a piece at a time,
// and again as a stream whose size is unknown and whose bytes come in
// pieces of any size, each of which must be judged exactly as the rules
// judge those bytes.
#include <array>
#include <cstdint>
#include <cstring>
#include <span>

#include "finding.h"
#include "host_in_memory.h"
#include "loader.h"
#include "parse_bitmap.h"

#ifndef PIX_FUZZ_STREAM
#define PIX_FUZZ_STREAM 0
#endif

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
    if (file.size < std::uint64_t{file.Get32(10)} + 64000) return pix::kInvalidBitmapSize;
    return pix::kSuccess;
}

using pix::fuzz::Check;

void CheckScreen(pix::ErrorCode code, const std::array<std::uint8_t, pix::kPixelBytes>& pixels,
                 const std::array<std::uint8_t, pix::kPaletteBytes>& palette, const View& file) {
    Check(code == ExpectedCode(file), "wrong result code");
    // Whole buffers are compared with memcmp: a comparison per byte would
    // be traced by the fuzzer's instrumentation, at a cost far above the
    // loader's own.
    static std::array<std::uint8_t, pix::kPixelBytes> untouched = [] {
        std::array<std::uint8_t, pix::kPixelBytes> bytes;
        bytes.fill(kUntouched);
        return bytes;
    }();
    if (code != pix::kSuccess) {
        Check(std::memcmp(pixels.data(), untouched.data(), pixels.size()) == 0, "a rejection wrote to the pixels");
        Check(std::memcmp(palette.data(), untouched.data(), palette.size()) == 0, "a rejection wrote to the palette");
        return;
    }

    const std::uint32_t infoSize = file.Get32(14);
    const bool longHeader = infoSize == 52 || infoSize == 56 || infoSize == 64 || infoSize == 108 || infoSize == 124;
    const std::uint64_t table = longHeader ? 14 + infoSize : 54;
    const std::uint32_t used = file.Get32(46);
    const std::size_t count = used == 0 || used > 256 ? 256 : used;
    std::array<std::uint8_t, pix::kPaletteBytes> expectedPalette;
    for (std::size_t i = 0; i < 256; ++i)
        for (std::size_t c = 0; c < 3; ++c)
            expectedPalette[3 * i + c] = static_cast<std::uint8_t>(i < count ? file.At(table + 4 * i + (2 - c)) >> 2 : kUntouched);
    Check(std::memcmp(palette.data(), expectedPalette.data(), palette.size()) == 0, "wrong palette entry");
    // Accepted, the file holds the whole pixel area: row y is the area's row 199 - y.
    const std::uint64_t pixelsAt = file.Get32(10);
    for (std::size_t y = 0; y < 200; ++y)
        Check(std::memcmp(&pixels[320 * y], file.data + pixelsAt + 320 * (199 - y), 320) == 0, "wrong pixel");
}

enum class Way { Parsed, ReadAsFile, ReadAsStream };

pix::ErrorCode Judge(const View& file, Way way, pix::ScreenPixels pixels, pix::ScreenPalette palette) {
    if (way == Way::Parsed) return pix::ParseBitmap({file.data, file.size}, pixels, palette);
    const char* path = "in.bmp";
    // The pieces' sizes follow from the input, so that a run repeats.
    const std::uint32_t pieceSeed =
        static_cast<std::uint32_t>(file.size) * 2654435761u ^ (file.size > 0 ? file.data[file.size - 1] : 0);
    pix::fuzz::PutFile(path, {file.data, file.size}, way == Way::ReadAsStream, pieceSeed);
    pix::host::FileId loaded;
    return pix::LoadBitmap(path, pixels, palette, loaded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static constexpr Way kParsed[] = {Way::Parsed}, kRead[] = {Way::ReadAsFile, Way::ReadAsStream};
    static std::array<std::uint8_t, pix::kPixelBytes> pixels;
    static std::array<std::uint8_t, pix::kPaletteBytes> palette;
    const View file{data, size};
    for (const Way way : PIX_FUZZ_STREAM ? std::span<const Way>(kRead) : std::span<const Way>(kParsed)) {
        pixels.fill(kUntouched);
        palette.fill(kUntouched);
        CheckScreen(Judge(file, way, pixels, palette), pixels, palette, file);
    }
    return 0;
}
