#include "make_screen.h"

#include <algorithm>

#include "colour.h"
#include "quantize.h"

namespace pix::picture {

namespace {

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

}  // namespace

void MakeScreen(const Picture& picture, const ScreenOptions& options, const Workspace& work, ScreenPixels pixels,
                ScreenPalette palette) {
    const bool dither = options.dither == Dither::FloydSteinberg;
    const Placement placement = PlacePicture(picture.width, picture.height, options.fit);
    // A picture of the screen's own size is its pixels as they stand, and
    // its bytes the screen's sRGB values, without the way through linear
    // light and back.
    if (IsScreenSized(picture)) {
        const std::span<const std::uint8_t, kScreenSamples> own(picture.rgb, kScreenSamples);
        GivePalette(options, own, palette, pixels, dither);
        if (dither) {
            Resample(picture, placement, work.linear);
            DitherToPalette(work.linear, palette, pixels);
        }
        return;
    }
    Resample(picture, placement, work.linear);
    const std::span<float, kScreenSamples> srgb = dither ? work.srgb : work.linear;
    ToSrgb(work.linear, srgb);
    GivePalette(options, std::span<const float, kScreenSamples>(srgb), palette, pixels, dither);
    if (dither) DitherToPalette(work.linear, palette, pixels);
}

}  // namespace pix::picture
