// pixmake's error codes and their messages, the one table of the lines
// that refuse a bitmap or a file: pixdump and pixfit take "File not found"
// and "Could not write file" from it too. A code travels as a return value
// and is turned into text only here.
#pragma once

#include <cstdint>
#include <string_view>

namespace pix {

using ErrorCode = std::uint16_t;

inline constexpr ErrorCode kSuccess = 0;
inline constexpr ErrorCode kUnknownError = 255;
inline constexpr ErrorCode kFileNotFound = 1;
inline constexpr ErrorCode kInvalidBitmapSize = 2;
inline constexpr ErrorCode kNotABitmap = 3;
inline constexpr ErrorCode kInvalidDimensions = 4;
inline constexpr ErrorCode kCompressed = 5;
inline constexpr ErrorCode kNot256Colours = 6;
inline constexpr ErrorCode kCouldNotWrite = 9;

// The message line for a code; "Unhandled error" for a code without one.
std::string_view ErrorMessage(ErrorCode code);

// pixmake's refusal: the code's message, unchecked, and exit status 1.
[[noreturn]] void ShowError(ErrorCode code);

}  // namespace pix
