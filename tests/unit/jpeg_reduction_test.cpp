// The scale at which a JPEG is decoded for the screen: the largest of 1/2,
// 1/4 and 1/8 that leaves twice the screen pixels it is fitted to, on the
// picture as shown, and never one whose rounded sides the fit would place
// otherwise.
#include <cstdint>

#include <gtest/gtest.h>

#include "decode.h"

namespace pix::decode {
namespace {

using picture::Fit;

TEST(JpegReduction, IsTheLargestThatLeavesTwiceTheFittedSize) {
    struct Case {
        std::uint32_t width, height;
        unsigned orientation;
        Fit fit;
        unsigned reduction;
    };
    const Case cases[] = {
        // 4:3, the whole screen: 640 x 400 needed at the least.
        {1280, 960, 1, Fit::Cover, 2},
        {1279, 960, 1, Fit::Cover, 1},
        {2560, 1920, 1, Fit::Cover, 4},
        {2559, 1920, 1, Fit::Cover, 2},
        {5120, 3840, 1, Fit::Cover, 8},
        {8000, 6000, 1, Fit::Cover, 8},
        {640, 480, 1, Fit::Cover, 1},
        // Taller than 4:3: cover crops it to 960 x 720, too few rows.
        {960, 1280, 1, Fit::Cover, 1},
        // The same shown turned a quarter (6, 8) or along a diagonal (5, 7).
        {960, 1280, 6, Fit::Cover, 2},
        {960, 1280, 5, Fit::Cover, 2},
        {959, 1280, 8, Fit::Cover, 1},
        {1280, 960, 7, Fit::Cover, 1},
        // A panorama: what cover keeps is narrow, what contain shows is low.
        {2400, 1000, 1, Fit::Cover, 2},
        {2400, 1000, 1, Fit::Contain, 2},
        {2559, 1000, 1, Fit::Contain, 2},
        {2560, 1000, 1, Fit::Contain, 4},
        {2560, 799, 1, Fit::Stretch, 1},
        {2560, 800, 1, Fit::Stretch, 2},
        {5120, 3200, 1, Fit::Stretch, 8},
        // Screen multiples stay so: 640 x 400 is still the screen's pixels;
        // 1000 x 625, 2000 x 1250 and 4000 x 2500 are no multiples.
        {2560, 1600, 1, Fit::Cover, 4},
        {8000, 5000, 1, Fit::Cover, 1},
        // 1280 x 800 at 1/2 would be taken as the screen's pixels, whole,
        // where the picture itself is cropped to 2133 x 1600.
        {2559, 1600, 1, Fit::Cover, 1},
        {2561, 1600, 1, Fit::Cover, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", orientation " << c.orientation
                                        << ", fit " << static_cast<int>(c.fit));
        EXPECT_EQ(JpegReduction(c.width, c.height, c.orientation, c.fit), c.reduction);
    }
}

}  // namespace
}  // namespace pix::decode
