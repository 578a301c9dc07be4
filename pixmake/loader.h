// The bitmap loader: checks that a file is a bitmap pixmake can take, and
// reads it into the screen image.
#pragma once

#include "errors.h"
#include "host.h"
#include "screen.h"

namespace pix {

// Fills `pixels` top row first and `palette` entries 0 to n - 1, n being
// biClrUsed (0 and anything above 256 meaning 256), and returns kSuccess;
// or returns kFileNotFound, kInvalidBitmapSize, kNotABitmap,
// kInvalidDimensions, kCompressed or kNot256Colours without writing to
// either buffer. The file is closed on every return. A failed read, seek
// or close ends the run with the fatal report. `loaded` receives the
// identity of the file read, so that the output can be kept from it.
ErrorCode LoadBitmap(const char* path, ScreenPixels pixels, ScreenPalette palette, host::FileId& loaded);

}  // namespace pix
