// One table of picture kinds, each made here byte by byte (encoders.h,
// bitmaps by MakeBitmap), with what pixfit must make of it on every host:
// the 320 x 200 pixels its screen shows, or the line that refuses it.
// Every picture shown is one of screen pixels in at most 256 colours whose
// values are multiples of 4, which pixfit keeps exactly, so that the screen
// is known to the byte: each pixel's palette entry times 4 is the colour
// given. Good ones and damaged ones of GIF, PNG and BMP: the kinds each
// host's own decoder read differently.
#pragma once

#include <string>
#include <vector>

#include "cli.h"

namespace pix::test {

struct PictureKind {
    std::string name;     // the file's, and what it is
    Bytes bytes;
    Bytes shown;          // 320 x 200 RGB, rows top first; empty where it is refused
    std::string refusal;  // the error line, without its line end
};
std::vector<PictureKind> PictureKinds();

// A screen file's pixels as the table gives them: each 6-bit palette
// value times 4.
Bytes ShownTimesFour(const Bytes& screen);

}  // namespace pix::test
