// pixfit's command line as GNU users type it: options in every form
// getopt_long takes, anywhere among the pictures; several pictures in one
// run; and - for standard input and output.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli.h"
#include "pixfit_fixture.h"

namespace pix::test {
namespace {

const std::string kBanner = "pixfit: turns a picture into a SWOS .256 screen, in the game's 6-bit colours";

class PixfitCommandLine : public Pixfit {
protected:
    void SetUp() override {
        // Two small pictures of different colours, as PNGs.
        Convert({"-size", "64x40", "gradient:red-blue", "a.png"});
        Convert({"-size", "64x40", "gradient:yellow-green", "b.png"});
        fs::copy_file(dir / "a.png", dir / "-x.png");
    }
};

TEST_F(PixfitCommandLine, ReadsOptionsInEveryFormGetoptLongTakes) {
    const std::string longOption = "--" + std::string(300, 'a');
    struct Case {
        Strings args;
        std::string firstLine;
        int exitStatus;
    };
    const Case cases[] = {
        {{"--version"}, "pixfit " PIX_VERSION, 0},
        {{"-V"}, "pixfit " PIX_VERSION, 0},
        {{"--vers"}, "pixfit " PIX_VERSION, 0},
        {{"--help"}, kBanner, 0},
        {{"-h"}, kBanner, 0},
        {{"--he"}, kBanner, 0},
        {{}, kBanner, 1},
        {{"--fit=contain"}, kBanner, 1},
        {{"--frobnicate", "a.png"}, "Error: Unknown option --frobnicate", 1},
        {{"--frobnicate=3", "a.png"}, "Error: Unknown option --frobnicate", 1},
        {{"-q", "a.png"}, "Error: Unknown option -q", 1},
        {{"a.png", "-x.png"}, "Error: Unknown option -x", 1},
        {{longOption, "a.png"}, "Error: Unknown option --" + std::string(127 - 24, 'a'), 1},
        {{"--fit=sideways", "a.png"}, "Error: --fit takes cover, contain or stretch", 1},
        {{"--dither", "lots", "a.png"}, "Error: --dither takes none or floyd-steinberg", 1},
        {{"a.png", "--palette"}, "Error: Option needs a value: --palette", 1},
        {{"a.png", "--out"}, "Error: Option needs a value: --out", 1},
        {{"a.png", "-o"}, "Error: Option needs a value: -o", 1},
        {{"--help=yes"}, "Error: Option takes no value: --help", 1},
        {{"--version=2"}, "Error: Option takes no value: --version", 1},
        {{"-o", "one.256", "a.png", "b.png"}, "Error: -o names the screen of one picture, and several were given", 1},
        {{"--fi=stretch", "--dith=none", "--pal=a.256", "a.png"}, "a.png -> a.256", 0},
        {{"a.png", "--fit", "contain", "-ob.256"}, "a.png -> b.256", 0},
        {{"--", "-x.png"}, "-x.png -> -x.256", 0},
        {{"--output=mine.256", "--dither=none", "--", "-x.png"}, "-x.png -> mine.256", 0},
    };
    WriteFile(dir / "a.256", Bytes(64768, 9));  // a palette for --pal
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstLine);
        const RunResult run = Fit(c.args);
        EXPECT_EQ(run.output.substr(0, run.output.find('\n')), c.firstLine + (kLineEnd == "\r\n" ? "\r" : ""));
        EXPECT_EQ(run.exitStatus, c.exitStatus);
    }
    EXPECT_TRUE(fs::exists(dir / "-x.256"));
    EXPECT_TRUE(fs::exists(dir / "mine.256"));
    EXPECT_FALSE(fs::exists(dir / "one.256"));
}

// The help fits a terminal of 80 columns, and names every option it takes.
TEST_F(PixfitCommandLine, TheHelpFitsEightyColumns) {
    const RunResult run = Fit({"--help"});
    EXPECT_EQ(run.exitStatus, 0);
    std::size_t lines = 0;
    for (std::size_t start = 0; start < run.output.size(); ++lines) {
        const std::size_t end = run.output.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        std::string line = run.output.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        EXPECT_LT(line.size(), 80u) << line;
        start = end + 1;
    }
    EXPECT_GE(lines, 10u);
    for (const std::string option : {"--output=", "--fit=", "--dither=", "--palette=", "--background=", "-h, --help",
                                     "-V, --version"})
        EXPECT_NE(run.output.find(option), std::string::npos) << option;
}

