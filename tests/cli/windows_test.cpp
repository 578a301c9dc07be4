// What is particular to the Windows programs, run under Wine: drive letters
// and backslashes, names that differ only in case, paths longer than
// MAX_PATH, a closed pipe, and outputs identical to those of the programs of
// this host. (Names in other scripts are in the tables of the programs' own
// tests, which run here too.)
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include <sys/xattr.h>

#include "cli.h"
#include "images.h"
#include "pictures.h"

namespace pix::test {
namespace {

namespace fs = std::filesystem;

// The host's path of what Wine programs see as C:. With WINEPREFIX set to /tmp/w it is
// /tmp/w/drive_c. The null check is needed because a path can't be built from a null pointer;
// unset, the result is the relative path drive_c, which depends on the test's working directory.
fs::path DriveC() {
    const char* prefix = std::getenv("WINEPREFIX");
    return fs::path(prefix == nullptr ? "" : prefix) / "drive_c";
}

// GoogleTest builds a new fixture for each test, so no test sees files another left in dir. Run
// starts the program with dir as its working directory, which is why the tests can pass bare names
// such as title.256. Tests that need other options or another directory call RunProgram
// themselves.
class Windows : public ::testing::Test {
protected:
    RunResult Run(const std::string& program, const std::string& input) {
        RunOptions options;
        options.directory = dir.path();
        return RunProgram(program, {input}, options);
    }
    TempDir dir;
};

TEST_F(Windows, KeepsTheDriveAndDirectoryOfTheInput) {
    // The files are laid down through the host's path and named to the programs by their C: path,
    // so both must lead to the same directory.
    const fs::path swos = DriveC() / "GAMES" / "SWOS";
    fs::create_directories(swos);
    const Bytes screen = MakeScreenFile(60, 63);
    WriteFile(swos / "TITLE.BMP", ExpectedBitmap(screen));
    WriteFile(swos / "INTRO.256", screen);

    RunResult run = Run(PIXMAKE_PROGRAM, "C:\\GAMES\\SWOS\\TITLE.BMP");
    // The line printed has the bare names, without drive or directory; that the output really went
    // beside the input shows in the read from swos below.
    EXPECT_EQ(run.output, "TITLE.BMP -> TITLE.256\r\n");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(ReadFile(swos / "TITLE.256"), screen);

    run = Run(PIXDUMP_PROGRAM, "C:\\GAMES\\SWOS\\INTRO.256");
    EXPECT_EQ(run.output, "INTRO.256 -> INTRO.bmp\r\n");
    EXPECT_EQ(ReadFile(swos / "INTRO.bmp"), ExpectedBitmap(screen));
    // This folder lies in the Wine prefix and not in dir, so it has to be removed by hand. The
    // checks above are EXPECTs, which don't leave the test, so a failed one still gets here.
    fs::remove_all(DriveC() / "GAMES");
}

TEST_F(Windows, NamesThatDifferOnlyInCaseAreOneFile) {
    const Bytes screen = MakeScreenFile(61);
    // The input is a screen under a bitmap's extension. The output's name would be title.bmp,
    // which to a Windows program is the input itself, so writing it would destroy the input.
    WriteFile(dir / "title.BMP", screen);
    const RunResult run = Run(PIXDUMP_PROGRAM, "title.BMP");
    EXPECT_EQ(run.output, "Error: Could not write file\r\n");
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(ReadFile(dir / "title.BMP"), screen);
    // The host's disk may tell the two names apart, so a title.bmp made beside the input would
    // show here as a second entry.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"title.BMP"});
}

TEST_F(Windows, ConvertsExactlyAsTheProgramsOfThisHost) {
    const Bytes screen = MakeScreenFile(62);
    fs::create_directories(dir / "windows");
    fs::create_directories(dir / "here");
    WriteFile(dir / "windows" / "title.256", screen);
    WriteFile(dir / "here" / "title.256", screen);
    // ASSERT rather than EXPECT, since the second half of the test converts the bitmaps that these
    // two runs make.
    ASSERT_EQ(Run(PIXDUMP_PROGRAM, "windows\\title.256").exitStatus, 0);
    RunOptions native;
    native.directory = dir / "here";
    ASSERT_EQ(RunProgramHere(NATIVE_PIXDUMP_PROGRAM, {"title.256"}, native).exitStatus, 0);
    EXPECT_EQ(ReadFile(dir / "windows" / "title.bmp"), ReadFile(dir / "here" / "title.bmp"));

    // Moves the original screens away, so that the title.256 files compared at the end can come
    // from nothing but pixmake. Left in place, they would be equal even if neither program wrote
    // anything.
    fs::rename(dir / "windows" / "title.256", dir / "windows" / "first.256");
    fs::rename(dir / "here" / "title.256", dir / "here" / "first.256");
    ASSERT_EQ(Run(PIXMAKE_PROGRAM, "windows/title.bmp").exitStatus, 0);
    ASSERT_EQ(RunProgramHere(NATIVE_PIXMAKE_PROGRAM, {"title.bmp"}, native).exitStatus, 0);
    EXPECT_EQ(ReadFile(dir / "windows" / "title.256"), ReadFile(dir / "here" / "title.256"));
}

// pixfit makes the same screen here as on this host, byte for byte, with
// the same decoders: from every lossless kind, with any fit and dithering,
// and from every JPEG.
TEST_F(Windows, PixfitMakesTheSameScreensAsOnThisHost) {
    RunOptions here;
    here.directory = dir.path();
    // A failed ASSERT returns from this lambda and not from the test, which goes on with the next
    // picture. It also needs the lambda to return nothing, which is why screens, which returns a
    // pair, uses EXPECT.
    const auto make = [&](const std::string& program, const std::vector<std::string>& arguments) {
        ASSERT_EQ(RunProgramHere(program, arguments, here).exitStatus, 0) << arguments.back();
    };
    // Runs both builds of pixfit on one picture with the same options and returns the two screens,
    // the Windows one first. The output names are the same for each call, so a call overwrites the
    // last one's files; a run that fails may leave an older screen to be read, and then the exit
    // status is what tells.
    const auto screens = [&](const std::vector<std::string>& options, const std::string& picture) {
        std::vector<std::string> windows = options, native = options;
        windows.insert(windows.end(), {"-o", "windows.256", picture});
        native.insert(native.end(), {"-o", "native.256", picture});
        EXPECT_EQ(RunProgram(PIXFIT_PROGRAM, windows, here).exitStatus, 0);
        EXPECT_EQ(RunProgramHere(NATIVE_PIXFIT_PROGRAM, native, here).exitStatus, 0);
        return std::pair{ReadFile(dir / "windows.256"), ReadFile(dir / "native.256")};
    };
    // The fixed seed makes the random plasma the same picture on each run. All the pictures below
    // derive from this photo.ppm.
    make(CONVERT_PROGRAM, {"-seed", "5", "-size", "700x300", "plasma:red-blue", "-depth", "8", "PPM:photo.ppm"});
    // Each entry holds arguments for the converter, and its last must be a format, a colon and a
    // file name, as the loop below takes the name from there. The two -fx expressions make alpha a
    // ramp: i/w rises from left to right, 0.5 at column 350 of 700, and j/h from top to bottom,
    // 0.5 at row 150 of 300.
    const std::vector<std::string> lossless[] = {
        {"PNG8:p8.png"}, {"PNG24:p24.png"}, {"-alpha", "on", "-channel", "A", "-fx", "i/w", "PNG32:p32.png"},
        {"PNG48:p48.png"}, {"-alpha", "on", "-channel", "A", "-fx", "j/h", "PNG64:p64.png"},
        {"-colorspace", "Gray", "-depth", "2", "PNG:grey2.png"}, {"-colorspace", "Gray", "-depth", "16", "PNG:grey16.png"},
        {"-interlace", "PNG", "PNG24:interlaced.png"}, {"-fuzz", "20%", "-transparent", "red", "PNG8:holes.png"},
        {"GIF:photo.gif"}, {"-interlace", "GIF", "GIF:interlaced.gif"}, {"-fuzz", "20%", "-transparent", "red", "GIF:holes.gif"},
        {"-colors", "2", "BMP3:b1.bmp"}, {"-colors", "16", "BMP3:b4.bmp"}, {"-compress", "RLE", "-colors", "256", "BMP3:r8.bmp"},
        {"-define", "bmp:subtype=RGB565", "BMP:b16.bmp"}, {"BMP3:b24.bmp"}, {"-alpha", "on", "BMP:b32.bmp"}, {"BMP2:os2.bmp"},
    };
    for (const std::vector<std::string>& kind : lossless) {
        // What follows the colon is the file's name: in PNG8:p8.png the colon is at 4, and the
        // text from 5 on is p8.png.
        const std::string picture = kind.back().substr(kind.back().find(':') + 1);
        SCOPED_TRACE(picture);
        std::vector<std::string> arguments = {"photo.ppm"};
        arguments.insert(arguments.end(), kind.begin(), kind.end());
        make(CONVERT_PROGRAM, arguments);
        const auto [windows, native] = screens({}, picture);
        EXPECT_EQ(windows, native);
    }
    // Needs the photo.gif that the loop above made, so it can't move before it.
    WriteFile(dir / "local.gif", WithLocalColourTable(ReadFile(dir / "photo.gif")));
    EXPECT_EQ(screens({}, "local.gif").first, screens({}, "local.gif").second);
    // The first element spells out its type because the list's element type is deduced from it;
    // the second is bare braces, from which nothing can be deduced.
    for (const std::vector<std::string> options : {std::vector<std::string>{"--fit=contain", "--dither=floyd-steinberg"},
                                                   {"--fit=stretch"}}) {
        SCOPED_TRACE(options.front());
        const auto [windows, native] = screens(options, "p24.png");
        EXPECT_EQ(windows, native);
    }

    make(CONVERT_PROGRAM, {"photo.ppm", "-quality", "90", "JPEG:photo.jpg"});
    make(CONVERT_PROGRAM, {"photo.ppm", "-quality", "90", "-sampling-factor", "1x1", "JPEG:full.jpg"});
    make(CONVERT_PROGRAM, {"photo.ppm", "-interlace", "JPEG", "-quality", "80", "JPEG:progressive.jpg"});
    make(CONVERT_PROGRAM, {"photo.ppm", "-colorspace", "CMYK", "-quality", "90", "JPEG:cmyk.jpg"});
    make(CONVERT_PROGRAM, {"photo.ppm", "-colorspace", "Gray", "-quality", "90", "JPEG:grey.jpg"});
    // Here the picture read comes last and the file made follows -outfile, so a failure in make is
    // reported with photo.ppm, not arithmetic.jpg.
    make(CJPEG_PROGRAM, {"-arithmetic", "-restart", "1", "-outfile", "arithmetic.jpg", "photo.ppm"});
    // Stored a quarter turn anticlockwise, 300x700 instead of 700x300. Exif's orientation 6, added
    // next, asks for a quarter turn clockwise when shown, which brings the picture upright again.
    make(CONVERT_PROGRAM, {"photo.ppm", "-rotate", "-90", "-quality", "90", "JPEG:stored.jpg"});
    WriteFile(dir / "tagged.jpg", WithSegment(ReadFile(dir / "stored.jpg"), ExifSegment(true, 6)));
    for (const std::string picture : {"photo.jpg", "full.jpg", "progressive.jpg", "cmyk.jpg", "grey.jpg", "arithmetic.jpg",
                                      "tagged.jpg"}) {
        SCOPED_TRACE(picture);
        const auto [windows, native] = screens({}, picture);
        EXPECT_EQ(windows, native);
    }
    // The turned one turned back: upright on both hosts, and both as the
    // same picture never turned.
    EXPECT_GE(ShownPsnrOfScreens(screens({}, "tagged.jpg").first, screens({}, "photo.jpg").second), 30);
    // Without -o the output takes the input's name with the extension .256.
    EXPECT_EQ(Run(PIXFIT_PROGRAM, "p24.png").output, "p24.png -> p24.256\r\n");
}

TEST_F(Windows, PathsLongerThanMaxPathWork) {
    // Relative, and more than 300 characters before the file name.
    std::string windowsFolder, unixFolder;
    // Each turn adds 20 characters to both strings, so the loop ends after 15 folders at 300, past
    // MAX_PATH's 260 even before the directory in front is counted. Both strings end in a
    // separator, and the file name is simply appended to them below.
    while (windowsFolder.size() < 300) {
        windowsFolder += "a folder of screens\\";
        unixFolder += "a folder of screens/";
    }
    const fs::path folder = dir / unixFolder;
    fs::create_directories(folder);
    const Bytes screen = MakeScreenFile(63, 63);
    WriteFile(folder / "Жар.256", screen);

    RunResult run = Run(PIXDUMP_PROGRAM, windowsFolder + "Жар.256");
    EXPECT_EQ(run.output, "Жар.256 -> Жар.bmp\r\n");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(ReadFile(folder / "Жар.bmp"), ExpectedBitmap(screen));

    // With the original gone, the screen read back below has to be the one pixmake made.
    fs::remove(folder / "Жар.256");
    run = Run(PIXMAKE_PROGRAM, windowsFolder + "Жар.bmp");
    EXPECT_EQ(run.output, "Жар.bmp -> Жар.256\r\n");
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(ReadFile(folder / "Жар.256"), screen);

    // A \\?\ path given as it is (Wine's drive Z: is the root).
    fs::remove(folder / "Жар.bmp");
    std::string given = "\\\\?\\Z:" + folder.string() + "Жар.256";
    for (char& c : given) if (c == '/') c = '\\';
    run = Run(PIXDUMP_PROGRAM, given);
    EXPECT_EQ(run.output, "Жар.256 -> Жар.bmp\r\n");
    EXPECT_EQ(ReadFile(folder / "Жар.bmp"), ExpectedBitmap(screen));
}

// Wine keeps a file's DOS attributes in this extended attribute.
std::string DosAttributes(const fs::path& file) {
    // The value is taken by the length getxattr returns, so it needs no terminator. A missing
    // attribute, or a value longer than the 31 bytes offered, gives -1 and so an empty string,
    // which equals none of the values the test sets.
    char value[32] = {};
    const ssize_t size = getxattr(file.c_str(), "user.DOSATTRIB", value, sizeof value - 1);
    return size < 0 ? "" : std::string(value, static_cast<std::size_t>(size));
}

TEST_F(Windows, AHiddenOrSystemOutputIsReplacedAndKeepsItsAttributes) {
    const Bytes screen = MakeScreenFile(65, 63);
    WriteFile(dir / "title.bmp", ExpectedBitmap(screen));
    for (const std::string attributes : {"0x2", "0x4", "0x6"}) {  // hidden, system, both
        SCOPED_TRACE(attributes);
        // Written anew on each turn: the turn before left the right screen here, and the check of
        // the contents would pass without a conversion.
        WriteFile(dir / "title.256", {7, 7, 7});
        // The flags of 0 let the attribute be created or replaced, whichever the file needs.
        if (setxattr((dir / "title.256").c_str(), "user.DOSATTRIB", attributes.data(), attributes.size(), 0) != 0)
            GTEST_SKIP() << "this file system keeps no extended attributes";
        const RunResult run = Run(PIXMAKE_PROGRAM, "title.bmp");
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(ReadFile(dir / "title.256"), screen);
        EXPECT_EQ(DosAttributes(dir / "title.256"), attributes);
    }
}

TEST_F(Windows, AHardLinkedOutputIsWrittenInPlaceAndKeepsItsLink) {
    const Bytes screen = MakeScreenFile(70, 63);
    WriteFile(dir / "title.bmp", ExpectedBitmap(screen));
    // Both names lead to this one file. Were the output replaced by a new file, other.256 would
    // keep these 70000 old bytes; were it written in place but not cut to its new length, old
    // bytes past the end would spoil the comparison.
    WriteFile(dir / "title.256", Bytes(70000, 7));
    fs::create_hard_link(dir / "title.256", dir / "other.256");
    EXPECT_EQ(Run(PIXMAKE_PROGRAM, "title.bmp").output, "title.bmp -> title.256\r\n");
    EXPECT_EQ(ReadFile(dir / "other.256"), screen);
    EXPECT_TRUE(fs::equivalent(dir / "title.256", dir / "other.256"));
}

// A device's name opens the device in every directory, whatever follows
// it: such a path is refused before anything is read or written, though a
// file of that name lies there on this host's disk.
TEST_F(Windows, ADeviceNameIsNoFile) {
    const Bytes screen = MakeScreenFile(66);
    // A device name counts in any case, and with more than one extension or a space before the
    // dot. The escaped bytes are the superscript digits 1, 2 and 3 in UTF-8, which Windows accepts
    // as port numbers.
    for (const std::string name : {"NUL.256", "CON.256", "AUX.256", "con.txt.256", "Nul .256", "prn..256",
                                   "COM1.256", "lpt9.256", "COM0.256", "LPT0.256", "CONIN$.256", "com\xc2\xb9.256",
                                   "com\xc2\xb2.256", "lpt\xc2\xb3.256"}) {
        SCOPED_TRACE(name);
        // A directory for each name, so that the list of entries below must be that one file;
        // hence RunProgram with its own options, as Run would start in dir.
        TempDir here;
        WriteFile(here / name, screen);
        RunOptions options;
        options.directory = here.path();
        const RunResult run = RunProgram(PIXDUMP_PROGRAM, {name}, options);
        EXPECT_EQ(run.output, "Error: File not found\r\n");
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(here.Entries(), std::vector<std::string>{name});
    }
    // The same refusal for pixmake, with a valid bitmap, so that the name is the one thing to
    // object to.
    WriteFile(dir / "com1.bmp", ExpectedBitmap(screen));
    EXPECT_EQ(Run(PIXMAKE_PROGRAM, "com1.bmp").output, "Error: File not found\r\n");
    // A name that merely begins like one is a file.
    WriteFile(dir / "CONSOLE.256", screen);
    EXPECT_EQ(Run(PIXDUMP_PROGRAM, "CONSOLE.256").output, "CONSOLE.256 -> CONSOLE.bmp\r\n");
}

TEST_F(Windows, AFullDiskLeavesTheOldOutputWhole) {
    // Room for the input, the old output and the filler, but not for a second bitmap beside them.
    // As a local, the mount goes out of scope before the fixture's dir, in which it lies.
    Tmpfs small(dir / "small", "size=192k");
    if (!small.mounted()) GTEST_SKIP() << "needs root, to mount a small file system";
    const Bytes screen = MakeScreenFile(67);
    const Bytes oldOutput = ExpectedBitmap(MakeScreenFile(68));
    WriteFile(dir / "small/title.256", screen);
    WriteFile(dir / "small/title.bmp", oldOutput);
    WriteFile(dir / "small/filler", Bytes(40000, 9));
    const RunResult run = Run(PIXDUMP_PROGRAM, "small\\title.256");
    EXPECT_EQ(run.exitStatus, 28);
    EXPECT_EQ(ReadFile(dir / "small/title.bmp"), oldOutput);
    // A partly written new file left behind would show here as a further entry.
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"small", "small/filler", "small/title.256", "small/title.bmp"}));
}

