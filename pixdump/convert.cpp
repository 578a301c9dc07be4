/*
 * Builds the bitmap within the caller's two buffers.
 */
#include "convert.h"

#include "palette.h"

namespace pix {

void ScreenToBitmap(ScreenPixels pixels, std::span<const std::uint8_t, kPaletteBytes> palette,
                    BitmapHeaderArea area) {
    // Done in place, so a second call would undo it.
    FlipRows(pixels);
    ScreenToBitmapPalette(palette, area.subspan<kColourTableOffset, kColourTableBytes>());
    // The headers are constant because the screen size is fixed.
    EncodeHeaders(kScreenBitmapHeaders, area.first<kHeaderBytes>());
}

}  // namespace pix
