#include "path.h"

namespace pix {

PathParts SplitPath(std::string_view path) {
    const std::size_t lastSeparator = path.find_last_of("\\:/");
    const std::size_t nameStart = lastSeparator == std::string_view::npos ? 0 : lastSeparator + 1;
    const std::string_view file = path.substr(nameStart);
    const std::size_t fullStop = file.find('.');
    const std::string_view name = file.substr(0, fullStop);
    const std::string_view extension =
        fullStop == std::string_view::npos ? file.substr(file.size()) : file.substr(fullStop);

    return {path.substr(0, nameStart), name.substr(0, kNamePartLimit),
            extension.substr(0, kExtensionPartLimit)};
}

}  // namespace pix
