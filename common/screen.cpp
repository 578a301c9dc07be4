#include "screen.h"

#include <cstring>

namespace pix {

void FlipRows(ScreenPixels pixels, RowBuffer row) {
    for (std::size_t upper = kScreenHeight / 2; upper-- > 0;) {
        std::uint8_t* top = pixels.data() + upper * kScreenWidth;
        std::uint8_t* bottom = pixels.data() + (kScreenHeight - 1 - upper) * kScreenWidth;
        std::memcpy(row.data(), top, kScreenWidth);
        std::memcpy(top, bottom, kScreenWidth);
        std::memcpy(bottom, row.data(), kScreenWidth);
    }
}

}  // namespace pix
