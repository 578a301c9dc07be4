// What the dither keeps each pixel within, apart from the diffusion itself.
#pragma once

#include "measure.h"

namespace pix::picture {

// A box of linear colours.
struct Bounds {
    Colour low, high;
};

// The linear colours at most `reach` 8-bit levels either way of `srgb`
// (0 to 255) in each channel, at the 8-bit levels within: from the lowest
// level at or above srgb - reach to the highest at or below srgb + reach.
Bounds Around(const Colour& srgb, float reach);

}  // namespace pix::picture
