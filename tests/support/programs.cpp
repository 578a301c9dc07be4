/*
 * Describes the three command-line converters for the tests and supplies the output each should
 * give. Each description is built on first use and then kept for the life of the test program. Two
 * of them carry an expected output made by the tests' own helpers; the third leaves it empty, and
 * Converted then runs the program on its good input and keeps what it wrote under the program's
 * name.
 */
#include "programs.h"

#include <map>
#include <stdexcept>
#include <string>

#include "images.h"

namespace pix::test {
namespace {

std::string UsageBlock(const std::string& banner, const std::string& usage, const std::string& closing) {
    return Line(banner) + Line(usage) + Line("") + Line("Part of the pixmake and pixdump screen converters.") +
           Line("") + Line(closing);
}

// What a clean run of `program` makes of its input, as the reference that
// runs under faults are held to.
Bytes ConvertedByARun(const Program& program) {
    TempDir dir;
    WriteFile(dir / ("in" + program.inputExtension), program.input);
    RunOptions options;
    options.directory = dir.path();
    options.captureErrors = true;
    // The program is given only the input's name and runs inside the temporary directory, so its
    // output is looked for there under the same stem: in.bmp becomes in.256.
    const RunResult run = RunProgram(program.path, {"in" + program.inputExtension}, options);
    // Said in full: under Wine this has once failed with nothing to show why.
    if (run.exitStatus != 0)
        throw std::runtime_error(program.name + " refused the good input: status " + std::to_string(run.exitStatus) +
                                 ", signal " + std::to_string(run.signal) + ", output \"" + run.output +
                                 "\", errors \"" + run.errors + "\"");
    return ReadFile(dir / ("in" + program.outputExtension));
}

}  // namespace

const Bytes& Converted(const Program& program) {
    // An empty `expected` is the sign that a run is needed, so a description that knows its output
    // never starts a process here.
    if (!program.expected.empty()) return program.expected;
    static std::map<std::string, Bytes> ran;
    // A map's elements stay where they are as others are added, so the reference returned for one
    // program outlives later calls for another. The name alone is the key.
    auto [place, isNew] = ran.try_emplace(program.name);
    if (isNew) place->second = ConvertedByARun(program);
    return place->second;
}

Bytes PictureBitmap(const Bytes& screenFile) {
    Bytes file = BitmapHeader();
    // 14 bytes of file header and 40 of bitmap header; the pixels are appended straight after
    // them, so the length must be exact before the loop starts.
    file.resize(54);
    // The pixels take 320 * 200 * 3 = 192000 bytes. A row is 960 bytes, already a multiple of
    // four, so no padding is written.
    Put32(file, 2, 54 + 192000);
    Put32(file, 10, 54);
    Put16(file, 28, 24);
    Put32(file, 34, 192000);
    Put32(file, 46, 0);
    // Rows are stored bottom first. The test comes before the decrement, so the body sees 199 down
    // to 0 and the unsigned counter ends the loop without a pass at a wrapped value.
    for (std::size_t row = 200; row-- > 0;)
        for (std::size_t x = 0; x < 320; ++x) {
            // The palette follows the 64000 pixel bytes, three bytes an entry: pixel value 5 finds
            // its colour at 64015.
            const std::uint8_t* rgb = &screenFile[64000 + 3 * screenFile[row * 320 + x]];
            // Only the low six bits count, so 63 becomes 252 and 64 becomes 0. The order 2, 1, 0
            // puts blue first, as a bitmap has it.
            for (const std::size_t c : {2, 1, 0}) file.push_back(static_cast<std::uint8_t>((rgb[c] & 63) * 4));
        }
    return file;
}

const Program& Pixdump() {
    static const Program program = [] {
        Program p{"pixdump", PIXDUMP_PROGRAM, "", ".256", ".bmp", MakeScreenFile(50), {},
                  UsageBlock("Simple program for converting SWOS .256 screens to bitmaps", "Usage: pixdump swtitle.256",
                             "Have fun! ;)"),
                  1, true};
#ifdef PIXDUMP_FAILING_MEMORY_PROGRAM
        p.failingMemoryPath = PIXDUMP_FAILING_MEMORY_PROGRAM;
#endif
        // Worked out from the stored input itself, so the two can't drift apart when the screen
        // changes.
        p.expected = ExpectedBitmap(p.input);
        return p;
    }();
    return program;
}

const Program& Pixmake() {
    static const Program program = [] {
        // The other way round from pixdump: the screen is made first and serves as the expected
        // output, and the input is the bitmap of it.
        const Bytes screen = MakeScreenFile(51, 63);
        Program p{"pixmake", PIXMAKE_PROGRAM, "", ".bmp", ".256", ExpectedBitmap(screen), screen,
                  UsageBlock("Simple program for converting bitmaps to SWOS .256 screens", "Usage: pixmake swtitle.bmp",
                             "Have fun ;)"),
                  1, false};
#ifdef PIXMAKE_FAILING_MEMORY_PROGRAM
        p.failingMemoryPath = PIXMAKE_FAILING_MEMORY_PROGRAM;
#endif
        return p;
    }();
    return program;
}

const Program& Pixfit() {
    static const Program program = [] {
        Program p{"pixfit", PIXFIT_PROGRAM, "", ".bmp", ".256", PictureBitmap(MakeScreenFile(52, 63)), {},
                  Line("pixfit: turns a picture into a SWOS .256 screen, in the game's 6-bit colours") +
                      Line("Usage: pixfit [OPTIONS] PICTURE..."),
                  1, true};
#ifdef PIXFIT_FAILING_MEMORY_PROGRAM
        p.failingMemoryPath = PIXFIT_FAILING_MEMORY_PROGRAM;
#endif
        return p;
    }();
    return program;
}

}  // namespace pix::test