// The path of this host's file as Windows programs under Wine name it.
std::string OnDriveZ(const fs::path& path) {
    std::string name = "Z:" + path.string();
    for (char& c : name) if (c == '/') c = '\\';
    return name;
}

// A named pipe whose writer closes ends like a file: the input is read to
// its end and judged by its bytes. The output would lie beside it, among
// the pipes, where no file can be made.
TEST_F(Windows, ANamedPipeInputEndsWhenItsWriterCloses) {
    const Bytes screen = MakeScreenFile(69, 63);
    const Bytes bitmap = ExpectedBitmap(screen);
    Bytes large = bitmap;
    // Lengthens the valid bitmap to 66001 bytes, filling with zeros, so that its start is still
    // that of a good file and its size is what is refused.
    large.resize(66001);
    WriteFile(dir / "title.256", screen);
    WriteFile(dir / "title.bmp", bitmap);
    WriteFile(dir / "large.bmp", large);
    struct Case {
        const char* program;
        const char* file;
        std::string line;
    };
    // The first two inputs are good, so an error about writing shows that they were read to the
    // end and accepted. The third fails earlier, on its size, before any output is tried.
    const Case cases[] = {
        {PIXDUMP_PROGRAM, "title.256", "Error: Could not write file"},
        {PIXMAKE_PROGRAM, "title.bmp", "Error: Could not write file"},
        {PIXMAKE_PROGRAM, "large.bmp", "Error: Invalid bitmap size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        RunOptions options;
        options.directory = dir.path();
        const RunResult run = RunProgram(PIPE_FEEDER_PROGRAM, {"pixtest", c.file, OnDriveZ(c.program)}, options);
        EXPECT_EQ(run.output, c.line + "\r\n");
        EXPECT_EQ(run.exitStatus, 1);
    }
    // No file was made in the working directory in place of the one that couldn't be made among
    // the pipes.
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"large.bmp", "title.256", "title.bmp"}));
}

