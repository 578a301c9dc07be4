/*
 * Turns the command line into FitOptions in one pass from left to right. ParseOptions splits an
 * argument into name and value, TakesValue tells whether the name is known, and TakeValue stores
 * the value, a later one replacing an earlier. The first mistake ends the pass, its message built
 * by Say in the outcome's own buffer. Paths are kept as pointers into argv, which must therefore
 * outlive the options.
 */
#include "options.h"

#include <cstring>
#include <string_view>

namespace pix {
namespace {

// Holds 127 characters and the terminator: after the 22 of "Error: Unknown option ", 105 are left
// for the name.
void Say(ParseOutcome& outcome, std::string_view first, std::string_view second = {}) {
    outcome.parsed = Parsed::Error;
    std::size_t length = 0;
    for (std::string_view piece : {first, second}) {
        const std::size_t room = sizeof outcome.message - 1 - length;
        const std::size_t count = piece.size() < room ? piece.size() : room;
        if (count == 0) continue;  // an empty view may have no data to copy from
        std::memcpy(outcome.message + length, piece.data(), count);
        length += count;
    }
    outcome.message[length] = '\0';
}

bool TakeFit(std::string_view value, FitOptions& options) {
    if (value == "cover") options.fit = picture::Fit::Cover;
    else if (value == "contain") options.fit = picture::Fit::Contain;
    else if (value == "stretch") options.fit = picture::Fit::Stretch;
    else return false;
    return true;
}

bool TakeDither(std::string_view value, FitOptions& options) {
    if (value == "none") options.dither = picture::Dither::None;
    else if (value == "floyd-steinberg") options.dither = picture::Dither::FloydSteinberg;
    else return false;
    return true;
}

// The option `name` with its value, as given inside the argument
// (`--fit=cover`, `-ofile`) or as the next argument.
bool TakeValue(std::string_view name, const char* value, FitOptions& options, ParseOutcome& outcome) {
    if (name == "--fit" && !TakeFit(value, options)) {
        Say(outcome, "Error: --fit takes cover, contain or stretch");
        return false;
    }
    if (name == "--dither" && !TakeDither(value, options)) {
        Say(outcome, "Error: --dither takes none or floyd-steinberg");
        return false;
    }
    if (name == "--palette") options.palette = value;
    if (name == "-o" || name == "--output") options.output = value;
    return true;
}

// Keep in step with TakeValue: a name listed here alone would be accepted and its value dropped.
bool TakesValue(std::string_view name) {
    return name == "--fit" || name == "--dither" || name == "--palette" || name == "-o" || name == "--output";
}

}  // namespace

ParseOutcome ParseOptions(int argc, char** argv, FitOptions& options) {
    ParseOutcome outcome;
    int pictures = 0;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // A lone "-" and an empty argument count as pictures.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            // Extra pictures are only counted, so a mistake in a later option is reported before
            // the usage text.
            if (pictures++ == 0) options.picture = argv[i];
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "--help" || argument == "-h") return {Parsed::Help};
        if (argument == "--version") return {Parsed::Version};

        // --name=value, --name value, -ovalue, -o value
        std::string_view name = argument;
        const char* value = nullptr;
        if (argument.starts_with("--")) {
            if (const std::size_t equals = argument.find('='); equals != std::string_view::npos) {
                name = argument.substr(0, equals);
                // For --fit=cover, `equals` is 5 and the value starts at 6. It points into argv,
                // so it keeps its terminator.
                value = argv[i] + equals + 1;
            }
        } else if (argument.size() > 2) {
            name = argument.substr(0, 2);
            value = argv[i] + 2;
        }
        if (!TakesValue(name)) {
            Say(outcome, "Error: Unknown option ", name);
            return outcome;
        }
        if (value == nullptr) {
            if (i + 1 == argc) {
                Say(outcome, "Error: Option needs a value: ", name);
                return outcome;
            }
            // The next argument is taken whatever it looks like, even "--".
            value = argv[++i];
        }
        if (!TakeValue(name, value, options, outcome)) return outcome;
    }
    if (pictures != 1) outcome.parsed = Parsed::Usage;
    return outcome;
}

}  // namespace pix