// A long name cut to the message's room is cut between characters.
TEST_F(PixfitCommandLine, AnOverlongOptionIsCutBetweenCharacters) {
    std::string name = "--";
    for (int i = 0; i < 100; ++i) name += "\xc3\xa9";  // é, two bytes
    const RunResult run = Fit({name, "a.png"});
    EXPECT_EQ(run.exitStatus, 1);
    const std::string prefix = "Error: Unknown option --";
    ASSERT_EQ(run.output.substr(0, prefix.size()), prefix);
    const std::string cut = run.output.substr(prefix.size(), run.output.find_first_of("\r\n") - prefix.size());
    EXPECT_EQ(cut.size(), 102u);  // the line's 127 bytes leave 103 after the dashes, and é takes two
    for (std::size_t i = 0; i < cut.size(); i += 2) EXPECT_EQ(cut.substr(i, 2), "\xc3\xa9");
}

// Each picture to its own screen, each with its line, in the order given;
// a refusal doesn't stop the run, and the status is the first refusal's.
TEST_F(PixfitCommandLine, ConvertsSeveralPicturesEachToItsOwnScreen) {
    const Bytes a = ScreenOf("a.png"), b = ScreenOf("b.png");
    ASSERT_EQ(a.size(), 64768u);
    ASSERT_NE(a, b);
    WriteFile(dir / "text.png", {'h', 'e', 'l', 'l', 'o'});
    const RunResult run = Fit({"a.png", "text.png", "missing.png", "--fit=cover", "b.png"});
    EXPECT_EQ(run.output, Line("a.png -> a.256") + Line("text.png: Error: Not a PNG, JPEG, GIF or BMP picture") +
                              Line("missing.png: Error: File not found") + Line("b.png -> b.256"));
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(ReadFile(dir / "a.256"), a);
    EXPECT_EQ(ReadFile(dir / "b.256"), b);
    EXPECT_FALSE(fs::exists(dir / "text.256"));

    const RunResult good = Fit({"b.png", "a.png"});
    EXPECT_EQ(good.output, Line("b.png -> b.256") + Line("a.png -> a.256"));
    EXPECT_EQ(good.exitStatus, 0);

    // One picture alone is refused with the line pixmake would print.
    EXPECT_EQ(Fit({"text.png"}).output, Line("Error: Not a PNG, JPEG, GIF or BMP picture"));
    EXPECT_EQ(Fit({"--", "missing.png"}).output, Line("Error: File not found"));
}

// A palette file refused ends the run before any picture; among several
// pictures its line names it, as theirs name them.
TEST_F(PixfitCommandLine, APaletteRefusedAmongSeveralPicturesIsNamed) {
    WriteFile(dir / "short.256", Bytes(1000, 1));
    struct Case {
        std::string palette, line;
    };
    for (const Case& c : {Case{"missing.256", "Error: File not found"}, Case{"short.256", "Error: Not a palette file"}}) {
        SCOPED_TRACE(c.palette);
        const RunResult several = Fit({"--palette", c.palette, "a.png", "b.png"});
        EXPECT_EQ(several.output, Line(c.palette + ": " + c.line));
        EXPECT_EQ(several.exitStatus, 1);
        const RunResult one = Fit({"--palette", c.palette, "a.png"});
        EXPECT_EQ(one.output, Line(c.line));
        EXPECT_EQ(one.exitStatus, 1);
        EXPECT_FALSE(fs::exists(dir / "a.256"));
    }
}

