// The decoders of PNG, JPEG and GIF, behind one interface: libpng and
// libjpeg-turbo (libpng.cpp, libjpeg.cpp), the same versions on every host
// (Debian's), and the project's own GIF decoder (gif.cpp). Each is called on a file whose
// structure container.h has read and found whole and within the limits;
// each gives the pixels at the size the file claims.
#pragma once

#include <cstdint>
#include <span>

#include "container.h"
#include "make_screen.h"
#include "pixels.h"
#include "source.h"

namespace pix::decode {

// Three channels, or four where the picture may hold alpha; a 16-bit
// sample reduced to its high byte, as EightBits does.
Result DecodePng(Source& source, Pixels& pixels);

// A PNG that is not interlaced, of the size `screen` was started for, its
// rows laid over `background` and given to the screen as they are
// decoded: memory for one row.
Result StreamPng(Source& source, Background background, picture::RowScreen& screen);

// Three channels, as stored (the EXIF orientation is not applied), each
// side divided by `reduction` (1, 2, 4 or 8) and rounded up.
Result DecodeJpeg(Source& source, unsigned reduction, Pixels& pixels);

// The same, of the size `screen` was started for, its rows given to the
// screen as they are decoded: memory for one row.
Result StreamJpeg(Source& source, unsigned reduction, picture::RowScreen& screen);

// The first frame laid on its canvas of `background`: each entry in its
// colour but the transparent one, which lets the background show. With no
// colour table, entry i is grey i; entries past the table are black.
// Corrupt where a code is not in the LZW table, or the data ends before
// the frame does. The canvas is judged against the limits of a picture
// decoded whole. `layout` is the one ReadGifLayout read.
Result DecodeGif(Source& source, const GifLayout& layout, Background background, Pixels& pixels);

// The same, of a frame not interlaced, its canvas's rows given to `screen`, started for the canvas's
// size, as the frame's are decoded: memory for a row.
Result StreamGif(Source& source, const GifLayout& layout, Background background, picture::RowScreen& screen);

// Whether a picture of this layout is fitted as its rows are decoded
// (DecodeForScreen), in memory that doesn't grow with its height: a PNG
// not interlaced and not turned by its eXIf chunk, a JPEG not turned by
// its EXIF block, a GIF whose frame is not interlaced (and every bitmap,
// bmp.h). Any other is decoded whole.
bool StreamsByRows(const PngLayout& layout);
bool StreamsByRows(const JpegLayout& layout);
bool StreamsByRows(const GifLayout& layout);

}  // namespace pix::decode
