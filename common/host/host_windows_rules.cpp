/*
 * Works on text and given facts alone; the device check strips a path to a bare name, then
 * compares it with fixed names and numbered families.
 */
#include "host_windows_rules.h"

namespace pix::host {
namespace {

// Folds only the ASCII letters of text, so upper must already be in capitals.
bool EqualsIgnoringCase(std::string_view text, std::string_view upper) {
    if (text.size() != upper.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i] >= 'a' && text[i] <= 'z' ? static_cast<char>(text[i] - 'a' + 'A') : text[i];
        if (c != upper[i]) return false;
    }
    return true;
}

}  // namespace

bool NamesADevice(std::string_view path) {
    const std::size_t separator = path.find_last_of("\\/:");
    std::string_view name = path;
    if (separator != std::string_view::npos) name.remove_prefix(separator + 1);
    // Cutting at the first dot before trimming spaces turns "nul .tar.gz" into "nul".
    if (const std::size_t dot = name.find('.'); dot != std::string_view::npos) name.remove_suffix(name.size() - dot);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (EqualsIgnoringCase(name, device)) return true;
    // A family needs something after its three letters, so plain COM doesn't match.
    if (name.size() < 4) return false;
    const std::string_view family(name.data(), 3);
    if (!EqualsIgnoringCase(family, "COM") && !EqualsIgnoringCase(family, "LPT")) return false;
    name.remove_prefix(3);
    if (name.size() == 1) return name[0] >= '0' && name[0] <= '9';
    // A superscript digit is two bytes in UTF-8; COM10 leaves two as well, but matches none.
    return name == "\xC2\xB9" || name == "\xC2\xB2" || name == "\xC2\xB3";  // ¹ ² ³
}

bool HoldsWildcard(std::string_view argument) { return argument.find_first_of("*?") != std::string_view::npos; }

bool KeepsWindowOpen(const ConsoleFacts& console) {
    return console.processes == 1 && console.inputIsConsole && console.outputIsConsole && !console.underWine;
}

}  // namespace pix::host
