// The bitmap loader: reads a file a piece at a time (its headers, its
// colour table, its pixels) and judges each piece as it comes by the rules
// of parse_bitmap.h, so that a file is refused before more of it is read
// than its refusal needs.
#pragma once

#include "errors.h"
#include "host.h"
#include "screen.h"

namespace pix {

// Fills `pixels` top row first and `palette` entries 0 to n - 1, n being
// biClrUsed (0 and anything above 256 meaning 256), and returns kSuccess;
// or returns kFileNotFound, kInvalidBitmapSize, kNotABitmap,
// kInvalidDimensions, kCompressed or kNot256Colours without writing to
// either buffer (but for a file cut while it is read, refused by the bytes
// it delivered, which are left in `pixels`). A stream (a pipe, a FIFO, a device, a file that reports
// size 0) is judged by the bytes it delivers, as a file of those bytes
// would be. The file is closed on every return. A failed read, seek or
// close ends the run with the fatal report. `loaded` receives the identity
// of the file read, so that the output can be kept from it.
ErrorCode LoadBitmap(const char* path, ScreenPixels pixels, ScreenPalette palette, host::FileId& loaded);

}  // namespace pix
