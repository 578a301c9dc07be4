// What the programs take in, as common/inputs.h and common/screen.h
// define it: web/assemble.cmake writes each value in from the headers, so
// that the page can't drift from the programs.

// pixfit's limits: a file it reads whole (of no kind of picture it reads
// in pieces) is refused unread past the file's limit, and a picture past either side, or with
// more pixels than it takes decoded so (by rows, or whole), before it is
// decoded.
const LARGEST_PICTURE_FILE = @kLargestPictureFile@;
const LARGEST_SIDE = @kLargestSide@;
const LARGEST_PIXELS = @kLargestPixels@;
const LARGEST_WHOLE_PIXELS = @kLargestWholePixels@;
// What pixdump or pixmake read of a file, at most: the rest is never read,
// and its size comes from the file itself.
const READ_BYTES = @kBitmapReadBytes@;

// The first bytes of the pictures pixfit reads.
const PNG_SIGNATURE = @kPngSignature@;
const JPEG_SIGNATURE = @kJpegSignature@;
const GIF87_SIGNATURE = @kGif87Signature@;
const GIF89_SIGNATURE = @kGif89Signature@;
const BMP_SIGNATURE = @kBmpSignature@;

// A whole screen file, the only kind pixfit takes a palette from.
const SCREEN_FILE_BYTES = @kScreenFileBytes@;
