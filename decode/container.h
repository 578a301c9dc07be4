// What a PNG, JPEG or GIF file's own structure says, read by the project's
// own code before any library decodes a pixel of it, the same on every
// host: the size it claims, judged against the limits first; whether it
// is whole; and what the decoders leave to the caller (a JPEG's EXIF block,
// where a GIF's first frame lies on its canvas, its transparent entry).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "decode.h"

namespace pix::decode {

enum class Format { Png, Jpeg, Gif, Bmp, Unknown };

Format FormatOf(std::span<const std::uint8_t> file);

// PNG: the size in IHDR, which must be the first chunk; the chunks then
// run, each whole and with its CRC right, to IEND, with the image data in
// one run of IDAT chunks before it. `exif` is the data of the first eXIf
// chunk before them (a TIFF block, as in a JPEG's EXIF), empty where there
// is none. An animated PNG's other chunks are passed over: its picture is
// the default image, the IDAT chunks'.
struct PngLayout {
    std::uint32_t width = 0, height = 0;
    bool interlaced = false;  // Adam7
    std::span<const std::uint8_t> exif;
};
Result ReadPngLayout(std::span<const std::uint8_t> file, PngLayout& layout);

// JPEG: the size in the first frame header; the segments and scans then
// run to the EOI marker. `exif` is the first APP1 segment that holds an
// EXIF block, empty where there is none.
struct JpegLayout {
    std::uint32_t width = 0, height = 0;
    std::span<const std::uint8_t> exif;
};
Result ReadJpegLayout(std::span<const std::uint8_t> file, JpegLayout& layout);

// GIF: the first frame, which must be whole to the end of its image data
// (what follows it, the trailer too, is not read). The canvas is the
// logical screen, grown where the frame reaches past it.
struct GifLayout {
    std::uint32_t width = 0, height = 0;  // the canvas
    std::uint32_t frameLeft = 0, frameTop = 0, frameWidth = 0, frameHeight = 0;
    int transparent = -1;  // the entry that the frame's graphic control block makes transparent
    bool interlaced = false;
    std::size_t tableAt = 0;  // the colour table the frame uses: its own, or else the global one
    unsigned colours = 0;     // that table's entries; 0 where there is none
    std::size_t dataAt = 0;   // the image data: the LZW code size, then its sub-blocks
};
Result ReadGifLayout(std::span<const std::uint8_t> file, GifLayout& layout);

}  // namespace pix::decode
