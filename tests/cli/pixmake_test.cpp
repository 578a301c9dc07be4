// pixmake run as a user runs it: what it makes of a bitmap, what it
// refuses, streams and devices, and the requests it moves the files in.
// What all three programs share is in frame_test.cpp and
// fault_matrix_test.cpp.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli.h"
#include "images.h"
#include "trace.h"

namespace pix::test {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

const std::string kProgram = PIXMAKE_PROGRAM;

class Pixmake : public ::testing::Test {
protected:
    // Puts the fixture's directory into its own copy of the options, so a directory set by the
    // caller is overwritten. Tests that need another directory, or another way of starting the
    // program, skip this helper and set options.directory themselves.
    RunResult Make(const Strings& args, RunOptions options = {}) {
        options.directory = dir.path();
        return RunProgram(kProgram, args, options);
    }
    // GoogleTest builds a new fixture object for each test, so no test sees files left by another.
    TempDir dir;
    Bytes screen = MakeScreenFile(30, 63);
    // Computed from screen, so it must stay declared after it: members are initialised in
    // declaration order. The pair gives both ends of a conversion, with bitmap as the input and
    // screen as the bytes that must come out.
    Bytes bitmap = ExpectedBitmap(screen);
};

TEST_F(Pixmake, ConvertsABitmapByteForByte) {
    WriteFile(dir / "title.bmp", bitmap);
    const RunResult run = Make({"title.bmp"});
    EXPECT_EQ(run.output, Line("title.bmp -> title.256"));
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(ReadFile(dir / "title.256"), screen);
    EXPECT_EQ(ReadFile(dir / "title.bmp"), bitmap);
}

// One way to spoil a good bitmap, and the line the program must then print. The field at offset is
// overwritten with value; the rest of the file stays good, so the message can be traced to that
// field.
struct RejectionCase {
    const char* what;
    std::size_t offset;
    int width;  // of the field changed: 2 or 4 bytes; 0 for a file made too large
    std::uint32_t value;
    std::string message;
};

TEST_F(Pixmake, ARejectedBitmapCreatesAndChangesNothing) {
    const RejectionCase cases[] = {
        {"too large", 0, 0, 0, Line("Error: Invalid bitmap size")},
        {"image size", 34, 4, 1, Line("Error: Invalid bitmap size")},
        {"signature", 0, 2, 0x3412, Line("Error: Not a bitmap file")},
        {"width", 18, 4, 640, Line("Error: Invalid height/width")},
        {"compression", 30, 4, 1, Line("Error: BI_RLE compression not supported")},
        {"bit count", 28, 2, 24, Line("Error: Only 256 color bitmaps supported")},
    };
    // Too short to be a converted screen, so a run that wrote to title.256 before refusing the
    // input would be noticed.
    const Bytes existing = {9, 9, 9};
    for (const RejectionCase& c : cases) {
        Bytes file = bitmap;
        // 66001 bytes is the good 65078-byte bitmap with 923 zeros behind it. Its header is still
        // right, so only the size can be the reason for the refusal.
        if (c.width == 0) file.resize(66001);
        else PutField(file, c.offset, c.width, c.value);
        // Both files are written anew for each case, since the case before left its own spoiled
        // bitmap and removed title.256.
        WriteFile(dir / "title.bmp", file);
        WriteFile(dir / "title.256", existing);
        const RunResult run = Make({"title.bmp"});
        EXPECT_EQ(run.output, c.message) << c.what;
        EXPECT_EQ(run.exitStatus, 1) << c.what;
        EXPECT_EQ(ReadFile(dir / "title.256"), existing) << c.what;
        EXPECT_EQ(ReadFile(dir / "title.bmp"), file) << c.what;

        // The first run showed that an old output survives. This one, with no old output, shows
        // that a refused input doesn't create one either.
        fs::remove(dir / "title.256");
        EXPECT_EQ(Make({"title.bmp"}).exitStatus, 1) << c.what;
        EXPECT_EQ(dir.Entries(), Strings{"title.bmp"}) << c.what;
    }
}

// The output name would be title.256 again, yet the error is about the content: the signature is
// judged before the clash of names, which RefusesToWriteOverItsOwnInput covers with a good bitmap.
TEST_F(Pixmake, AScreenFileIsNotABitmap) {
    WriteFile(dir / "title.256", screen);
    const RunResult run = Make({"title.256"});
    EXPECT_EQ(run.output, Line("Error: Not a bitmap file"));
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(ReadFile(dir / "title.256"), screen);
}

TEST_F(Pixmake, WhatTheBitmapDoesNotSupplyIsZero) {
    // 16 colour entries, the pixels right behind them.
    Bytes file = bitmap;
    // The 54 header bytes and 16 entries of 4 bytes end at 118; a full table of 256 ends at 1078.
    // Erasing between them drops 240 entries and moves the pixels up to 118.
    file.erase(file.begin() + 118, file.begin() + 1078);
    // The header has to agree with the shortened file: the pixel offset is stored at 10 and the
    // number of colours used at 46.
    Put32(file, 10, 118);
    Put32(file, 46, 16);
    WriteFile(dir / "short.bmp", file);
    // Memory that isn't cleared holds garbage, not a fresh heap's zeros.
    RunOptions options;
    options.environment = {"MALLOC_PERTURB_=165"};
    ASSERT_EQ(Make({"short.bmp"}, options).exitStatus, 0);

    // The 64000 pixels and 16 colours of 3 bytes are kept. The other 240 colours, 720 bytes, must
    // be zero, which brings the file to its full 64768 bytes.
    Bytes expected(screen.begin(), screen.begin() + 64000 + 48);
    expected.resize(64768, 0);
    EXPECT_EQ(ReadFile(dir / "short.256"), expected);
}

// A bitmap whose bytes end before its pixel area does, as a file and as a
// stream (whose held bytes are garbage past what it delivered), is refused
// and writes nothing.
TEST_F(Pixmake, RefusesABitmapCutShort) {
    SKIP_UNDER_WINE();
    // Header and colours are complete, but only 32000 of the 64000 pixel bytes follow.
    const Bytes cut(bitmap.begin(), bitmap.begin() + 1078 + 32000);
    Bytes pastTheEnd = bitmap;
    // Here the file has its full 65078 bytes, but pixels said to start at 65000 leave just 78 of
    // them.
    Put32(pastTheEnd, 10, 65000);
    for (const bool stream : {false, true}) {
        // The cast gives both pointers one type; without it the list would mix const Bytes* and
        // Bytes*, and the loop wouldn't compile.
        for (const Bytes* file : {&cut, static_cast<const Bytes*>(&pastTheEnd)}) {
            SCOPED_TRACE(stream ? "a stream" : "a file");
            // A new directory for each pass, because cut.bmp is a plain file in one and a fifo in
            // another.
            TempDir here;
            RunOptions options;
            options.directory = here.path();
            options.environment = {"MALLOC_PERTURB_=165"};
            if (stream) {
                options.standardInput = *file;
                options.inputFifo = "cut.bmp";
            } else {
                WriteFile(here / "cut.bmp", *file);
            }
            const RunResult run = RunProgram(kProgram, {"cut.bmp"}, options);
            EXPECT_EQ(run.output, Line("Error: Invalid bitmap size"));
            EXPECT_EQ(run.exitStatus, 1);
            EXPECT_EQ(here.Entries(), Strings{"cut.bmp"});
        }
    }
}

// The same bytes give the same outcome whether they come from a file or
// through a pipe, whose size only its bytes tell.
TEST_F(Pixmake, AStreamIsJudgedByItsBytesLikeAFile) {
    SKIP_UNDER_WINE();
    Bytes tooLarge = bitmap;
    tooLarge.resize(265078, 0x11);  // as large as a 24-bit bitmap of the screen
    Bytes largest = bitmap;
    // 66000 and the 66001 further down lie on either side of the size limit.
    largest.resize(66000, 0x22);
    Bytes pixelsFurtherOn = bitmap;  // pixels at 2000, not right behind the colours
    // 1078 + 922 = 2000, the offset stored next. The file grows to exactly 66000 bytes.
    pixelsFurtherOn.insert(pixelsFurtherOn.begin() + 1078, 922, 0x33);
    Put32(pixelsFurtherOn, 10, 2000);
    Bytes longHeader = bitmap;  // a 108-byte header: the colours from 122 on
    // The usual info header of 40 bytes grows by 68 to 108, so the colours start at 14 + 108 = 122
    // and the pixels at 122 + 1024 = 1146.
    longHeader.insert(longHeader.begin() + 54, 68, 0x44);
    Put32(longHeader, 14, 108);
    Put32(longHeader, 10, 1146);
    const std::pair<const char*, Bytes> cases[] = {
        {"265078 bytes", tooLarge}, {"66000 bytes", largest}, {"66001 bytes", Bytes(66001, 0)},
        {"pixels at 2000", pixelsFurtherOn}, {"a 108-byte header", longHeader}, {"54 bytes", Bytes(54, 'B')},
    };
    for (const auto& [what, bytes] : cases) {
        TempDir fileDir, streamDir;
        WriteFile(fileDir / "in.bmp", bytes);
        // The link gives standard input a name in streamDir, so the output name is made from
        // in.bmp there just as it is for the plain file.
        fs::create_symlink("/dev/stdin", streamDir / "in.bmp");
        RunOptions asFile, asStream;
        asFile.directory = fileDir.path();
        asStream.directory = streamDir.path();
        asStream.standardInput = bytes;
        const RunResult fromFile = RunProgram(kProgram, {"in.bmp"}, asFile);
        const RunResult fromStream = RunProgram(kProgram, {"in.bmp"}, asStream);
        EXPECT_EQ(fromStream.output, fromFile.output) << what;
        EXPECT_EQ(fromStream.exitStatus, fromFile.exitStatus) << what;
        // Some of the cases are refused, so the outputs are compared only where one exists. What
        // the outcome should be isn't stated here, only that both ways agree.
        EXPECT_EQ(fs::exists(streamDir / "in.256"), fs::exists(fileDir / "in.256")) << what;
        if (fs::exists(fileDir / "in.256")) {
            EXPECT_EQ(ReadFile(streamDir / "in.256"), ReadFile(fileDir / "in.256")) << what;
        }
    }
}

TEST_F(Pixmake, ADeviceIsJudgedByTheBytesItDelivers) {
    SKIP_UNDER_WINE();
    // /dev/zero never reaches an end, so the run finishes only if reading stops at a bound. Zeros
    // carry no bitmap signature either, so the message also shows that size is judged first.
    fs::create_symlink("/dev/zero", dir / "zero.bmp");
    const RunResult run = Make({"zero.bmp"});
    EXPECT_EQ(run.output, Line("Error: Invalid bitmap size"));
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_FALSE(fs::exists(dir / "zero.256"));
}

TEST_F(Pixmake, MovesEachPieceOfAFileInOneRequest) {
    SKIP_UNDER_WINE();
    WriteFile(dir / "title.bmp", bitmap);
    RunOptions options;
    options.directory = dir.path();
    EXPECT_EQ(FileRequests(kProgram, {"title.bmp"}, options),
              (Strings{"read title.bmp 54 54", "read title.bmp 1024 1024", "read title.bmp 64000 64000",
                       "write title.256 64000 64000", "write title.256 768 768", "rename title.256",
                       "write stdout 23 23"}));
    // Replacing the output made just now: its data on the disk first.
    EXPECT_EQ(FileRequests(kProgram, {"title.bmp"}, options),
              (Strings{"read title.bmp 54 54", "read title.bmp 1024 1024", "read title.bmp 64000 64000",
                       "write title.256 64000 64000", "write title.256 768 768", "sync title.256",
                       "rename title.256", "write stdout 23 23"}));
}

}  // namespace
}  // namespace pix::test
