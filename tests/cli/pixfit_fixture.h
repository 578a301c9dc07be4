// What pixfit's command-line tests share: the program, a test picture,
// and a fixture that runs pixfit and ImageMagick in a fresh directory.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli.h"

namespace pix::test {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

inline const std::string kProgram = PIXFIT_PROGRAM;

// A 320 x 200 test picture: two gradients and a chequer of 40 x 25 blocks.
inline Bytes TestPicturePpm() {
    const std::string header = "P6\n320 200\n255\n";
    Bytes ppm(header.begin(), header.end());
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            ppm.push_back(static_cast<std::uint8_t>(x * 255 / 319));
            ppm.push_back(static_cast<std::uint8_t>(y * 255 / 199));
            ppm.push_back(static_cast<std::uint8_t>((x / 40 + y / 25) % 2 * 200));
        }
    return ppm;
}

class Pixfit : public ::testing::Test {
protected:
    RunResult Fit(const Strings& args, RunOptions options = {}) {
        options.directory = dir.path();
        return RunProgram(kProgram, args, options);
    }
    // A program of this host in the directory, which must succeed:
    // ImageMagick's convert or libjpeg-turbo's cjpeg, whose `arguments`
    // end with the output.
    void Make(const std::string& program, const Strings& arguments) {
        RunOptions options;
        options.directory = dir.path();
        const RunResult run = RunProgramHere(program, arguments, options);
        ASSERT_EQ(run.exitStatus, 0) << program << " failed";
    }
    void Convert(const Strings& arguments) { Make(CONVERT_PROGRAM, arguments); }
    // The picture's 8-bit RGB pixels as ImageMagick reads them, after the
    // operations given.
    Bytes Pixels(const std::string& picture, const Strings& operations = {}) {
        RunOptions options;
        options.directory = dir.path();
        Strings arguments = {picture};
        arguments.insert(arguments.end(), operations.begin(), operations.end());
        arguments.insert(arguments.end(), {"-background", "black", "-flatten", "-depth", "8", "rgb:-"});
        const RunResult run = RunProgramHere(CONVERT_PROGRAM, arguments, options);
        return Bytes(run.output.begin(), run.output.end());
    }
    // pixfit's screen of a picture in the directory, or an empty one where
    // it refuses it.
    Bytes ScreenOf(const std::string& picture) {
        const RunResult run = Fit({"-o", "screen.256", picture});
        if (run.exitStatus != 0) return {};
        Bytes screen = ReadFile(dir / "screen.256");
        fs::remove(dir / "screen.256");
        return screen;
    }
    TempDir dir;
};

}  // namespace pix::test
