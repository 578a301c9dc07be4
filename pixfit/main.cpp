// pixfit: turns any picture (PNG, JPEG, GIF, BMP) into a game .256 screen
// file beside it, with 256 colours chosen for it in the game's 6-bit space.
// Several pictures are converted one after another, each to its own
// screen, each with its own line.
//
// A PNG, JPEG, GIF or BMP file is read in pieces as it is decoded, any
// other file (and a picture from a pipe) whole; its screen is made in
// memory (fitted row by row as the picture is decoded, where it can be)
// and the picture closed before the output is created; the output is then
// written as pixmake writes one.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "decode.h"
#include "errors.h"
#include "frame.h"
#include "host.h"
#include "inputs.h"
#include "make_screen.h"
#include "options.h"
#include "parse_bitmap.h"
#include "path.h"
#include "screen.h"

#ifndef PIX_VERSION
// Stands in when the build defines no version. It must stay a string literal, because Run joins it
// to "pixfit " by literal concatenation.
#define PIX_VERSION "unknown"
#endif

namespace pix {
namespace {

// Each line within 80 columns, as a terminal shows it.
constexpr std::string_view kHelp[] = {
    "pixfit: turns a picture into a SWOS .256 screen, in the game's 6-bit colours",
    "Usage: pixfit [OPTIONS] PICTURE...",
    "",
    "Each PICTURE is a PNG, JPEG, GIF (its first frame) or BMP of any size; its",
    "screen is written beside it as NAME.256. A PICTURE of - is read from standard",
    "input and its screen written to standard output, as -o - writes one; the",
    "lines then go to standard error.",
    "",
    "  -o, --output=PATH        write the screen of the one PICTURE to PATH",
    "      --fit=MODE           cover (fill the screen, crop evenly; the default),",
    "                           contain (the whole picture, black borders) or",
    "                           stretch (onto the 320 x 200 pixels, whatever its",
    "                           shape)",
    "      --dither=MODE        none (the default) or floyd-steinberg",
    "      --palette=FILE       use the palette of FILE, a .256 screen or an 8-bit",
    "                           bitmap",
    "      --background=COLOUR  lay transparent pixels over COLOUR: white, black",
    "                           (the default) or #rrggbb",
    "  -h, --help               show this and end",
    "  -V, --version            show the version and end",
};

// The places that check an operation, as the fatal report names them.
constexpr frame::Location kOptionLine{0x0003, 0x0001};
constexpr frame::Location kObtainGivenPalette{0x0003, 0x0005};
constexpr frame::Location kWritePixels{0x0003, 0x0007};
constexpr frame::Location kWritePalette{0x0003, 0x0008};
constexpr frame::Location kHelpLine{0x0003, 0x000D};
constexpr frame::Location kObtainDecoded{0x0003, 0x000E};
constexpr frame::Location kNotFoundLine{0x0003, 0x000F};
constexpr frame::Location kTooLargeLine{0x0003, 0x0010};
constexpr frame::Location kPictureLine{0x0003, 0x0011};
constexpr frame::Location kPaletteLine{0x0003, 0x0012};
constexpr frame::Location kNotWrittenLine{0x0003, 0x0013};
constexpr frame::Location kObtainScreens{0x0003, 0x0014};
constexpr frame::Location kObtainPixels{0x0003, 0x0015};
constexpr frame::Location kObtainPalette{0x0003, 0x0016};
constexpr frame::Location kObtainPalettePixels{0x0003, 0x0019};
constexpr frame::Location kObtainOutputIds{0x0003, 0x001A};
constexpr frame::Location kEarlierOutputLine{0x0003, 0x001B};
constexpr frame::Location kSeekStart{0x0003, 0x001C};
constexpr frame::Location kObtainPiece{0x0003, 0x001D};

// Those of reading a picture or a palette file whole, and of writing a screen.
constexpr frame::ReadPlaces kReadPlaces = {.obtain = {0x0003, 0x0004},
                                           .obtainLarger = {0x0003, 0x0017},
                                           .read = {0x0003, 0x0002},
                                           .close = {0x0003, 0x0003},
                                           .closeTooLarge = {0x0003, 0x0018}};
constexpr frame::OutputPlaces kOutputPlaces = {.formPath = {0x0003, 0x0006},
                                               .close = {0x0003, 0x0009},
                                               .putInPlace = {0x0003, 0x000A},
                                               .completionLine = {0x0003, 0x000B}};

// About the most that decoding a picture and making its screen ask for
// at once, beside the screens: the decoded picture, and the tables over
// its colours that choose the palette.
constexpr std::size_t kWorkingMemory = std::size_t{3} << 20;

// The file at `path`, or standard input for "-", opened for reading.
host::Status OpenInput(const char* path, host::File& file) {
    return frame::NamesStandardStream(path) ? host::OpenStandardInput(file) : host::OpenForReading(path, file);
}

// The file at `path` read whole, if it holds no more than `limit` bytes;
// false when it can't be opened.
bool ReadInput(const char* path, std::uint64_t limit, frame::WholeInput& whole) {
    host::File file;
    if (OpenInput(path, file) != host::kOk) return false;
    whole = frame::ReadWhole(file, limit, kReadPlaces);
    return true;
}

// The palette file refused: the run ends. Among several pictures the line
// names the file, as each picture's line names its picture.
[[noreturn]] void RefusePalette(const char* path, bool named, std::string_view message, frame::Location where) {
    if (named) {
        const std::string_view pieces[] = {path, ": ", message};
        frame::WriteCheckedUserPieces(pieces, where);
        frame::End(frame::kExitRejected);
    }
    frame::Reject(message, frame::LineCheck::Checked, where);
}

// The palette of a .256 screen file (exactly 64768 bytes, whatever they
// hold) or of a bitmap that pixmake takes, byte for byte, read once.
void ReadPalette(const char* path, bool named, ScreenPalette palette) {
    frame::WholeInput file;
    if (!ReadInput(path, kLargestBitmapFile, file)) RefusePalette(path, named, ErrorMessage(kFileNotFound), kNotFoundLine);
    bool taken = false;
    if (file.size == kScreenFileBytes) {
        std::memcpy(palette.data(), file.bytes + kScreenFilePaletteOffset, kPaletteBytes);
        taken = true;
    } else if (!file.tooLarge) {
        auto* pixels = static_cast<std::uint8_t*>(frame::Obtain(kPixelBytes, kObtainPalettePixels));
        taken = ParseBitmap({file.bytes, file.size}, ScreenPixels(pixels, kPixelBytes), palette) == kSuccess;
        frame::Release(pixels);
    }
    if (file.bytes != nullptr) frame::Release(file.bytes);
    if (!taken) RefusePalette(path, named, "Error: Not a palette file", kPaletteLine);
}

// The line of a picture refused, as decoding found it (a file too large
// is refused so before it is read).
std::string_view RefusalOf(decode::Result result) {
    switch (result) {
        case decode::Result::UnknownFormat: return "Error: Not a PNG, JPEG, GIF or BMP picture";
        case decode::Result::TooLarge: return "Error: Picture too large";
        default: return "Error: Corrupt or truncated picture";
    }
}

[[noreturn]] void Show(std::span<const std::string_view> lines, int status) {
    for (std::string_view line : lines) frame::WriteCheckedLine(line, kHelpLine);
    frame::End(status);
}

// What the pictures of a run share: its options, the palette given, and
// the identity of each picture's screen, so that no screen of the run
// replaces an earlier one.
struct RunState {
    const FitOptions& options;
    const std::uint8_t* givenPalette;
    host::FileId* outputs;  // one for each picture, {} for one that wrote none; null for one picture
};

// A picture refused: its line, and the status it gives the run. Among
// several, each line names its picture as given.
int Refused(const RunState& run, const char* path, std::string_view message, frame::Location where) {
    if (run.options.pictures.size() == 1) {
        frame::WriteCheckedUserLine(message, where);
    } else {
        const std::string_view pieces[] = {path, ": ", message};
        frame::WriteCheckedUserPieces(pieces, where);
    }
    return frame::kExitRejected;
}

// A picture the decoders refused: out of memory ends the run; any other
// refusal is the picture's.
int RefusedDecoding(const RunState& run, const char* path, decode::Result result) {
    if (result == decode::Result::OutOfMemory) frame::FatalReport(frame::kOutOfMemory, kObtainDecoded);
    return Refused(run, path, RefusalOf(result), kPictureLine);
}

// A picture as it is read: a PNG, JPEG, GIF or BMP file of known size in
// pieces, any other whole.
struct PictureInput {
    host::File file;
    host::FileId id;
    frame::WholeInput whole;
    std::uint8_t* piece = nullptr;  // for a file read in pieces, open until the picture is decoded
    decode::Source source;
};

enum class Opened { Ready, NotFound, TooLarge };

// The picture at `path` (standard input for "-") made ready to decode;
// one read whole is refused unread past the limit.
Opened OpenPicture(const char* path, PictureInput& input) {
    host::File& file = input.file;
    if (OpenInput(path, file) != host::kOk) return Opened::NotFound;
    input.id = file.id;
    if (file.sizeKnown) {
        std::uint8_t start[8];
        frame::Check(host::Read(file, start, sizeof start), kReadPlaces.read);
        if (decode::ReadInPieces(std::span(start).first(static_cast<std::size_t>(std::min<std::uint64_t>(file.size, sizeof start))))) {
            input.piece = static_cast<std::uint8_t*>(frame::Obtain(decode::kPieceBytes, kObtainPiece));
            input.source = decode::InPieces(file, input.piece);
            return Opened::Ready;
        }
        frame::Check(host::Seek(file, 0), kSeekStart);
    }
    input.whole = frame::ReadWhole(file, kLargestPictureFile, kReadPlaces);
    if (input.whole.tooLarge) return Opened::TooLarge;
    input.source = decode::InMemory({input.whole.bytes, input.whole.size});
    return Opened::Ready;
}

// The picture's file closed, or its bytes given back, once it is decoded;
// a read that failed on the way ends the run.
void ClosePicture(PictureInput& input) {
    if (input.piece == nullptr) {
        frame::Release(input.whole.bytes);
        return;
    }
    frame::Check(input.source.failure, kReadPlaces.read);
    frame::Check(host::Close(input.file), kReadPlaces.close);
    frame::Release(input.piece);
}

// The screen of the picture in `input`, in `pixels` and `palette`, made
// in `screens`: 0, or the status of its refusal. A picture that can be is
// fitted as the decoder gives its rows; any other is decoded whole first.
int MakeScreenOf(const RunState& run, const char* path, PictureInput& input, float* screens, std::uint8_t*& pixels,
                 std::uint8_t*& palette) {
    const picture::Workspace work = {std::span<float, kScreenSamples>(screens, kScreenSamples),
                                     std::span<float, kScreenSamples>(screens + kScreenSamples, kScreenSamples)};
    const picture::ScreenOptions options = {run.options.fit, run.options.dither, run.givenPalette};
    picture::RowScreen rows;
    picture::Picture decoded;
    bool streamed = false;
    const decode::Result result =
        decode::DecodeForScreen(input.source, run.options.background, options, work, rows, decoded, streamed);
    ClosePicture(input);
    if (result != decode::Result::Decoded) return RefusedDecoding(run, path, result);
    pixels = static_cast<std::uint8_t*>(frame::Obtain(kPixelBytes, kObtainPixels));
    palette = static_cast<std::uint8_t*>(frame::Obtain(kPaletteBytes, kObtainPalette));
    if (streamed) {
        picture::FinishRowScreen(rows, options, work, ScreenPixels(pixels, kPixelBytes), ScreenPalette(palette, kPaletteBytes));
    } else {
        picture::MakeScreen(decoded, options, work, ScreenPixels(pixels, kPixelBytes), ScreenPalette(palette, kPaletteBytes));
        decode::Release(decoded);
    }
    return frame::kExitSuccess;
}

// The screen of picture `index`, written as the options say: 0, or the
// status of its refusal.
int WriteScreen(const RunState& run, std::size_t index, host::FileId input, const std::uint8_t* pixels,
                const std::uint8_t* palette) {
    const char* path = run.options.pictures[index];
    // A picture from standard input has no name to give its screen.
    const char* named = run.options.output;
    if (named == nullptr && frame::NamesStandardStream(path)) named = path;
    const frame::OutputPiece pieces[] = {{{pixels, kPixelBytes}, kWritePixels}, {{palette, kPaletteBytes}, kWritePalette}};
    const frame::Output output = {named, ".256", input, pieces, kOutputPlaces, run.outputs != nullptr,
                                  {run.outputs, run.outputs != nullptr ? index : 0}};
    const frame::WriteOutcome outcome = frame::WriteOutput(path, output);
    switch (outcome.written) {
        case frame::Written::Done:
            if (run.outputs != nullptr) run.outputs[index] = outcome.id;
            return frame::kExitSuccess;
        case frame::Written::NotCreated: return Refused(run, path, ErrorMessage(kCouldNotWrite), kNotWrittenLine);
        case frame::Written::EarlierOutput: break;
    }
    const std::string_view line[] = {path, ": Error: ", SplitPath(path).name, ".256 is already the screen of ",
                                     run.options.pictures[outcome.earlier]};
    frame::WriteCheckedUserPieces(line, kEarlierOutputLine);
    return frame::kExitRejected;
}

// The screen of picture `index`, made in memory (in `screens`) and
// written: 0, or the status of its refusal.
int ConvertPicture(const RunState& run, std::size_t index, float* screens) {
    const char* path = run.options.pictures[index];
    PictureInput input;
    switch (OpenPicture(path, input)) {
        case Opened::Ready: break;
        case Opened::NotFound: return Refused(run, path, ErrorMessage(kFileNotFound), kNotFoundLine);
        case Opened::TooLarge: return Refused(run, path, RefusalOf(decode::Result::TooLarge), kTooLargeLine);
    }
    std::uint8_t* pixels = nullptr;
    std::uint8_t* palette = nullptr;
    const int made = MakeScreenOf(run, path, input, screens, pixels, palette);
    if (made != frame::kExitSuccess) return made;
    const int status = WriteScreen(run, index, input.id, pixels, palette);
    frame::Release(pixels);
    frame::Release(palette);
    return status;
}

// Whether a screen goes to standard output, by "-" or by a path to its
// file, so that no line of the run may. A screen named after its picture
// is looked at here only in a run of several, whose earlier lines would
// come before it; a run of one finds out as it writes the screen.
bool WritesStandardOutput(const FitOptions& options) {
    if (options.output != nullptr) return frame::LeadsToStandardOutput(options.output);
    const bool several = options.pictures.size() > 1;
    for (const char* picture : options.pictures) {
        if (frame::NamesStandardStream(picture)) return true;
        if (several && frame::OutputNamedAfterLeadsToStandardOutput(picture, ".256", kOutputPlaces.formPath)) return true;
    }
    return false;
}

// The options of a run that converts pictures; any other run ends here.
FitOptions TakeOptions(int argc, char** argv) {
    FitOptions options;
    const ParseOutcome parsed = ParseOptions(argc, argv, options);
    switch (parsed.parsed) {
        case Parsed::Run: break;
        case Parsed::Help: Show(kHelp, frame::kExitSuccess);
        case Parsed::Version: Show(std::initializer_list<std::string_view>{"pixfit " PIX_VERSION}, frame::kExitSuccess);
        case Parsed::Usage: Show(std::span(kHelp).first(2), frame::kExitRejected);
        case Parsed::Error: frame::Reject(parsed.message, frame::LineCheck::Checked, kOptionLine);
    }
    if (WritesStandardOutput(options)) frame::SendTextToStandardError();
    return options;
}

[[noreturn]] void Run(int argc, char** argv) {
    frame::Start(argc, argv);
    const FitOptions options = TakeOptions(argc, argv);
    std::uint8_t* givenPalette = nullptr;
    if (options.palette != nullptr) {
        givenPalette = static_cast<std::uint8_t*>(frame::ObtainZeroed(kPaletteBytes, kObtainGivenPalette));
        ReadPalette(options.palette, options.pictures.size() > 1, ScreenPalette(givenPalette, kPaletteBytes));
    }
    const std::size_t count = options.pictures.size();
    host::FileId* outputs = nullptr;  // a run of one keeps no list
    if (count > 1) outputs = static_cast<host::FileId*>(frame::ObtainZeroed(count * sizeof(host::FileId), kObtainOutputIds));
    const RunState run = {options, givenPalette, outputs};
    // The screens each picture is made in, untouched where it needs none:
    // the memory asked for after them is faulted in by the workers while
    // the first picture is read and decoded.
    auto* screens = static_cast<float*>(frame::Obtain(2 * kScreenSamples * sizeof(float), kObtainScreens));
    host::StartWorkThreads();
    host::PrepareMemory(kWorkingMemory);
    // The run's status is its first refusal's.
    int status = frame::kExitSuccess;
    for (std::size_t i = 0; i < count; ++i) {
        const int converted = ConvertPicture(run, i, screens);
        if (status == frame::kExitSuccess) status = converted;
    }
    frame::Release(screens);
    if (outputs != nullptr) frame::Release(outputs);
    if (givenPalette != nullptr) frame::Release(givenPalette);
    frame::End(status);
}

}  // namespace

// Where the decoders can't unwind a failed call (the page, which gives
// each run one picture), the refusal ends the run from inside them, with
// the line of a run of one picture.
[[noreturn]] void decode::EndRefused(decode::Result result) {
    if (result == decode::Result::OutOfMemory) frame::FatalReport(frame::kOutOfMemory, kObtainDecoded);
    frame::WriteCheckedUserLine(RefusalOf(result), kPictureLine);
    frame::End(frame::kExitRejected);
}

}  // namespace pix

int main(int argc, char** argv) { pix::Run(argc, argv); }
