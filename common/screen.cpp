#include "screen.h"

#include <cstring>

namespace pix {

void FlipRows(ScreenPixels pixels) {
    // Each pair of rows is swapped in place a block at a time, through a
    // block-sized temporary: fixed-size copies that a compiler turns into a
    // few vector moves at any optimisation level (-O2 too, which leaves a
    // byte-by-byte loop unvectorised), so that the flip costs about as much
    // as one copy of the pixels.
    constexpr std::size_t kBlock = 32;
    static_assert(kScreenWidth % kBlock == 0);
    for (std::size_t upper = kScreenHeight / 2; upper-- > 0;) {
        std::uint8_t* top = pixels.data() + upper * kScreenWidth;
        std::uint8_t* bottom = pixels.data() + (kScreenHeight - 1 - upper) * kScreenWidth;
        for (std::size_t x = 0; x < kScreenWidth; x += kBlock) {
            std::uint8_t held[kBlock];
            std::memcpy(held, top + x, kBlock);
            std::memcpy(top + x, bottom + x, kBlock);
            std::memcpy(bottom + x, held, kBlock);
        }
    }
}

}  // namespace pix
