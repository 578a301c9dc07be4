// Any picture into a screen: fitted, resampled, given its palette (chosen
// for it, or one given), and mapped onto it, dithered or not. Used by
// pixfit and by the web page alike.
#pragma once

#include <cstdint>
#include <span>

#include "fit.h"
#include "screen.h"

namespace pix::picture {

enum class Dither { None, FloydSteinberg };

struct ScreenOptions {
    Fit fit = Fit::Cover;
    Dither dither = Dither::None;
    // A palette to use as it is, or nullptr to choose one.
    const std::uint8_t* palette = nullptr;
};

// The memory MakeScreen works in, which the caller obtains: the screen in
// linear light, and in sRGB. Only dithering a picture that is resampled
// needs both; without dithering the sRGB screen is made in place of the
// linear one, and a picture of the screen's own size needs neither unless
// it is dithered. What isn't needed is never touched.
struct Workspace {
    std::span<float, kScreenSamples> linear;
    std::span<float, kScreenSamples> srgb;
};

void MakeScreen(const Picture& picture, const ScreenOptions& options, const Workspace& work, ScreenPixels pixels,
                ScreenPalette palette);

}  // namespace pix::picture
