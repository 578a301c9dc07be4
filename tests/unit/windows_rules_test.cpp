// The Windows host's rules that need no system call, checked on this host.
#include "host_windows_rules.h"

#include <string_view>

#include <gtest/gtest.h>

namespace pix::host {
namespace {

TEST(WindowsRules, DeviceNamesInAnyCaseWithAnyExtensionTrailingSpacesOrDots) {
    for (const std::string_view path :
         {"NUL", "nul", "NUL.256", "Nul .256", "NUL   .bmp", "NUL ", "con.txt.256", "prn..256", "AUX.", "COM1.256",
          "lpt9.bmp", "COM0", "LPT0.256", "CONIN$.256", "conout$", "com\xc2\xb9.256", "LPT\xc2\xb3", "C:\\GAMES\\NUL.256",
          "dir/con.bmp", "A:aux"}) {
        EXPECT_TRUE(NamesADevice(path)) << path;
    }
}

TEST(WindowsRules, NamesThatOnlyLookLikeDevicesAreFiles) {
    for (const std::string_view path :
         {"", "NU", "NULL", "CONSOLE.256", " NUL", "COM", "COM10", "LPTX", "COMA.256", "com\xc2\xb4.256", "CONIN",
          "NUL\\title.256", "con-1.bmp", "xnul"}) {
        EXPECT_FALSE(NamesADevice(path)) << path;
    }
}

TEST(WindowsRules, WildcardsAreTheStarAndTheQuestionMark) {
    EXPECT_TRUE(HoldsWildcard("*.png"));
    EXPECT_TRUE(HoldsWildcard("title?.bmp"));
    EXPECT_TRUE(HoldsWildcard("C:\\pics\\*"));
    EXPECT_FALSE(HoldsWildcard("title.png"));
    EXPECT_FALSE(HoldsWildcard("[a].png"));
    EXPECT_FALSE(HoldsWildcard(""));
}

TEST(WindowsRules, OnlyARunInAConsoleOfItsOwnKeepsItsWindowOpen) {
    struct Case {
        ConsoleFacts console;
        bool keeps;
    };
    const Case cases[] = {
        {{1, true, true}, true},    // Explorer's window for a dropped file
        {{2, true, true}, false},   // cmd or PowerShell shares it
        {{3, true, true}, false},   // started by another program in that console
        {{0, true, true}, false},   // no console at all
        {{1, false, true}, false},  // standard input redirected
        {{1, true, false}, false},  // standard output redirected
        {{1, false, false}, false},
        {{1, true, true, true}, false},  // under Wine, in the terminal of a Unix shell
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.console.processes << c.console.inputIsConsole << c.console.outputIsConsole
                                        << c.console.underWine);
        EXPECT_EQ(KeepsWindowOpen(c.console), c.keeps);
    }
}

TEST(WindowsRules, TheWaitsForAHandleGrowAndEndWithinTwoSeconds) {
    unsigned total = 0, last = 0;
    for (const unsigned wait : kWaitsForAHandle) {
        EXPECT_GT(wait, last);
        last = wait;
        total += wait;
    }
    EXPECT_GE(total, 1000u);
    EXPECT_LE(total, 2000u);
}

}  // namespace
}  // namespace pix::host