// Names cut to 8 bytes collide (a camera's IMG_2024.png and IMG_2024.jpg):
// a later picture whose screen is one the run wrote, by whatever name, is
// refused and the run goes on; a file from before the run is replaced.
TEST_F(PixfitCommandLine, NoScreenOfARunReplacesAnEarlierOne) {
    const Bytes a = ScreenOf("a.png");
    ASSERT_EQ(a.size(), 64768u);
    fs::copy_file(dir / "a.png", dir / "IMG_2024.png");
    Convert({"b.png", "IMG_2024.jpg"});
    fs::create_directory(dir / "sub");
    WriteFile(dir / "IMG_2024.256", Bytes(64768, 7));  // from before the run
    const RunResult run = Fit({"IMG_2024.png", "IMG_2024.jpg", "sub/../IMG_2024.png", "b.png"});
    EXPECT_EQ(run.output, Line("IMG_2024.png -> IMG_2024.256") +
                              Line("IMG_2024.jpg: Error: IMG_2024.256 is already the screen of IMG_2024.png") +
                              Line("sub/../IMG_2024.png: Error: IMG_2024.256 is already the screen of IMG_2024.png") +
                              Line("b.png -> b.256"));
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(ReadFile(dir / "IMG_2024.256"), a);
    EXPECT_TRUE(fs::exists(dir / "b.256"));

    // In a run of its own, the JPEG's screen replaces the PNG's.
    const RunResult later = Fit({"IMG_2024.jpg", "a.png"});
    EXPECT_EQ(later.output, Line("IMG_2024.jpg -> IMG_2024.256") + Line("a.png -> a.256"));
    EXPECT_EQ(later.exitStatus, 0);
    EXPECT_NE(ReadFile(dir / "IMG_2024.256"), a);
}

// - reads standard input and writes standard output; while a screen goes
// there, every line goes to standard error.
TEST_F(PixfitCommandLine, TakesStandardInputAndOutputForADash) {
    const Bytes a = ScreenOf("a.png");
    ASSERT_EQ(a.size(), 64768u);
    const Bytes png = ReadFile(dir / "a.png");
    RunOptions options;
    options.captureErrors = true;
    options.standardInput = png;
    struct Case {
        Strings args;
        std::string errors;
        int exitStatus;
    };
    const Case cases[] = {
        {{"-"}, Line("- -> -"), 0},
        {{"-o", "-", "-"}, Line("- -> -"), 0},
        {{"-o", "-", "a.png"}, Line("a.png -> -"), 0},
        {{"--output=-", "--", "-x.png"}, Line("-x.png -> -"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.errors);
        const RunResult run = Fit(c.args, options);
        EXPECT_EQ(run.errors, c.errors);
        EXPECT_EQ(run.exitStatus, c.exitStatus);
        EXPECT_EQ(Bytes(run.output.begin(), run.output.end()), a);
    }
    // A picture from standard input beside one named: only the first's
    // screen goes to standard output, and no line with it.
    const RunResult both = Fit({"-", "b.png"}, options);
    EXPECT_EQ(both.errors, Line("- -> -") + Line("b.png -> b.256"));
    EXPECT_EQ(Bytes(both.output.begin(), both.output.end()), a);
    EXPECT_TRUE(fs::exists(dir / "b.256"));
    EXPECT_FALSE(fs::exists(dir / "-.256"));

    const RunResult missing = Fit({"-o", "-", "missing.png"}, options);
    EXPECT_EQ(missing.errors, Line("Error: File not found"));
    EXPECT_EQ(missing.output, "");
    EXPECT_EQ(missing.exitStatus, 1);

    // A palette from standard input, once.
    RunOptions palette = options;
    Bytes screen(64768, 0);
    for (std::size_t i = 64000; i < screen.size(); ++i) screen[i] = static_cast<std::uint8_t>(i % 64);
    palette.standardInput = screen;
    const RunResult given = Fit({"--palette=-", "-o", "given.256", "a.png"}, palette);
    EXPECT_EQ(given.output, Line("a.png -> given.256"));
    const Bytes made = ReadFile(dir / "given.256");
    EXPECT_EQ(Bytes(made.begin() + 64000, made.end()), Bytes(screen.begin() + 64000, screen.end()));
}

// A closed pipe on standard output fails the write, and the report of it
// goes to standard error, where the lines are.
TEST_F(PixfitCommandLine, AFailedScreenOnStandardOutputIsReportedOnStandardError) {
    SKIP_UNDER_WINE();
    RunOptions options;
    options.captureErrors = true;
    options.output = StandardOutput::ClosedPipe;
    const RunResult run = Fit({"-o", "-", "a.png"}, options);
    EXPECT_EQ(run.exitStatus, 32);  // EPIPE
    EXPECT_EQ(run.errors, Line("Runtime error 032 at 0003:0007."));
}

}  // namespace
}  // namespace pix::test
