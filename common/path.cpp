#include "path.h"

#include "utf8.h"

namespace pix {
namespace {

// The text up to `end` (all of it for npos), and from `start` on, which lies
// within it. Unlike substr, neither can throw, so that the programs need no
// part of the C++ run-time library.
std::string_view Before(std::string_view text, std::size_t end) {
    return {text.data(), end < text.size() ? end : text.size()};
}
std::string_view From(std::string_view text, std::size_t start) {
    return {text.data() + start, text.size() - start};
}

// The length of the well-formed UTF-8 character of two to four bytes that
// `text` begins with (no overlong form, no surrogate, nothing above
// U+10FFFF), or 0 where none begins there.
std::size_t CharacterLength(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    }
    if (length == 0 || text.size() < length) return 0;
    const auto second = static_cast<unsigned char>(text[1]);
    if (second < low || second > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (!IsUtf8Continuation(static_cast<unsigned char>(text[i]))) return 0;
    return length;
}

// Where the well-formed UTF-8 character that byte `at` lies inside begins;
// `at` itself where it begins a character or lies in none.
std::size_t StartOfCharacterAround(std::string_view text, std::size_t at) {
    std::size_t start = at;
    while (start > 0 && at - start < 3 && IsUtf8Continuation(static_cast<unsigned char>(text[start]))) --start;
    if (start == at) return at;
    return CharacterLength(From(text, start)) > at - start ? start : at;
}

// The first `limit` bytes of `part`. A cut that would fall inside a
// well-formed UTF-8 character moves back to that character's start, so that
// a name never ends in half a character; bytes that are not UTF-8 are cut
// where the limit falls.
std::string_view Cut(std::string_view part, std::size_t limit) {
    if (part.size() <= limit) return part;
    return Before(part, StartOfCharacterAround(part, limit));
}

}  // namespace

PathParts SplitPath(std::string_view path) {
    const std::size_t lastSeparator = path.find_last_of("\\:/");
    const std::size_t nameStart = lastSeparator == std::string_view::npos ? 0 : lastSeparator + 1;
    const std::string_view file = From(path, nameStart);
    const std::size_t fullStop = file.find('.');
    const std::string_view name = Before(file, fullStop);
    const std::string_view extension = fullStop == std::string_view::npos ? From(file, file.size()) : From(file, fullStop);

    return {Before(path, nameStart), Cut(name, kNamePartLimit), Cut(extension, kExtensionPartLimit)};
}

}  // namespace pix
