// The one rule of UTF-8 that every cut of a text needs: a continuation
// byte (10xxxxxx) never begins a character, so a cut moves back past
// them. Here beside the host, whose console writing cuts text too.
#pragma once

namespace pix {

constexpr bool IsUtf8Continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace pix