// A named pipe is no file to replace: pixfit's screen goes through it as
// it is written, the same bytes as this host's pixfit makes.
TEST_F(Windows, ANamedPipeOutputIsWrittenInPlace) {
    WriteFile(dir / "picture.bmp", ExpectedBitmap(MakeScreenFile(71, 63)));
    RunOptions options;
    options.directory = dir.path();
    const RunResult run =
        RunProgram(PIPE_FEEDER_PROGRAM, {"-o", "pixscreen", "through.256", OnDriveZ(PIXFIT_PROGRAM), "picture.bmp"}, options);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.output, "picture.bmp -> pixscreen\r\n");
    ASSERT_EQ(RunProgramHere(NATIVE_PIXFIT_PROGRAM, {"-o", "here.256", "picture.bmp"}, options).exitStatus, 0);
    EXPECT_EQ(ReadFile(dir / "through.256"), ReadFile(dir / "here.256"));
}

TEST_F(Windows, AClosedPipeIsABrokenPipe) {
    WriteFile(dir / "title.256", MakeScreenFile(64, 63));
    RunOptions options;
    options.directory = dir.path();
    options.output = StandardOutput::ClosedPipe;
    // The test writes no title.bmp itself: the second run can find only one that this run left, so
    // the two stay in this order.
    EXPECT_EQ(RunProgram(PIXDUMP_PROGRAM, {"title.256"}, options).exitStatus, 32);
    EXPECT_EQ(RunProgram(PIXMAKE_PROGRAM, {"title.bmp"}, options).exitStatus, 32);
}

}  // namespace
}  // namespace pix::test
