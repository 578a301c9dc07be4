#include "path.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace pix {
namespace {

struct SplitCase {
    std::string_view path, directory, name, extension;
};

TEST(SplitPath, CutsIntoDirectoryNameAndExtension) {
    const SplitCase cases[] = {
        {"C:\\GAMES\\SWOS\\TITLE.BMP", "C:\\GAMES\\SWOS\\", "TITLE", ".BMP"},
        {"title.256", "", "title", ".256"},
        {"A:PIC.BMP", "A:", "PIC", ".BMP"},
        {"C:\\DIR.X\\PIC", "C:\\DIR.X\\", "PIC", ""},
        {"..\\PICS\\MY.PIC.BMP", "..\\PICS\\", "MY", ".PIC"},
        {"VERYLONGNAME.256", "", "VERYLONG", ".256"},
        {"PIC.BITMAP", "", "PIC", ".BIT"},
        {"TITLE.256.BAK", "", "TITLE", ".256"},
        {"NAME.", "", "NAME", "."},
        {".BMP", "", "", ".BMP"},
        {"", "", "", ""},
        // The slash separates as well.
        {"/home/me/screens/title.256", "/home/me/screens/", "title", ".256"},
        {"../pics.d/VERYLONGNAME.256", "../pics.d/", "VERYLONG", ".256"},
        {"dir/", "dir/", "", ""},
        {"mixed\\dir/and:more.x", "mixed\\dir/and:", "more", ".x"},
    };
    for (const SplitCase& c : cases) {
        const PathParts parts = SplitPath(c.path);
        EXPECT_EQ(parts.directory, c.directory) << c.path;
        EXPECT_EQ(parts.name, c.name) << c.path;
        EXPECT_EQ(parts.extension, c.extension) << c.path;
    }
}

TEST(SplitPath, NeverCutsAUtf8CharacterInTwo) {
    const SplitCase cases[] = {
        {"日本語の画面.256", "", "日本", ".256"},     // the cut falls in the third character
        {"Sélection.256", "", "Sélecti", ".256"},  // eight bytes, seven characters
        {"Жар.256", "", "Жар", ".256"},
        {"abcdefg€.256", "", "abcdefg", ".256"},     // a 3-byte character from byte 7
        {"abcdef€.256", "", "abcdef", ".256"},       // from byte 6
        {"abcde€.256", "", "abcde€", ".256"},        // bytes 5 to 7: it fits
        {"abcde𝄞.256", "", "abcde", ".256"},         // a 4-byte character from byte 5
        {"PIC.ééé", "", "PIC", ".é"},
        {"VERYLONGNAME.256", "", "VERYLONG", ".256"},
        // Not UTF-8 (Latin-1, a lone continuation byte, a truncated or an
        // overlong sequence): cut at the limit, as bytes.
        {"S\xE9lection.256", "", "S\xE9lectio", ".256"},
        {"abcdefg\x80\x80.x", "", "abcdefg\x80", ".x"},
        {"abcdefg\xE2\x82.x", "", "abcdefg\xE2", ".x"},
        {"abcdefg\xE0\x82\xAC.x", "", "abcdefg\xE0", ".x"},
        // A stray continuation byte right after a whole character belongs
        // to none: the character stays whole, the byte is cut off.
        {"abcdef\xC3\xA9\x80\x80.x", "", "abcdef\xC3\xA9", ".x"},
        // U+D800 encoded as if it were a character is none: cut as bytes.
        {"abcdefg\xED\xA0\x80.x", "", "abcdefg\xED", ".x"},
    };
    for (const SplitCase& c : cases) {
        const PathParts parts = SplitPath(c.path);
        EXPECT_EQ(parts.name, c.name) << c.path;
        EXPECT_EQ(parts.extension, c.extension) << c.path;
    }
}

TEST(SplitPath, NeverCutsTheDirectory) {
    const std::string directory = std::string(300, 'd') + "/";
    const std::string path = directory + "screen.256";
    EXPECT_EQ(SplitPath(path).directory, directory);
}

}  // namespace
}  // namespace pix
