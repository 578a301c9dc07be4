// Draws the sample picture, a test card, as a .256 screen file:
// colour bars above, four colour ramps across the middle, a grid below and
// a frame around the edge, so that the orientation, the row order and
// every palette entry can be seen at a glance after a conversion.
//
//   make_testcard PATH
#include <array>
#include <cstdint>
#include <cstdio>

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 200;

// Palette: 16 fixed colours, then ramps of grey, red, green and blue.
enum Colour : std::uint8_t { kBlack, kWhite, kYellow, kCyan, kGreen, kMagenta, kRed, kBlue, kGridGrey };
constexpr int kGreyRamp = 16, kRedRamp = 80, kGreenRamp = 144, kBlueRamp = 208;
constexpr int kRampLength[] = {64, 64, 64, 48};
constexpr int kRampStart[] = {kGreyRamp, kRedRamp, kGreenRamp, kBlueRamp};

std::array<std::uint8_t, 768> MakePalette() {
    std::array<std::uint8_t, 768> palette{};
    const std::uint8_t fixed[][3] = {{0, 0, 0},   {63, 63, 63}, {63, 63, 0},  {0, 63, 63}, {0, 63, 0},
                                     {63, 0, 63}, {63, 0, 0},   {0, 0, 63},   {24, 24, 24}};
    for (std::size_t i = 0; i < 9; ++i)
        for (std::size_t c = 0; c < 3; ++c) palette[3 * i + c] = fixed[i][c];
    for (int ramp = 0; ramp < 4; ++ramp) {
        for (int step = 0; step < kRampLength[ramp]; ++step) {
            const auto value = static_cast<std::uint8_t>(step * 63 / (kRampLength[ramp] - 1));
            std::uint8_t* rgb = &palette[static_cast<std::size_t>(3 * (kRampStart[ramp] + step))];
            for (int c = 0; c < 3; ++c) rgb[c] = (ramp == 0 || ramp == c + 1) ? value : 0;
        }
    }
    return palette;
}

std::uint8_t PixelAt(int x, int y) {
    if (x == 0 || y == 0 || x == kWidth - 1 || y == kHeight - 1) return kWhite;
    if (y < 100) {
        constexpr Colour kBars[] = {kWhite, kYellow, kCyan, kGreen, kMagenta, kRed, kBlue, kBlack};
        return kBars[x / 40];
    }
    if (y < 148) {
        const int ramp = (y - 100) / 12;
        return static_cast<std::uint8_t>(kRampStart[ramp] + x * kRampLength[ramp] / kWidth);
    }
    return (x % 16 == 0 || y % 16 == 0) ? kWhite : kGridGrey;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_testcard PATH\n", stderr);
        return 2;
    }
    std::array<std::uint8_t, kWidth * kHeight> pixels;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) pixels[static_cast<std::size_t>(y * kWidth + x)] = PixelAt(x, y);
    const std::array<std::uint8_t, 768> palette = MakePalette();

    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(pixels.data(), 1, pixels.size(), out) == pixels.size() &&
                         std::fwrite(palette.data(), 1, palette.size(), out) == palette.size();
    if (std::fclose(out) != 0 || !written) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
