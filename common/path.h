// Cutting a path into its directory, name and extension parts.
#pragma once

#include <cstddef>
#include <string_view>

namespace pix {

// In bytes of the name's UTF-8 form.
inline constexpr std::size_t kNamePartLimit = 8;
inline constexpr std::size_t kExtensionPartLimit = 4;  // the full stop included

struct PathParts {
    std::string_view directory;  // up to and including the last separator
    std::string_view name;       // up to the next full stop, at most 8 bytes
    std::string_view extension;  // from that full stop, at most 4 bytes
};

// The backslash, the colon and the slash separate. The parts are found on
// the whole path before the name and the extension are cut to their limits,
// so cutting one part never moves where the next begins. A cut never splits
// a UTF-8 character: it moves back to the character's start (日本語の画面
// gives 日本). The directory part is never cut, so that a path formed from
// it stays in the same directory. The parts point into `path`.
PathParts SplitPath(std::string_view path);

}  // namespace pix
