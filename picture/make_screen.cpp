#include "make_screen.h"

#include <algorithm>

#include "quantize.h"

namespace pix::picture {

void MakeScreen(const Picture& picture, const ScreenOptions& options, const Workspace& work, ScreenPixels pixels,
                ScreenPalette palette) {
    Resample(picture, PlacePicture(picture.width, picture.height, options.fit), work.scratch, work.linear);
    ToSrgb(work.linear, work.srgb);
    if (options.palette != nullptr) {
        std::copy(options.palette, options.palette + kPaletteBytes, palette.begin());
    } else {
        ChoosePalette(work.srgb, palette);
    }
    if (options.dither == Dither::FloydSteinberg) {
        DitherToPalette(work.linear, palette, pixels);
    } else {
        MapToPalette(work.srgb, palette, pixels);
    }
}

}  // namespace pix::picture
