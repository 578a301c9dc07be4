#include "make_screen.h"

#include <algorithm>
#include <array>
#include <vector>

#include "colour.h"
#include "quantize.h"

namespace pix::picture {

namespace {

// A picture whose every channel value is a multiple of 4 holds the game's
// own colours as pixdump writes them: a 6-bit v as v * 4, which the game
// shows as v * 255 / 63. Each such byte is read as the 8-bit value nearest
// to that, which comes back as v; any other picture as it stands.
constexpr std::array<std::uint8_t, 256> kGameLevelOfByte = [] {
    std::array<std::uint8_t, 256> level{};
    for (int v = 0; v < 256; ++v)
        level[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(v % 4 != 0 ? v : (v / 4 * 255 * 2 + 63) / (2 * 63));
    return level;
}();

bool HoldsGameColours(const Picture& picture) {
    const std::size_t size = std::size_t{picture.width} * picture.height * 3;
    for (std::size_t row = 0; row < size; row += 3 * std::size_t{picture.width}) {
        std::uint8_t low = 0;
        for (std::size_t i = row; i < row + 3 * std::size_t{picture.width}; ++i) low |= picture.rgb[i];
        if ((low & 3) != 0) return false;
    }
    return true;
}

// The palette given or chosen, and the pixels mapped onto it (a palette
// chosen is chosen with them), unless they are to be dithered.
template <typename Sample>
void GivePalette(const ScreenOptions& options, std::span<const Sample, kScreenSamples> srgb, ScreenPalette palette,
                 ScreenPixels pixels, bool dither) {
    if (options.palette == nullptr) {
        ChoosePalette(srgb, palette, pixels);
        return;
    }
    std::copy(options.palette, options.palette + kPaletteBytes, palette.begin());
    if (!dither) MapToPalette(srgb, palette, pixels);
}

// The palette of a resampled screen in work.linear, and its pixels.
void GiveResampledPalette(const ScreenOptions& options, const Workspace& work, ScreenPixels pixels,
                          ScreenPalette palette) {
    const bool dither = options.dither == Dither::FloydSteinberg;
    const std::span<float, kScreenSamples> srgb = dither ? work.srgb : work.linear;
    ToSrgb(work.linear, srgb);
    GivePalette(options, std::span<const float, kScreenSamples>(srgb), palette, pixels, dither);
    if (dither) DitherToPalette(work.linear, palette, pixels);
}

}  // namespace

void MakeScreen(const Picture& picture, const ScreenOptions& options, const Workspace& work, ScreenPixels pixels,
                ScreenPalette palette) {
    const bool dither = options.dither == Dither::FloydSteinberg;
    const Placement placement = PlacePicture(picture.width, picture.height, options.fit);
    // A picture of the screen's own size is its pixels as they stand, and
    // its bytes the screen's sRGB values, without the way through linear
    // light and back.
    const bool game = HoldsGameColours(picture);
    std::array<float, 256> linearOfByte = LinearFromSrgb();
    if (game)
        for (std::size_t v = 0; v < 256; ++v) linearOfByte[v] = LinearFromSrgb()[kGameLevelOfByte[v]];
    if (IsScreenSized(picture)) {
        std::vector<std::uint8_t> levels;
        std::span<const std::uint8_t, kScreenSamples> own(picture.rgb, kScreenSamples);
        if (game) {
            levels.resize(kScreenSamples);
            for (std::size_t i = 0; i < kScreenSamples; ++i) levels[i] = kGameLevelOfByte[picture.rgb[i]];
            own = std::span<const std::uint8_t, kScreenSamples>(levels.data(), kScreenSamples);
        }
        GivePalette(options, own, palette, pixels, dither);
        if (dither) {
            Resample(picture, placement, work.linear, linearOfByte);
            DitherToPalette(work.linear, palette, pixels);
        }
        return;
    }
    Resample(picture, placement, work.linear, linearOfByte);
    GiveResampledPalette(options, work, pixels, palette);
}

void StartRowScreen(RowScreen& screen, std::uint32_t width, std::uint32_t height, const ScreenOptions& options,
                    const Workspace& work) {
    const Placement placement = PlacePicture(width, height, options.fit);
    for (std::size_t v = 0; v < 256; ++v) screen.gameLinear[v] = LinearFromSrgb()[kGameLevelOfByte[v]];
    StartResampling(screen.plain, width, height, placement, work.linear, LinearFromSrgb());
    StartResampling(screen.game, width, height, placement, work.srgb, screen.gameLinear);
    screen.gameColours = true;
    screen.width = width;
    screen.height = height;
}

void AddScreenRow(RowScreen& screen, std::uint32_t row, const std::uint8_t* rgb) {
    ResampleRow(screen.plain, row, rgb);
    if (!screen.gameColours) return;
    std::uint8_t low = 0;
    for (std::size_t i = 0; i < 3 * std::size_t{screen.width}; ++i) low |= rgb[i];
    screen.gameColours = (low & 3) == 0;
    if (screen.gameColours) ResampleRow(screen.game, row, rgb);
}

void FinishRowScreen(const RowScreen& screen, const ScreenOptions& options, const Workspace& work, ScreenPixels pixels,
                     ScreenPalette palette) {
    if (screen.gameColours) std::copy(work.srgb.begin(), work.srgb.end(), work.linear.begin());
    GiveResampledPalette(options, work, pixels, palette);
}

}  // namespace pix::picture
