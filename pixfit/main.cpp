// pixfit: turns any picture (PNG, JPEG, GIF, BMP) into a game .256 screen
// file beside it, with 256 colours chosen for it in the game's 6-bit space.
//
// The picture is read whole, decoded and closed, and the screen made in
// memory, before the output is created; the output is then written as
// pixmake writes one.
#include <cstdint>
#include <cstring>

#include "decode.h"
#include "frame.h"
#include "host.h"
#include "inputs.h"
#include "loader.h"
#include "make_screen.h"
#include "options.h"
#include "path.h"
#include "screen.h"

#ifndef PIX_VERSION
#define PIX_VERSION "unknown"
#endif

namespace pix {
namespace {

constexpr std::string_view kHelp[] = {
    "pixfit: turns a picture into a SWOS .256 screen, with a palette made for the game's 6-bit colours",
    "Usage: pixfit [OPTIONS] PICTURE",
    "",
    "PICTURE is a PNG, JPEG, GIF (its first frame) or BMP of any size; the screen is written",
    "beside it as NAME.256.",
    "",
    "  -o, --output=PATH        write the screen to PATH instead",
    "      --fit=MODE           cover (fill the screen, crop evenly; the default), contain",
    "                           (the whole picture, black borders) or stretch (onto the",
    "                           320 x 200 pixels, whatever its shape)",
    "      --dither=MODE        none (the default) or floyd-steinberg",
    "      --palette=FILE       use the palette of FILE, a .256 screen or an 8-bit bitmap",
    "  -h, --help               show this and end",
    "      --version            show the version and end",
};

// The places that check an operation, as the fatal report names them.
constexpr frame::Location kErrorLine{0x0003, 0x0001};
constexpr frame::Location kReadPicture{0x0003, 0x0002};
constexpr frame::Location kClosePicture{0x0003, 0x0003};
constexpr frame::Location kObtainPicture{0x0003, 0x0004};
constexpr frame::Location kObtainWork{0x0003, 0x0005};
constexpr frame::Location kObtainOutputPath{0x0003, 0x0006};
constexpr frame::Location kWritePixels{0x0003, 0x0007};
constexpr frame::Location kWritePalette{0x0003, 0x0008};
constexpr frame::Location kCloseOutput{0x0003, 0x0009};
constexpr frame::Location kPlaceOutput{0x0003, 0x000A};
constexpr frame::Location kCompletionLine{0x0003, 0x000B};
constexpr frame::Location kHelpLine{0x0003, 0x000D};
constexpr frame::Location kObtainDecoded{0x0003, 0x000E};

[[noreturn]] void Reject(std::string_view message) {
    frame::WriteCheckedUserLine(message, kErrorLine);
    frame::End(frame::kExitRejected);
}

// The whole file in memory, from Obtain; a stream is read in growing
// pieces up to the limit.
struct WholeFile {
    std::uint8_t* bytes = nullptr;
    std::size_t size = 0;  // no more than kLargestPictureFile, which a 32-bit host holds too
    host::FileId id;
};

WholeFile ReadWhole(const char* path) {
    host::File file;
    if (host::OpenForReading(path, file) != host::kOk) Reject("Error: File not found");
    WholeFile whole;
    whole.id = file.id;
    if (file.sizeKnown && file.size > kLargestPictureFile) {
        frame::Check(host::Close(file), kClosePicture);
        Reject("Error: Picture too large");
    }
    std::size_t room = file.sizeKnown ? static_cast<std::size_t>(file.size) : std::size_t{1} << 20;
    whole.bytes = static_cast<std::uint8_t*>(frame::Obtain(room, kObtainPicture));
    for (;;) {
        frame::Check(host::Read(file, whole.bytes + whole.size, room - whole.size), kReadPicture);
        whole.size = static_cast<std::size_t>(file.position);
        if (whole.size < room || file.sizeKnown) break;
        if (room >= kLargestPictureFile) {
            frame::Check(host::Close(file), kClosePicture);
            Reject("Error: Picture too large");
        }
        // Full: twice the room, the bytes so far moved over.
        auto* larger = static_cast<std::uint8_t*>(frame::Obtain(room * 2, kObtainPicture));
        std::memcpy(larger, whole.bytes, whole.size);
        frame::Release(whole.bytes);
        whole.bytes = larger;
        room *= 2;
    }
    frame::Check(host::Close(file), kClosePicture);
    return whole;
}

// The palette of a bitmap that pixmake takes, or of a .256 screen file
// (exactly 64768 bytes), byte for byte.
void ReadPalette(const char* path, std::uint8_t* palette) {
    const WholeFile file = ReadWhole(path);
    const bool bitmap = file.size >= 2 && file.bytes[0] == 'B' && file.bytes[1] == 'M';
    const bool screen = file.size == kScreenFileBytes;
    if (screen && !bitmap) std::memcpy(palette, file.bytes + kScreenFilePaletteOffset, kPaletteBytes);
    frame::Release(file.bytes);
    if (screen && !bitmap) return;
    if (bitmap) {
        auto* pixels = static_cast<std::uint8_t*>(frame::Obtain(kPixelBytes, kObtainWork));
        host::FileId ignored;
        const ErrorCode loaded = LoadBitmap(path, ScreenPixels(pixels, kPixelBytes), ScreenPalette(palette, kPaletteBytes), ignored);
        frame::Release(pixels);
        if (loaded == kSuccess) return;
    }
    Reject("Error: Not a palette file");
}

picture::Picture Decode(const WholeFile& file) {
    picture::Picture decoded;
    switch (decode::Decode({file.bytes, file.size}, decoded)) {
        case decode::Result::Decoded: return decoded;
        case decode::Result::UnknownFormat: Reject("Error: Not a PNG, JPEG, GIF or BMP picture");
        case decode::Result::Corrupt: Reject("Error: Corrupt or truncated picture");
        case decode::Result::TooLarge: Reject("Error: Picture too large");
        case decode::Result::OutOfMemory: frame::FatalReport(frame::kOutOfMemory, kObtainDecoded);
    }
    Reject("Error: Corrupt or truncated picture");
}

[[noreturn]] void Show(std::span<const std::string_view> lines, int status) {
    for (std::string_view line : lines) frame::WriteCheckedLine(line, kHelpLine);
    frame::End(status);
}

[[noreturn]] void Run(int argc, char** argv) {
    frame::Start(argc, argv);
    FitOptions options;
    const ParseOutcome parsed = ParseOptions(argc, argv, options);
    switch (parsed.parsed) {
        case Parsed::Run: break;
        case Parsed::Help: Show(kHelp, frame::kExitConverted);
        case Parsed::Version: Show(std::initializer_list<std::string_view>{"pixfit " PIX_VERSION}, frame::kExitConverted);
        case Parsed::Usage: Show(std::span(kHelp).first(2), frame::kExitRejected);
        case Parsed::Error: Reject(parsed.message);
    }

    std::uint8_t* givenPalette = nullptr;
    if (options.palette != nullptr) {
        givenPalette = static_cast<std::uint8_t*>(frame::ObtainZeroed(kPaletteBytes, kObtainWork));
        ReadPalette(options.palette, givenPalette);
    }
    WholeFile file = ReadWhole(options.picture);
    picture::Picture decoded = Decode(file);
    frame::Release(file.bytes);

    auto* screens = static_cast<float*>(frame::Obtain(2 * kScreenSamples * sizeof(float), kObtainWork));
    auto* pixels = static_cast<std::uint8_t*>(frame::Obtain(kPixelBytes, kObtainWork));
    auto* palette = static_cast<std::uint8_t*>(frame::Obtain(kPaletteBytes, kObtainWork));
    const picture::Workspace work = {std::span<float, kScreenSamples>(screens, kScreenSamples),
                                     std::span<float, kScreenSamples>(screens + kScreenSamples,
                                                                               kScreenSamples)};
    picture::MakeScreen(decoded, {options.fit, options.dither, givenPalette}, work, ScreenPixels(pixels, kPixelBytes),
                        ScreenPalette(palette, kPaletteBytes));
    decode::Release(decoded);
    frame::Release(screens);

    const PathParts input = SplitPath(options.picture);
    const frame::ProgramTexts texts = {"", "", "", ".256"};
    char* outputPath = options.output != nullptr ? nullptr : frame::FormOutputPath(input, texts, kObtainOutputPath);
    const char* path = options.output != nullptr ? options.output : outputPath;
    const PathParts output = SplitPath(path);
    host::File out;
    const host::Status created = host::CreateForWriting(path, file.id, out);
    if (created != host::kOk) Reject("Error: Could not write file");
    frame::Check(host::Write(out, pixels, kPixelBytes), kWritePixels);
    frame::Check(host::Write(out, palette, kPaletteBytes), kWritePalette);
    frame::Check(host::Close(out), kCloseOutput);
    frame::Check(host::PutInPlace(out), kPlaceOutput);

    frame::WriteCompletionLine(input, output, kCompletionLine);
    if (outputPath != nullptr) frame::Release(outputPath);
    frame::Release(pixels);
    frame::Release(palette);
    if (givenPalette != nullptr) frame::Release(givenPalette);
    frame::End(frame::kExitConverted);
}

}  // namespace
}  // namespace pix

int main(int argc, char** argv) { pix::Run(argc, argv); }
