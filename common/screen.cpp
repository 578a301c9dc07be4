#include "screen.h"

#include <utility>

namespace pix {

void FlipRows(ScreenPixels pixels) {
    // Swapping the two rows of a pair byte by byte, rather than through a
    // temporary row, moves each byte once and lets the compiler use vector
    // loads and stores: the whole flip costs about as much as one copy.
    for (std::size_t upper = kScreenHeight / 2; upper-- > 0;) {
        std::uint8_t* top = pixels.data() + upper * kScreenWidth;
        std::uint8_t* bottom = pixels.data() + (kScreenHeight - 1 - upper) * kScreenWidth;
        for (std::size_t x = 0; x < kScreenWidth; ++x) std::swap(top[x], bottom[x]);
    }
}

}  // namespace pix
