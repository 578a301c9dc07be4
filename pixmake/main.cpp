// pixmake: converts an 8-bit, 320 x 200, uncompressed bitmap into a game
// .256 screen file beside it.
//
// The loader checks, reads and closes the whole input before the output is
// created, so a rejected bitmap never creates or changes a file.
#include <cstdint>

#include "errors.h"
#include "frame.h"
#include "host.h"
#include "loader.h"
#include "screen.h"

namespace pix {
namespace {

constexpr frame::ProgramTexts kTexts = {
    "Simple program for converting bitmaps to SWOS .256 screens",
    "Usage: pixmake swtitle.bmp",
    "Have fun ;)",
};

// The places that check an operation, as the fatal report names them; the
// loader's own are 0001:0001 to 0001:0009.
constexpr frame::Location kObtainPixels{0x0001, 0x0011};
constexpr frame::Location kObtainPalette{0x0001, 0x0012};
constexpr frame::Location kObtainOutputPath{0x0001, 0x0013};
constexpr frame::Location kWritePixels{0x0001, 0x0014};
constexpr frame::Location kWritePalette{0x0001, 0x0015};
constexpr frame::Location kCloseOutput{0x0001, 0x0016};
constexpr frame::Location kCompletionLine{0x0001, 0x0017};
constexpr frame::Location kPlaceOutput{0x0001, 0x0018};

[[noreturn]] void Reject(ErrorCode code, std::uint8_t* pixels, std::uint8_t* palette) {
    frame::Release(pixels);
    frame::Release(palette);
    ShowError(code);
}

[[noreturn]] void Run(int argc, char** argv) {
    const char* inputPath = frame::Begin(argc, argv, kTexts);
    auto* pixels = static_cast<std::uint8_t*>(frame::Obtain(kPixelBytes, kObtainPixels));
    // Zeroed: the entries that a short colour table doesn't reach stay 0.
    auto* palette = static_cast<std::uint8_t*>(frame::ObtainZeroed(kPaletteBytes, kObtainPalette));

    host::FileId input;
    const ErrorCode loaded =
        LoadBitmap(inputPath, ScreenPixels(pixels, kPixelBytes), ScreenPalette(palette, kPaletteBytes), input);
    if (loaded != kSuccess) Reject(loaded, pixels, palette);

    const frame::OutputPiece pieces[] = {{{pixels, kPixelBytes}, kWritePixels}, {{palette, kPaletteBytes}, kWritePalette}};
    const frame::Output output = {nullptr, ".256", input, pieces,
                                  {kObtainOutputPath, kCloseOutput, kPlaceOutput, kCompletionLine}};
    if (frame::WriteOutput(inputPath, output).written != frame::Written::Done) Reject(kCouldNotWrite, pixels, palette);
    frame::Release(pixels);
    frame::Release(palette);
    frame::End(frame::kExitSuccess);
}

}  // namespace
}  // namespace pix

int main(int argc, char** argv) { pix::Run(argc, argv); }
