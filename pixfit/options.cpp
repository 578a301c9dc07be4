#include "options.h"

#include <cstring>
#include <string_view>

#include <getopt.h>

#include "utf8.h"

namespace pix {
namespace {

// The values getopt_long gives the options without a letter of their own.
enum : int { kFit = 256, kDither, kPalette, kBackground };

constexpr option kLongOptions[] = {
    {"output", required_argument, nullptr, 'o'},  {"fit", required_argument, nullptr, kFit},
    {"dither", required_argument, nullptr, kDither}, {"palette", required_argument, nullptr, kPalette},
    {"background", required_argument, nullptr, kBackground},
    {"help", no_argument, nullptr, 'h'},           {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};
// The leading ':' has a missing value reported apart from an unknown
// option, and nothing printed by getopt itself.
constexpr char kShortOptions[] = ":hVo:";

void Say(ParseOutcome& outcome, std::string_view first, std::string_view second = {}) {
    outcome.parsed = Parsed::Error;
    std::size_t length = 0;
    for (std::string_view piece : {first, second}) {
        const std::size_t room = sizeof outcome.message - 1 - length;
        std::size_t count = piece.size() < room ? piece.size() : room;
        // Back to the start of a character.
        if (count < piece.size())
            while (count > 0 && IsUtf8Continuation(static_cast<unsigned char>(piece[count]))) --count;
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

// A hexadecimal digit's value, or -1.
int HexDigit(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    return -1;
}

// white, black, or #rrggbb in either case.
bool TakeBackground(std::string_view value, FitOptions& options) {
    if (value == "black") options.background = {0, 0, 0};
    else if (value == "white") options.background = {255, 255, 255};
    else if (value.size() == 7 && value[0] == '#') {
        for (std::size_t c = 0; c < 3; ++c) {
            const int high = HexDigit(value[1 + 2 * c]), low = HexDigit(value[2 + 2 * c]);
            if (high < 0 || low < 0) return false;
            options.background[c] = static_cast<std::uint8_t>(16 * high + low);
        }
    } else return false;
    return true;
}

// What getopt_long refused: `code` is '?' for an unknown option, ':' for a
// missing value, and either for a value given to an option that takes none
// (glibc and musl say '?', mingw-w64's BSD code ':'). optopt holds a short
// option's letter, a long option's value, or 0 for an unknown long option;
// a long option's argument is the last one getopt_long moved past.
void Refuse(int code, char** argv, ParseOutcome& outcome) {
    const std::string_view last = argv[optind - 1];
    // -h and -V take no value and are never refused: only their long forms.
    const bool isLong = optopt == 0 || optopt >= kFit || optopt == 'h' || optopt == 'V' ||
                        (optopt == 'o' && last.starts_with("--"));
    const char letter[] = {'-', static_cast<char>(optopt)};
    const std::string_view name = isLong ? last.substr(0, last.find('=')) : std::string_view(letter, 2);
    // A known long option refused with a value of its own can only be one
    // that takes none: for the others, even an empty value is a value.
    if (optopt != 0 && isLong && name.size() < last.size()) Say(outcome, "Error: Option takes no value: ", name);
    else if (code == ':') Say(outcome, "Error: Option needs a value: ", name);
    else Say(outcome, "Error: Unknown option ", name);
}

}  // namespace

ParseOutcome ParseOptions(int argc, char** argv, FitOptions& options) {
    ParseOutcome outcome;
    opterr = 0;
    for (int code; (code = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr)) != -1;) {
        switch (code) {
            case 'h': return {Parsed::Help};
            case 'V': return {Parsed::Version};
            case 'o': options.output = optarg; break;
            case kPalette: options.palette = optarg; break;
            case kFit:
                if (!TakeFit(optarg, options)) Say(outcome, "Error: --fit takes cover, contain or stretch");
                break;
            case kDither:
                if (!TakeDither(optarg, options)) Say(outcome, "Error: --dither takes none or floyd-steinberg");
                break;
            case kBackground:
                if (!TakeBackground(optarg, options)) Say(outcome, "Error: --background takes white, black or #rrggbb");
                break;
            default: Refuse(code, argv, outcome); break;
        }
        if (outcome.parsed == Parsed::Error) return outcome;
    }
    options.pictures = std::span(argv + optind, static_cast<std::size_t>(argc - optind));
    if (options.pictures.empty()) outcome.parsed = Parsed::Usage;
    else if (options.output != nullptr && options.pictures.size() > 1)
        Say(outcome, "Error: -o names the screen of one picture, and several were given");
    return outcome;
}

}  // namespace pix
