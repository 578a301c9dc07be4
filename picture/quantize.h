// Choosing a screen's 256 colours in the game's own 6-bit space, and
// mapping a picture onto them.
//
// The palette is chosen by Xiaolin Wu's quantizer over the picture's own
// 6-bit colours, each weighted by its count of pixels, refined by k-means
// over them and a Lloyd round over the pixels:
// every entry is a 6-bit colour, no two the same, and the error is
// measured between the picture and its entries as the game displays them.
// A picture of at most 256 6-bit colours keeps exactly those.
#pragma once

#include <cstdint>
#include <span>

#include "fit.h"
#include "screen.h"

namespace pix::picture {

// Each takes the screen in sRGB, 0 to 255, three samples a pixel: as
// floats, or as the bytes of a picture of the screen's own size.

// Chooses the palette, and maps the screen onto it as MapToPalette does:
// the choice ends with the mapping, so that no entry is left that no
// pixel has while the picture has more 6-bit colours than entries.
void ChoosePalette(std::span<const float, kScreenSamples> srgb, ScreenPalette palette, ScreenPixels pixels);
void ChoosePalette(std::span<const std::uint8_t, kScreenSamples> srgb, ScreenPalette palette, ScreenPixels pixels);

// Each pixel to the entry that the game shows nearest to it.
void MapToPalette(std::span<const float, kScreenSamples> srgb, std::span<const std::uint8_t, kPaletteBytes> palette,
                  ScreenPixels pixels);
void MapToPalette(std::span<const std::uint8_t, kScreenSamples> srgb, std::span<const std::uint8_t, kPaletteBytes> palette,
                  ScreenPixels pixels);

// The pixels as MapToPalette maps them onto `palette`, from those it
// mapped onto `before`: quicker than mapping them anew where few entries
// moved.
void RemapToPalette(std::span<const float, kScreenSamples> srgb, std::span<const std::uint8_t, kPaletteBytes> before,
                    std::span<const std::uint8_t, kPaletteBytes> palette, ScreenPixels pixels);
void RemapToPalette(std::span<const std::uint8_t, kScreenSamples> srgb, std::span<const std::uint8_t, kPaletteBytes> before,
                    std::span<const std::uint8_t, kPaletteBytes> palette, ScreenPixels pixels);

// Floyd-Steinberg error diffusion in linear light, serpentine: each row
// runs the other way from the one above it.
void DitherToPalette(std::span<const float, kScreenSamples> linear,
                     std::span<const std::uint8_t, kPaletteBytes> palette, ScreenPixels pixels);

}  // namespace pix::picture
