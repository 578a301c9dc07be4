// pixfit: turns any picture (PNG, JPEG, GIF, BMP) into a game .256 screen
// file beside it, with 256 colours chosen for it in the game's 6-bit space.
// Several pictures are converted one after another, each to its own
// screen, each with its own line.
//
// A picture is read whole, decoded and closed, and the screen made in
// memory, before the output is created; the output is then written as
// pixmake writes one.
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
#define PIX_VERSION "unknown"
#endif

namespace pix {
namespace {

constexpr std::string_view kHelp[] = {
    "pixfit: turns a picture into a SWOS .256 screen, with a palette made for the game's 6-bit colours",
    "Usage: pixfit [OPTIONS] PICTURE...",
    "",
    "Each PICTURE is a PNG, JPEG, GIF (its first frame) or BMP of any size; its screen is",
    "written beside it as NAME.256. A PICTURE of - is read from standard input and its screen",
    "written to standard output, as -o - writes one; the lines then go to standard error.",
    "",
    "  -o, --output=PATH        write the screen of the one PICTURE to PATH instead",
    "      --fit=MODE           cover (fill the screen, crop evenly; the default), contain",
    "                           (the whole picture, black borders) or stretch (onto the",
    "                           320 x 200 pixels, whatever its shape)",
    "      --dither=MODE        none (the default) or floyd-steinberg",
    "      --palette=FILE       use the palette of FILE, a .256 screen or an 8-bit bitmap",
    "  -h, --help               show this and end",
    "      --version            show the version and end",
};

// The places that check an operation, as the fatal report names them.
constexpr frame::Location kOptionLine{0x0003, 0x0001};
constexpr frame::Location kReadPicture{0x0003, 0x0002};
constexpr frame::Location kClosePicture{0x0003, 0x0003};
constexpr frame::Location kObtainPicture{0x0003, 0x0004};
constexpr frame::Location kObtainGivenPalette{0x0003, 0x0005};
constexpr frame::Location kObtainOutputPath{0x0003, 0x0006};
constexpr frame::Location kWritePixels{0x0003, 0x0007};
constexpr frame::Location kWritePalette{0x0003, 0x0008};
constexpr frame::Location kCloseOutput{0x0003, 0x0009};
constexpr frame::Location kPlaceOutput{0x0003, 0x000A};
constexpr frame::Location kCompletionLine{0x0003, 0x000B};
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
constexpr frame::Location kObtainLargerPicture{0x0003, 0x0017};
constexpr frame::Location kCloseTooLarge{0x0003, 0x0018};
constexpr frame::Location kObtainPalettePixels{0x0003, 0x0019};

// A file's bytes in memory, from Obtain, up to a limit.
struct WholeFile {
    std::uint8_t* bytes = nullptr;
    std::size_t size = 0;  // no more than kLargestPictureFile, which a 32-bit host holds too
    bool tooLarge = false;  // larger than the limit: no bytes are kept
    host::FileId id;
};

// The first piece of a stream; each next one is twice as large.
constexpr std::uint64_t kFirstStreamPiece = 1 << 20;

// Grows the room for `whole`'s bytes to `room`, those read kept.
void Grow(WholeFile& whole, std::uint64_t room) {
    auto* larger = static_cast<std::uint8_t*>(frame::Obtain(static_cast<std::size_t>(room), kObtainLargerPicture));
    std::memcpy(larger, whole.bytes, whole.size);
    frame::Release(whole.bytes);
    whole.bytes = larger;
}

// The file at `path` (standard input for "-"), if it holds no more than
// `limit` bytes; false when it can't be opened. A file of known size is
// read in one request, a stream in growing pieces up to one byte past the
// limit, which tells one too large.
bool ReadWhole(const char* path, std::uint64_t limit, WholeFile& whole) {
    host::File file;
    const host::Status opened =
        frame::NamesStandardStream(path) ? host::OpenStandardInput(file) : host::OpenForReading(path, file);
    if (opened != host::kOk) return false;
    whole = {};
    whole.id = file.id;
    if (file.sizeKnown && file.size > limit) {
        frame::Check(host::Close(file), kCloseTooLarge);
        whole.tooLarge = true;
        return true;
    }
    std::uint64_t room = file.sizeKnown ? file.size : std::min(limit + 1, kFirstStreamPiece);
    whole.bytes = static_cast<std::uint8_t*>(frame::Obtain(static_cast<std::size_t>(room), kObtainPicture));
    for (;;) {
        frame::Check(host::Read(file, whole.bytes + whole.size, static_cast<std::size_t>(room) - whole.size),
                     kReadPicture);
        whole.size = static_cast<std::size_t>(file.position);
        if (whole.size < room || file.sizeKnown || room > limit) break;
        room = std::min(2 * room, limit + 1);
        Grow(whole, room);
    }
    frame::Check(host::Close(file), kClosePicture);
    if (whole.size > limit) {
        frame::Release(whole.bytes);
        whole = {nullptr, 0, true, whole.id};
    }
    return true;
}

// The palette of a .256 screen file (exactly 64768 bytes, whatever they
// hold) or of a bitmap that pixmake takes, byte for byte, read once.
void ReadPalette(const char* path, ScreenPalette palette) {
    WholeFile file;
    if (!ReadWhole(path, kLargestBitmapFile, file))
        frame::Reject(ErrorMessage(kFileNotFound), frame::LineCheck::Checked, kNotFoundLine);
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
    if (!taken) frame::Reject("Error: Not a palette file", frame::LineCheck::Checked, kPaletteLine);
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

// A picture refused: its line, and the status it gives the run.
int Refused(std::string_view message, frame::Location where) {
    frame::WriteCheckedUserLine(message, where);
    return frame::kExitRejected;
}

// A picture the decoders refused: out of memory ends the run; any other
// refusal is the picture's.
int RefusedDecoding(decode::Result result) {
    if (result == decode::Result::OutOfMemory) frame::FatalReport(frame::kOutOfMemory, kObtainDecoded);
    return Refused(RefusalOf(result), kPictureLine);
}

// The screen of the picture at `path`, made in memory and written as the
// options say: 0, or the status of its refusal.
int ConvertPicture(const char* path, const FitOptions& options, const std::uint8_t* givenPalette) {
    WholeFile file;
    if (!ReadWhole(path, kLargestPictureFile, file)) return Refused(ErrorMessage(kFileNotFound), kNotFoundLine);
    if (file.tooLarge) return Refused(RefusalOf(decode::Result::TooLarge), kTooLargeLine);
    picture::Picture decoded;
    const decode::Result result = decode::Decode({file.bytes, file.size}, decoded);
    frame::Release(file.bytes);
    if (result != decode::Result::Decoded) return RefusedDecoding(result);

    auto* screens = static_cast<float*>(frame::Obtain(2 * kScreenSamples * sizeof(float), kObtainScreens));
    auto* pixels = static_cast<std::uint8_t*>(frame::Obtain(kPixelBytes, kObtainPixels));
    auto* palette = static_cast<std::uint8_t*>(frame::Obtain(kPaletteBytes, kObtainPalette));
    const picture::Workspace work = {std::span<float, kScreenSamples>(screens, kScreenSamples),
                                     std::span<float, kScreenSamples>(screens + kScreenSamples, kScreenSamples)};
    picture::MakeScreen(decoded, {options.fit, options.dither, givenPalette}, work, ScreenPixels(pixels, kPixelBytes),
                        ScreenPalette(palette, kPaletteBytes));
    decode::Release(decoded);
    frame::Release(screens);

    // A picture from standard input has no name to give its screen.
    const char* named = options.output;
    if (named == nullptr && frame::NamesStandardStream(path)) named = path;
    const frame::OutputPiece pieces[] = {{{pixels, kPixelBytes}, kWritePixels}, {{palette, kPaletteBytes}, kWritePalette}};
    const frame::Output output = {named, ".256", file.id, pieces,
                                  {kObtainOutputPath, kCloseOutput, kPlaceOutput, kCompletionLine}};
    const bool written = frame::WriteOutput(SplitPath(path), output);
    frame::Release(pixels);
    frame::Release(palette);
    return written ? frame::kExitSuccess : Refused(ErrorMessage(kCouldNotWrite), kNotWrittenLine);
}

// Whether a screen goes to standard output, so that the lines must not.
bool WritesStandardOutput(const FitOptions& options) {
    if (options.output != nullptr) return frame::NamesStandardStream(options.output);
    for (const char* picture : options.pictures)
        if (frame::NamesStandardStream(picture)) return true;
    return false;
}

[[noreturn]] void Run(int argc, char** argv) {
    frame::Start(argc, argv);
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

    std::uint8_t* givenPalette = nullptr;
    if (options.palette != nullptr) {
        givenPalette = static_cast<std::uint8_t*>(frame::ObtainZeroed(kPaletteBytes, kObtainGivenPalette));
        ReadPalette(options.palette, ScreenPalette(givenPalette, kPaletteBytes));
    }
    // The run's status is its first refusal's.
    int status = frame::kExitSuccess;
    for (const char* picture : options.pictures) {
        const int converted = ConvertPicture(picture, options, givenPalette);
        if (status == frame::kExitSuccess) status = converted;
    }
    if (givenPalette != nullptr) frame::Release(givenPalette);
    frame::End(status);
}

}  // namespace

[[noreturn]] void decode::EndRefused(decode::Result result) { frame::End(RefusedDecoding(result)); }

}  // namespace pix

int main(int argc, char** argv) { pix::Run(argc, argv); }
