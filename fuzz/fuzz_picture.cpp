// libFuzzer target: any bytes as a picture for pixfit, through its whole
// path: the file's structure read, decoding (libpng, libjpeg-turbo and
// the project's own GIF and BMP decoders), a JPEG turned as its EXIF block says,
// fitting, the palette, and the mapping or dithering. A decoded picture
// must lie within the limits, and every palette value must be one the
// game takes (0 to 63). Making a screen costs far more than decoding, so
// one decoded input in eight goes on to it, which of them following from
// the input; but every PNG. Every input that goes on is also fitted as
// its rows are decoded where it can be, which must give the same screen.
// Every other GIF and BMP, each with a way of its own of giving its rows,
// is resampled from them, which must give the same resampled screen as
// the whole picture's rows.
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "decode.h"
#include "finding.h"
#include "inputs.h"
#include "make_screen.h"

namespace {

using pix::fuzz::Check;

// Pictures larger than this are decoded (the limits are part of what is
// fuzzed) but not made into a screen, which would only cost time.
constexpr std::uint64_t kLargestScreened = 1u << 20;

std::uint32_t Hash(const std::uint8_t* data, std::size_t size) {
    std::uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
    return hash;
}

// The same input decoded for the screen: where its rows went straight
// into it (a PNG or GIF not interlaced, a JPEG, a BMP), the screen must be
// the whole picture's, byte for byte.
void CheckRowScreen(std::span<const std::uint8_t> file, const pix::picture::ScreenOptions& options,
                    const pix::picture::Workspace& work, std::span<const std::uint8_t> wholePixels,
                    std::span<const std::uint8_t> wholePalette) {
    pix::picture::RowScreen rows;
    pix::picture::Picture picture;
    bool streamed = false;
    pix::decode::Source source = pix::decode::InMemory(file);
    const pix::decode::Result result = pix::decode::DecodeForScreen(source, {}, options, work, rows, picture, streamed);
    if (!streamed) {
        if (result == pix::decode::Result::Decoded) pix::decode::Release(picture);
        return;
    }
    Check(result == pix::decode::Result::Decoded, "a picture decoded whole was refused by rows");
    static std::array<std::uint8_t, pix::kPixelBytes> pixels;
    static std::array<std::uint8_t, pix::kPaletteBytes> palette;
    pix::picture::FinishRowScreen(rows, options, work, pixels, palette);
    Check(std::memcmp(pixels.data(), wholePixels.data(), pixels.size()) == 0 &&
              std::memcmp(palette.data(), wholePalette.data(), palette.size()) == 0,
          "a picture fitted by rows gave another screen than the whole picture");
}

template <std::size_t length>
bool StartsWith(const std::uint8_t* data, std::size_t size, const std::uint8_t (&signature)[length]) {
    return size >= length && std::memcmp(data, signature, length) == 0;
}

struct Work {
    std::vector<float> linear = std::vector<float>(pix::kScreenSamples), srgb = std::vector<float>(pix::kScreenSamples);
    pix::picture::Workspace Space() {
        return {std::span<float, pix::kScreenSamples>(linear.data(), pix::kScreenSamples),
                std::span<float, pix::kScreenSamples>(srgb.data(), pix::kScreenSamples)};
    }
};

// The rows the decoder gives the screen, resampled, against the whole
// picture's rows given to it one by one: the same screens in linear
// light and as the game's colours, and the same judgement of them. The
// palette that follows is the same code on the same values.
void CheckRows(std::span<const std::uint8_t> file, const pix::picture::ScreenOptions& options,
               const pix::picture::Picture& whole) {
    Work byRows, ofWhole;
    pix::picture::RowScreen rows, wholeRows;
    pix::picture::Picture picture;
    bool streamed = false;
    pix::decode::Source source = pix::decode::InMemory(file);
    const pix::decode::Result result =
        pix::decode::DecodeForScreen(source, {}, options, byRows.Space(), rows, picture, streamed);
    if (!streamed) {
        if (result == pix::decode::Result::Decoded) pix::decode::Release(picture);
        return;
    }
    Check(result == pix::decode::Result::Decoded, "a picture decoded whole was refused by rows");
    pix::picture::StartRowScreen(wholeRows, whole.width, whole.height, options, ofWhole.Space());
    for (std::uint32_t y = 0; y < whole.height; ++y)
        pix::picture::AddScreenRow(wholeRows, y, whole.rgb + std::size_t{y} * whole.width * 3);
    Check(rows.gameColours == wholeRows.gameColours && byRows.linear == ofWhole.linear &&
              (!rows.gameColours || byRows.srgb == ofWhole.srgb),
          "a picture's rows gave another screen than the whole picture's");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The options follow from the input, so that a run repeats; a JPEG is
    // decoded at the scale its fit needs, as pixfit decodes it.
    const pix::picture::ScreenOptions options = {static_cast<pix::picture::Fit>(size % 3),
                                                 size / 3 % 2 == 0 ? pix::picture::Dither::None
                                                                   : pix::picture::Dither::FloydSteinberg,
                                                 nullptr};
    pix::picture::Picture picture;
    if (pix::decode::Decode({data, size}, picture, {}, options.fit) != pix::decode::Result::Decoded) return 0;
    Check(picture.width >= 1 && picture.height >= 1 && picture.width <= pix::kLargestSide &&
              picture.height <= pix::kLargestSide &&
              std::uint64_t{picture.width} * picture.height <= pix::kLargestWholePixels,
          "a picture past the limits was decoded");
    // Every PNG goes on, since its screen is made from its rows as well.
    const bool picked = StartsWith(data, size, pix::kPngSignature) || Hash(data, size) % 8 == 0;
    const bool small = std::uint64_t{picture.width} * picture.height <= kLargestScreened;
    if (small && picked) {
        Work work;
        static std::array<std::uint8_t, pix::kPixelBytes> pixels;
        static std::array<std::uint8_t, pix::kPaletteBytes> palette;
        pix::picture::MakeScreen(picture, options, work.Space(), pixels, palette);
        for (const std::uint8_t value : palette) Check(value <= 63, "a palette value above 63");
        CheckRowScreen({data, size}, options, work.Space(), pixels, palette);
    } else if (small && (StartsWith(data, size, pix::kGif87Signature) || StartsWith(data, size, pix::kGif89Signature) ||
                         StartsWith(data, size, pix::kBmpSignature))) {
        CheckRows({data, size}, options, picture);
    }
    pix::decode::Release(picture);
    return 0;
}
