/*
 * Finds the orientation in a TIFF block by walking its first directory, and rearranges decoded
 * pixels to match. The two halves meet only in a number from 1 to 8: a missing or damaged entry
 * reads as 1, which leaves the pixels alone, so a bad block costs the turn and not the picture.
 */
#include "exif.h"

#include <cstring>

#include "byte_order.h"

namespace pix::decode {
namespace {

constexpr std::uint8_t kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};
constexpr std::uint16_t kOrientationTag = 274, kShortType = 3;

// The TIFF block's numbers, in its own byte order.
struct Tiff {
    std::span<const std::uint8_t> bytes;
    bool little = true;

    std::uint16_t Number16(std::uint64_t at) const {
        return little ? Little16(bytes, static_cast<std::size_t>(at)) : Big16(bytes, static_cast<std::size_t>(at));
    }
    std::uint32_t Number32(std::uint64_t at) const {
        return little ? Little32(bytes, static_cast<std::size_t>(at)) : Big32(bytes, static_cast<std::size_t>(at));
    }
};

}  // namespace

bool IsExif(std::span<const std::uint8_t> segment) {
    return segment.size() >= sizeof kExifHeader && std::memcmp(segment.data(), kExifHeader, sizeof kExifHeader) == 0;
}

unsigned ExifOrientation(std::span<const std::uint8_t> segment) {
    return IsExif(segment) ? TiffOrientation(segment.subspan(sizeof kExifHeader)) : 1;
}

unsigned TiffOrientation(std::span<const std::uint8_t> block) {
    // The byte order is picked before the mark is checked; the test below refuses a wrong mark
    // before any number is read.
    const Tiff tiff{block, !block.empty() && block[0] == 'I'};
    const std::uint64_t size = tiff.bytes.size();
    if (size < 8 || tiff.bytes[0] != tiff.bytes[1] || (tiff.bytes[0] != 'I' && tiff.bytes[0] != 'M') ||
        tiff.Number16(2) != 42)
        return 1;
    // Held in 64 bits, so that an offset near the 32-bit limit can't wrap past the size check.
    const std::uint64_t directory = tiff.Number32(4);
    if (directory + 2 > size) return 1;
    const std::uint32_t entries = tiff.Number16(directory);
    // Entries take 12 bytes each; a count larger than the block holds stops at the last whole one.
    for (std::uint64_t i = 0, at = directory + 2; i < entries && at + 12 <= size; ++i, at += 12) {
        if (tiff.Number16(at) != kOrientationTag) continue;
        const unsigned value = tiff.Number16(at + 8);
        const bool single = tiff.Number16(at + 2) == kShortType && tiff.Number32(at + 4) == 1;
        // The first entry with the tag decides, even where its value is unusable.
        return single && value >= 1 && value <= 8 ? value : 1;
    }
    return 1;
}

// When memory runs out, `pixels` still holds the stored picture.
Result Orient(Pixels& pixels, unsigned orientation) {
    if (orientation < 2 || orientation > 8) return Result::Decoded;
    const std::int64_t w = pixels.width, h = pixels.height;
    // For each orientation, the stored pixel that the shown one at (0, 0)
    // is, and the steps through the stored pixels that a step right and a
    // step down on the shown picture make.
    struct Walk {
        std::int64_t origin, right, down;
    };
    // A 3 x 2 picture at orientation 6 gives {3, -3, 1}: shown 2 wide, its rows take stored pixels
    // 3 0, 4 1, 5 2.
    const Walk walks[] = {
        {w - 1, -1, w},                // 2
        {(h - 1) * w + w - 1, -1, -w},  // 3
        {(h - 1) * w, 1, -w},           // 4
        {0, w, 1},                      // 5
        {(h - 1) * w, -w, 1},           // 6
        {(h - 1) * w + w - 1, -w, -1},  // 7
        {w - 1, w, -1},                 // 8
    };
    const Walk& walk = walks[orientation - 2];
    const bool turned = orientation >= 5;
    Pixels shown;
    if (!ObtainPixels(shown, turned ? pixels.height : pixels.width, turned ? pixels.width : pixels.height, 3))
        return Result::OutOfMemory;
    std::uint8_t* out = shown.bytes;
    for (std::uint32_t y = 0; y < shown.height; ++y) {
        std::int64_t from = walk.origin + y * walk.down;
        for (std::uint32_t x = 0; x < shown.width; ++x, from += walk.right, out += 3)
            std::memcpy(out, pixels.bytes + 3 * from, 3);
    }
    ReleasePixels(pixels);
    pixels = shown;
    return Result::Decoded;
}

}  // namespace pix::decode
