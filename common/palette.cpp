/*
 * Converts palettes both ways between 6-bit red-first triples and 8-bit blue-first groups of four,
 * swapping the outer two channels; a value from 0 to 63 survives the round trip.
 */
#include "palette.h"

namespace pix {

void ScreenToBitmapPalette(std::span<const std::uint8_t, kPaletteBytes> palette, ColourTable table) {
    for (std::size_t i = 0; i < kPaletteEntries; ++i) {
        const std::uint8_t* rgb = &palette[3 * i];
        std::uint8_t* entry = &table[kColourEntryBytes * i];
        entry[0] = static_cast<std::uint8_t>(rgb[2] * 4);
        entry[1] = static_cast<std::uint8_t>(rgb[1] * 4);
        entry[2] = static_cast<std::uint8_t>(rgb[0] * 4);
        entry[3] = 0;
    }
}

void BitmapToScreenPalette(std::span<const std::uint8_t, kColourTableBytes> table, std::size_t count,
                           ScreenPalette palette) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = &table[kColourEntryBytes * i];
        std::uint8_t* rgb = &palette[3 * i];
        // Dropping the low two bits maps 252 to 255 all to 63, so every result fits 6 bits.
        rgb[0] = static_cast<std::uint8_t>(entry[2] >> 2);
        rgb[1] = static_cast<std::uint8_t>(entry[1] >> 2);
        rgb[2] = static_cast<std::uint8_t>(entry[0] >> 2);
    }
}

}  // namespace pix
