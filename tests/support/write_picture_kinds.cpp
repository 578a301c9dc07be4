// Writes the table of picture kinds (picture_kinds.h) into a folder, for
// tests that can't link it, such as the page's in a browser: each picture
// under its name, and beside it NAME.shown, the 320 x 200 RGB pixels its
// screen must show (each palette value times 4, rows top first), or
// NAME.refusal, the line that refuses it.
//
//   write_picture_kinds DIRECTORY
#include <cstdio>
#include <filesystem>
#include <string>

#include "cli.h"
#include "picture_kinds.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: write_picture_kinds DIRECTORY\n", stderr);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    for (const pix::test::PictureKind& kind : pix::test::PictureKinds()) {
        pix::test::WriteFile(folder / kind.name, kind.bytes);
        if (kind.shown.empty()) {
            pix::test::WriteFile(folder / (kind.name + ".refusal"), pix::test::Bytes(kind.refusal.begin(), kind.refusal.end()));
        } else {
            pix::test::WriteFile(folder / (kind.name + ".shown"), kind.shown);
        }
    }
    return 0;
}
