// Pictures made field by field, for the decoders' tests and the fuzz
// seeds: bitmaps of every kind, their rows and RLE codes, a JPEG's EXIF
// block, a GIF frame's own colour table; and screens compared as the game
// shows them.
#pragma once

#include <cstdint>
#include <vector>

#include "cli.h"

namespace pix::test {

// A bitmap as its fields say; what isn't set is what a plain one has.
struct BitmapFields {
    std::uint32_t headerSize = 40;  // 12 (OS/2 1.x), 16 to 64 (OS/2 2.x), 40, 52, 56, 108 or 124
    std::int32_t width = 1;
    std::int32_t height = 1;  // negative: rows top first
    std::uint16_t planes = 1;
    std::uint16_t bits = 24;
    std::uint32_t compression = 0;
    std::uint32_t coloursUsed = 0;
    std::vector<std::uint32_t> masks;  // after a 40-byte header, or in a longer one from its byte 40
    std::vector<std::uint32_t> colours;  // 0xRRGGBB, written as the header's kind has them
    Bytes pixels;  // rows as stored, or RLE codes
    std::int64_t pixelsAt = -1;  // the offset written; -1 for right after the colour table
    std::uint32_t fileSize = 1;  // the file header's size field; 1 for the file's own
};
Bytes MakeBitmap(const BitmapFields& fields);

// Rows, given in the order they are stored, each padded to four bytes.
Bytes StoredRows(const std::vector<Bytes>& rows);

// An APP1 segment, marker and length included, holding an EXIF block of
// either byte order whose first directory has an orientation entry
// (tag 274) of `type` and `count`, after an entry of another tag.
Bytes ExifSegment(bool littleEndian, std::uint16_t orientation, std::uint16_t type = 3, std::uint32_t count = 1);

// The JPEG with `segment` put right after its SOI marker.
Bytes WithSegment(const Bytes& jpeg, const Bytes& segment);

// The GIF with its global colour table moved into its first frame, and in
// its place the same entries in the other order.
Bytes WithLocalColourTable(const Bytes& gif);

// The peak signal-to-noise ratio, in dB, of a screen file's pixels as the
// game shows them (a 6-bit value v at v * 255 / 63) against 8-bit RGB
// pixels, or against another screen's as the game shows them; 99 where
// they are the same.
double ShownPsnr(const Bytes& screen, const Bytes& rgb);
double ShownPsnrOfScreens(const Bytes& screen, const Bytes& other);

}  // namespace pix::test
