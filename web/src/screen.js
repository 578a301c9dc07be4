// The screen as common/screen.h defines it, each value written in from
// the header by web/assemble.cmake: its pixels, one byte each, then its
// palette.
const WIDTH = @kScreenWidth@;
const HEIGHT = @kScreenHeight@;
const PIXEL_BYTES = @kPixelBytes@;
const PALETTE_ENTRIES = @kPaletteEntries@;
