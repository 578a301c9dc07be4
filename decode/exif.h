// A JPEG's orientation, from the EXIF block of its APP1 segment, or a
// PNG's from its eXIf chunk: TIFF's tag 274 in the first image file
// directory, a 16-bit number from 1 (the
// picture as stored) to 8, which every viewer and browser applies. Read
// by bounded code of the project's own over the segment's bytes.
#pragma once

#include <cstdint>
#include <span>

#include "pixels.h"

namespace pix::decode {

// Whether an APP1 segment's bytes (those after its length) are an EXIF
// block: "Exif", two zeros, then a TIFF header.
bool IsExif(std::span<const std::uint8_t> segment);

// 1 to 8 from such a segment; 1 where it gives no orientation, gives one
// out of that range, or is cut short or damaged before it.
unsigned ExifOrientation(std::span<const std::uint8_t> segment);

// The same from the TIFF block alone, as a PNG's eXIf chunk holds it.
unsigned TiffOrientation(std::span<const std::uint8_t> block);

// Turns and mirrors pixels of three channels from the stored picture to
// the one shown, as orientation 1 to 8 says: 2 mirrored, 3 turned half
// round, 4 upside down, 5 mirrored along the diagonal, 6 turned a quarter
// clockwise, 7 mirrored along the other diagonal, 8 turned a quarter
// anticlockwise.
Result Orient(Pixels& pixels, unsigned orientation);

}  // namespace pix::decode
