// Any picture into a screen: fitted, resampled, given its palette (chosen
// for it, or one given), and mapped onto it, dithered or not. Used by
// pixfit and by the web page alike.
#pragma once

#include <array>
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
// needs both (and a RowScreen of the game's colours); without dithering
// the sRGB screen is made in place of the linear one, and a picture of the
// screen's own size needs neither unless it is dithered. What isn't
// needed is never touched.
struct Workspace {
    std::span<float, kScreenSamples> linear;
    std::span<float, kScreenSamples> srgb;
};

void MakeScreen(const Picture& picture, const ScreenOptions& options, const Workspace& work, ScreenPixels pixels,
                ScreenPalette palette);

// The screen made from a picture's rows as a decoder gives them, top
// first, each `width` pixels of 8-bit sRGB: what MakeScreen makes of the
// whole picture, which must not be of the screen's own size. While every
// byte so far is a multiple of 4, the rows are resampled a second time,
// into work.srgb, as the game's own colours that such a picture holds.
struct RowScreen {
    RowResampling plain, game;
    std::array<float, 256> gameLinear;
    bool gameColours = true;
    std::uint32_t width = 0, height = 0;
};
void StartRowScreen(RowScreen& screen, std::uint32_t width, std::uint32_t height, const ScreenOptions& options,
                    const Workspace& work);
void AddScreenRow(RowScreen& screen, std::uint32_t row, const std::uint8_t* rgb);
void FinishRowScreen(const RowScreen& screen, const ScreenOptions& options, const Workspace& work, ScreenPixels pixels,
                     ScreenPalette palette);

}  // namespace pix::picture
