#include "errors.h"

#include "frame.h"

namespace pix {
namespace {

struct Message {
    ErrorCode code;
    std::string_view text;
};

// In the order the codes are tested. Several messages belong to codes
// that pixmake never produces; they print like any other if passed.
constexpr Message kMessages[] = {
    {kUnknownError, "Error: Unknown error"},
    {kFileNotFound, "Error: File not found"},
    {kInvalidBitmapSize, "Error: Invalid bitmap size"},
    {kNotABitmap, "Error: Not a bitmap file"},
    {kInvalidDimensions, "Error: Invalid height/width"},
    {kCompressed, "Error: BI_RLE compression not supported"},
    {kNot256Colours, "Error: Only 256 color bitmaps supported"},
    {7, "Error: No parameters on command line"},
    {8, "Error: Too many parameters"},
    {kCouldNotWrite, "Error: Could not write file"},
    {10, "Error: Not a valid PCX file"},
    {11, "Error: PCX palette corrupt"},
    {12, "Error: Not a valid font file"},
    {13, "Error: Not enough memory"},
    {14, "Error: Not a sprite file"},
};

}  // namespace

std::string_view ErrorMessage(ErrorCode code) {
    for (const Message& message : kMessages)
        if (message.code == code) return message.text;
    return "Unhandled error";
}

void ShowError(ErrorCode code) { frame::Reject(ErrorMessage(code), frame::LineCheck::Unchecked); }

}  // namespace pix
