// pixdump: converts a game .256 screen file into an 8-bit bitmap beside it.
//
// The input is taken unexamined: its first 64000 bytes are the pixels and
// the next 768 the palette; a shorter file fills what it reaches and the
// rest stays 0. The whole input is read and closed before the output is
// created, and each file moves in two requests.
#include <array>
#include <cstdint>

#include "bitmap.h"
#include "convert.h"
#include "errors.h"
#include "frame.h"
#include "host.h"
#include "screen.h"

namespace pix {
namespace {

constexpr frame::ProgramTexts kTexts = {
    "Simple program for converting SWOS .256 screens to bitmaps",
    "Usage: pixdump swtitle.256",
    "Have fun! ;)",
};

// The places that check an operation, as the fatal report names them.
constexpr frame::Location kObtainPixels{0x0002, 0x0001};
constexpr frame::Location kNotFoundLine{0x0002, 0x0002};
constexpr frame::Location kReadPixels{0x0002, 0x0003};
constexpr frame::Location kReadPalette{0x0002, 0x0004};
constexpr frame::Location kCloseInput{0x0002, 0x0005};
constexpr frame::Location kObtainOutputPath{0x0002, 0x0006};
constexpr frame::Location kNotWrittenLine{0x0002, 0x0007};
constexpr frame::Location kWriteHeaders{0x0002, 0x0008};
constexpr frame::Location kWritePixels{0x0002, 0x0009};
constexpr frame::Location kCloseOutput{0x0002, 0x000A};
constexpr frame::Location kCompletionLine{0x0002, 0x000B};
constexpr frame::Location kPlaceOutput{0x0002, 0x000C};

// Static, and so zero from the start: a short input leaves the palette 0.
std::array<std::uint8_t, kPaletteBytes> palette;
// The headers with the colour table right behind them, so that everything
// before the pixels leaves in one write.
std::array<std::uint8_t, kPixelAreaOffset> headerArea;

[[noreturn]] void Reject(ErrorCode code, std::uint8_t* pixels, frame::Location where) {
    frame::Release(pixels);
    frame::Reject(ErrorMessage(code), frame::LineCheck::Checked, where);
}

[[noreturn]] void Run(int argc, char** argv) {
    const char* inputPath = frame::Begin(argc, argv, kTexts);
    auto* pixels = static_cast<std::uint8_t*>(frame::Obtain(kPixelBytes, kObtainPixels));

    host::File input;
    if (host::OpenForReading(inputPath, input) != host::kOk) Reject(kFileNotFound, pixels, kNotFoundLine);
    frame::Check(host::Read(input, pixels, kPixelBytes), kReadPixels);
    frame::Check(host::Read(input, palette.data(), palette.size()), kReadPalette);
    frame::Check(host::Close(input), kCloseInput);

    ScreenToBitmap(ScreenPixels(pixels, kPixelBytes), palette, headerArea);

    const frame::OutputPiece pieces[] = {{headerArea, kWriteHeaders}, {{pixels, kPixelBytes}, kWritePixels}};
    const frame::Output output = {nullptr, ".bmp", input.id, pieces,
                                  {kObtainOutputPath, kCloseOutput, kPlaceOutput, kCompletionLine}};
    if (frame::WriteOutput(inputPath, output).written != frame::Written::Done) Reject(kCouldNotWrite, pixels, kNotWrittenLine);
    frame::Release(pixels);
    frame::End(frame::kExitSuccess);
}

}  // namespace
}  // namespace pix

int main(int argc, char** argv) { pix::Run(argc, argv); }
