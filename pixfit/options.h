// pixfit's command line: options in the GNU form (--fit=cover or --fit
// cover, -o PATH or -oPATH, -- ending the options) and one picture.
#pragma once

#include "make_screen.h"

namespace pix {

struct FitOptions {
    const char* picture = nullptr;
    const char* output = nullptr;   // -o; beside the picture when null
    const char* palette = nullptr;  // --palette; chosen for the picture when null
    picture::Fit fit = picture::Fit::Cover;
    picture::Dither dither = picture::Dither::None;
};

enum class Parsed {
    Run,
    Help,
    Version,
    Usage,  // no picture, or more than one
    Error,  // `message` says what was wrong
};

struct ParseOutcome {
    Parsed parsed = Parsed::Run;
    // The error line, in a buffer of its own; the option it names is cut
    // to fit.
    char message[128] = {};
};

ParseOutcome ParseOptions(int argc, char** argv, FitOptions& options);

}  // namespace pix
