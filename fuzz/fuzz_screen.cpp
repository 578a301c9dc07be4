// libFuzzer target: any bytes as a .256 screen file, read and converted as
// pixdump does, checked against the bitmap the format says it must give.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "convert.h"
#include "finding.h"
#include "host.h"
#include "host_in_memory.h"
#include "images.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* path = "in.256";
    pix::fuzz::PutFile(path, {data, size});

    // Memory that held something else before, as the heap may: what the
    // input before this one left.
    static std::array<std::uint8_t, pix::kPixelBytes> pixels;
    static std::array<std::uint8_t, pix::kPaletteBytes> palette;
    static std::array<std::uint8_t, pix::kPixelAreaOffset> area;

    pix::host::File input;
    if (pix::host::OpenForReading(path, input) != pix::host::kOk ||
        pix::host::Read(input, pixels.data(), pixels.size()) != pix::host::kOk ||
        pix::host::Read(input, palette.data(), palette.size()) != pix::host::kOk ||
        pix::host::Close(input) != pix::host::kOk)
        std::abort();
    pix::ScreenToBitmap(pixels, palette, area);

    // What the format says, compared a whole piece at a time (a comparison
    // per byte would be traced by the fuzzer's instrumentation): the fixed
    // headers, the colour table from the palette bytes the input has (0
    // where it has none), and the rows bottom first, 0 past the input.
    const auto at = [&](std::size_t i) -> std::uint8_t { return i < size ? data[i] : 0; };
    std::array<std::uint8_t, pix::kPixelAreaOffset> expected = {};
    const pix::test::Bytes header = pix::test::BitmapHeader();
    std::memcpy(expected.data(), header.data(), header.size());
    for (std::size_t entry = 0; entry < 256; ++entry)
        for (std::size_t c = 0; c < 3; ++c)
            expected[54 + 4 * entry + c] = static_cast<std::uint8_t>(at(64000 + 3 * entry + (2 - c)) * 4);
    bool same = std::memcmp(expected.data(), area.data(), area.size()) == 0;
    static const std::array<std::uint8_t, 320> zeros = {};
    for (std::size_t row = 0; row < 200 && same; ++row) {
        const std::size_t from = 320 * (199 - row);
        const std::size_t there = from < size ? std::min<std::size_t>(320, size - from) : 0;
        same = std::memcmp(&pixels[320 * row], data + from, there) == 0 &&
               std::memcmp(&pixels[320 * row + there], zeros.data(), 320 - there) == 0;
    }
    pix::fuzz::Check(same, "the bitmap differs from the expected one");
    return 0;
}
