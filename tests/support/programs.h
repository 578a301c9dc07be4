// The three programs as the tests of what they share see them: where each
// lives, what it reads and writes, a good input and what it makes of it,
// and how it answers a command line without an input.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "cli.h"

namespace pix::test {

struct Program {
    std::string name;
    std::string path;
    std::string failingMemoryPath;  // the same program whose memory fails on request
    std::string inputExtension, outputExtension;
    Bytes input;  // a good input
    // What the program makes of it, where the tests know it beforehand;
    // empty where only a clean run can tell (Converted).
    Bytes expected;
    // What a command line without an input prints, and its status.
    std::string usage;
    int usageStatus;
    // Whether its error lines are checked: one that can't be written ends
    // with the fatal report instead of status 1.
    bool errorLinesChecked;
};

// For the tests' names and messages: the program's name.
inline void PrintTo(const Program* program, std::ostream* out) { *out << program->name; }

const Program& Pixdump();
const Program& Pixmake();
const Program& Pixfit();

// What `program` makes of its good input: `expected`, or else what a clean
// run made of it, run once, when a test first asks. Never at start-up: the
// test lists are read without the programs' surroundings (no Wine prefix
// yet), and a listing must not run a program.
const Bytes& Converted(const Program& program);

// A 24-bit bitmap of a screen's picture, each colour at v * 4 as pixdump
// writes it: a picture that pixfit reads on every host alike.
Bytes PictureBitmap(const Bytes& screenFile);

}  // namespace pix::test
