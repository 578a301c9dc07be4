// What the project's own code reads of a PNG's structure before libpng
// sees it, the same on every host: each PNG of the table of picture kinds
// that pixfit refuses is refused here already, but the one whose chunks
// are whole and whose image data's stream alone is cut short, which only
// inflating finds.
#include <string>

#include <gtest/gtest.h>

#include "container.h"
#include "picture_kinds.h"

namespace pix::decode {
namespace {

TEST(PngLayout, RefusesEveryDamagedPngOfTheTable) {
    int refused = 0;
    for (const test::PictureKind& kind : test::PictureKinds()) {
        if (FormatOf(kind.bytes) != Format::Png) continue;
        SCOPED_TRACE(kind.name);
        PngLayout layout;
        const bool whole = kind.shown.size() != 0 || kind.name == "png-image-data-cut.png";
        EXPECT_EQ(ReadPngLayout(kind.bytes, layout), whole ? Result::Decoded : Result::Corrupt);
        refused += whole ? 0 : 1;
    }
    EXPECT_EQ(refused, 7);
}

// The eXIf chunk before the image data is the orientation's: the TIFF
// block ExifSegment makes, of 38 bytes (its header, a directory of two
// entries, no next one).
TEST(PngLayout, FindsTheExifChunk) {
    for (const test::PictureKind& kind : test::PictureKinds()) {
        if (kind.name.rfind("png-", 0) != 0 || kind.shown.empty()) continue;
        SCOPED_TRACE(kind.name);
        PngLayout layout;
        ASSERT_EQ(ReadPngLayout(kind.bytes, layout), Result::Decoded);
        EXPECT_EQ(layout.exif.size(), kind.name.rfind("png-exif-", 0) == 0 ? 38u : 0u);
    }
}

}  // namespace
}  // namespace pix::decode
