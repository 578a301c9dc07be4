// What a PNG, JPEG or GIF file's own structure says, read by the project's
// own code before any library decodes a pixel of it, the same on every
// host: the size it claims, judged against the limits first; whether it
// is whole; and what the decoders leave to the caller (a PNG's or JPEG's
// EXIF orientation, where a GIF's first frame lies on its canvas, its
// transparent entry). Each is read from its source in pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "decode.h"
#include "source.h"

namespace pix::decode {

enum class Format { Png, Jpeg, Gif, Bmp, Unknown };

Format FormatOf(std::span<const std::uint8_t> file);
Format FormatOf(Source& source);

// PNG: the size in IHDR, which must be the first chunk; the chunks then
// run, each whole and with its CRC right, to IEND, with the image data in
// one run of IDAT chunks before it. `orientation` is that of the first
// eXIf chunk before them (a TIFF block, as in a JPEG's EXIF; of one larger
// than kPieceBytes, its first kPieceBytes), 1 where there is none. An
// animated PNG's other chunks are passed over: its picture is the default
// image, the IDAT chunks'. One interlaced or turned is decoded whole, and
// is judged against the limits of such a picture.
struct PngLayout {
    std::uint32_t width = 0, height = 0;
    bool interlaced = false;  // Adam7
    unsigned orientation = 1;
};
Result ReadPngLayout(Source& source, PngLayout& layout);

// JPEG: the size in the first frame header; the segments and scans then
// run to the EOI marker. `orientation` is that of the first APP1 segment
// that holds an EXIF block, 1 where there is none. A progressive JPEG, or
// one whose first scan holds only some of its components, is decoded by
// libjpeg into coefficients of the whole picture (2 bytes a sample, at
// any reduction), so it is judged against the limits of a picture decoded
// whole; so is one turned by its orientation, at the size decoded
// (decode.cpp).
struct JpegLayout {
    std::uint32_t width = 0, height = 0;
    unsigned orientation = 1;
    bool everyScanHeld = false;  // the whole picture's coefficients are held
};
Result ReadJpegLayout(Source& source, JpegLayout& layout);

// GIF: the first frame, which must be whole to the end of its image data
// (what follows it, the trailer too, is not read). The canvas is the
// logical screen, grown where the frame reaches past it. A frame not
// interlaced is fitted by rows; an interlaced one is decoded whole, and is
// judged against the limits of such a picture.
struct GifLayout {
    std::uint32_t width = 0, height = 0;  // the canvas
    std::uint32_t frameLeft = 0, frameTop = 0, frameWidth = 0, frameHeight = 0;
    int transparent = -1;  // the entry that the frame's graphic control block makes transparent
    bool interlaced = false;
    std::uint64_t tableAt = 0;  // the colour table the frame uses: its own, or else the global one
    unsigned colours = 0;       // that table's entries; 0 where there is none
    std::uint64_t dataAt = 0;   // the image data: the LZW code size, then its sub-blocks
};
Result ReadGifLayout(Source& source, GifLayout& layout);

}  // namespace pix::decode
