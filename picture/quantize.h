// Choosing a screen's 256 colours in the game's own 6-bit space, and
// mapping a picture onto them.
//
// The palette is chosen by Xiaolin Wu's quantizer over the picture's
// colours gathered in cells of 5 bits a channel, refined by k-means: every
// entry is a 6-bit colour, no two the same unless the picture has fewer
// colours, and the error is measured between the picture and its entries
// as the game displays them.
#pragma once

#include <cstdint>
#include <span>

#include "fit.h"
#include "screen.h"

namespace pix::picture {

// Each takes the screen in sRGB, 0 to 255, three samples a pixel: as
// floats, or as the bytes of a picture of the screen's own size.
void ChoosePalette(std::span<const float, kScreenSamples> srgb, ScreenPalette palette);
void ChoosePalette(std::span<const std::uint8_t, kScreenSamples> srgb, ScreenPalette palette);

// Each pixel to the entry that the game shows nearest to it.
void MapToPalette(std::span<const float, kScreenSamples> srgb, std::span<const std::uint8_t, kPaletteBytes> palette,
                  ScreenPixels pixels);
void MapToPalette(std::span<const std::uint8_t, kScreenSamples> srgb, std::span<const std::uint8_t, kPaletteBytes> palette,
                  ScreenPixels pixels);

// Floyd-Steinberg error diffusion in linear light, serpentine: each row
// runs the other way from the one above it.
void DitherToPalette(std::span<const float, kScreenSamples> linear,
                     std::span<const std::uint8_t, kPaletteBytes> palette, ScreenPixels pixels);

}  // namespace pix::picture
