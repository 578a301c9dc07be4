// libFuzzer target: any bytes as a .256 screen file, read and converted as
// pixdump does, checked against the bitmap the format says it must give.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "convert.h"
#include "host.h"
#include "images.h"
#include "input_file.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pix::fuzz::MakeInputFile("screen");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* path = pix::fuzz::WriteInputFile(data, size);

    // Memory that held something else before, as the heap may.
    static std::array<std::uint8_t, pix::kPixelBytes> pixels;
    static std::array<std::uint8_t, pix::kPaletteBytes> palette;
    static std::array<std::uint8_t, pix::kPixelAreaOffset> area;
    pixels.fill(0x5A);
    palette.fill(0x5A);
    area.fill(0x5A);

    pix::host::File input;
    if (pix::host::OpenForReading(path, input) != pix::host::kOk ||
        pix::host::Read(input, pixels.data(), pixels.size()) != pix::host::kOk ||
        pix::host::Read(input, palette.data(), palette.size()) != pix::host::kOk ||
        pix::host::Close(input) != pix::host::kOk)
        std::abort();
    pix::ScreenToBitmap(pixels, palette, area);

    const pix::test::Bytes expected = pix::test::ExpectedBitmap(pix::test::Bytes(data, data + size));
    if (std::memcmp(expected.data(), area.data(), area.size()) != 0 ||
        std::memcmp(expected.data() + area.size(), pixels.data(), pixels.size()) != 0) {
        std::fputs("fuzz_screen: the bitmap differs from the expected one\n", stderr);
        std::abort();
    }
    return 0;
}
