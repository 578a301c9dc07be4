#include "make_screen.h"

#include <algorithm>

#include "quantize.h"

namespace pix::picture {

void MakeScreen(const Picture& picture, const ScreenOptions& options, const Workspace& work, ScreenPixels pixels,
                ScreenPalette palette) {
    Resample(picture, PlacePicture(picture.width, picture.height, options.fit), work.linear);
    const bool dither = options.dither == Dither::FloydSteinberg;
    const std::span<float, kScreenSamples> srgb = dither ? work.srgb : work.linear;
    ToSrgb(work.linear, srgb);
    if (options.palette != nullptr) {
        std::copy(options.palette, options.palette + kPaletteBytes, palette.begin());
    } else {
        ChoosePalette(srgb, palette);
    }
    if (dither) {
        DitherToPalette(work.linear, palette, pixels);
    } else {
        MapToPalette(srgb, palette, pixels);
    }
}

}  // namespace pix::picture
