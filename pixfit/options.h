// pixfit's command line, read by the C library's getopt_long: options in
// the GNU forms (--fit=cover or --fit cover, any unique abbreviation of a
// long name, -o PATH or -oPATH, -- ending the options), anywhere among
// the pictures.
#pragma once

#include <span>

#include "decode.h"
#include "make_screen.h"

namespace pix {

struct FitOptions {
    std::span<char*> pictures;      // in the order given; "-" is standard input
    const char* output = nullptr;   // -o, for one picture; beside each picture when null
    const char* palette = nullptr;  // --palette; chosen for each picture when null
    picture::Fit fit = picture::Fit::Cover;
    picture::Dither dither = picture::Dither::None;
    decode::Background background = {0, 0, 0};  // --background: what transparent pixels are laid over
};

enum class Parsed {
    Run,
    Help,
    Version,
    Usage,  // no picture
    Error,  // `message` says what was wrong
};

struct ParseOutcome {
    Parsed parsed = Parsed::Run;
    // The error line, in a buffer of its own; the option it names is cut
    // to fit, never inside a UTF-8 character.
    char message[128] = {};
};

// Reads the options of `argv`, whose arguments it may reorder so that
// the pictures come last, as GNU's getopt does.
ParseOutcome ParseOptions(int argc, char** argv, FitOptions& options);

}  // namespace pix
