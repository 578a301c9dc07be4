// The decoders are stb_image's (Debian's libstb-dev), built here for the
// four formats pixfit reads and no others. stb_image takes a truncated
// file as one that ends in zeros, so what a whole file must hold is
// checked first, format by format; and it has no RLE4 or RLE8, which
// bmp_rle.cpp expands into the plain form it reads.
#include "decode.h"

#include <cstring>

#include "bmp_rle.h"
#include "byte_order.h"
#include "inputs.h"
#include "stb_image_config.h"

namespace pix::decode {
namespace {

enum class Format { Png, Jpeg, Gif, Bmp, Unknown };

bool StartsWith(std::span<const std::uint8_t> file, std::span<const std::uint8_t> signature) {
    return file.size() >= signature.size() && std::memcmp(file.data(), signature.data(), signature.size()) == 0;
}

Format FormatOf(std::span<const std::uint8_t> file) {
    if (StartsWith(file, kPngSignature)) return Format::Png;
    if (StartsWith(file, kJpegSignature)) return Format::Jpeg;
    if (StartsWith(file, kGif87Signature) || StartsWith(file, kGif89Signature)) return Format::Gif;
    if (StartsWith(file, kBmpSignature)) return Format::Bmp;
    return Format::Unknown;
}

// The size the header claims, read here so that one past the limits is
// told as such before the decoder looks at it. False where the header is
// too short to say.
bool ClaimedSize(Format format, std::span<const std::uint8_t> file, std::uint64_t& width, std::uint64_t& height) {
    switch (format) {
        case Format::Png:
            if (file.size() < 24) return false;
            width = Big32(file, 16);
            height = Big32(file, 20);
            return true;
        case Format::Gif:
            if (file.size() < 10) return false;
            width = Little16(file, 6);
            height = Little16(file, 8);
            return true;
        case Format::Bmp: {
            std::uint32_t across = 0, down = 0;
            bool topDown = false;
            if (!BmpClaimedSize(file, across, down, topDown)) return false;
            width = across;
            height = down;
            return true;
        }
        case Format::Jpeg:
            // The first frame header (SOF0 to SOF15, less DHT, JPG and DAC).
            for (std::size_t at = 2; at + 9 <= file.size() && file[at] == 0xFF;) {
                const std::uint8_t marker = file[at + 1];
                if (marker == 0xFF) {
                    ++at;
                    continue;
                }
                if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
                    height = Big16(file, at + 5);
                    width = Big16(file, at + 7);
                    return true;
                }
                if (marker == 0xDA) return false;
                at += 2 + Big16(file, at + 2);
            }
            return false;
        case Format::Unknown: return false;
    }
    return false;
}

bool WithinLimits(std::uint64_t width, std::uint64_t height) {
    return width <= kLargestSide && height <= kLargestSide && width * height <= kLargestPixels;
}

// The Huffman tables of a DHT segment (its bytes after the length): each
// may hold 256 codes at most. stb_image's (of 2022) writes past the end of
// its table for one that claims more, so such a file is refused first.
bool HuffmanTablesSound(std::span<const std::uint8_t> segment) {
    std::size_t at = 0;
    while (at < segment.size()) {
        if (at + 17 > segment.size()) return false;
        std::size_t codes = 0;
        for (std::size_t i = 1; i <= 16; ++i) codes += segment[at + i];
        if (codes > 256) return false;
        at += 17 + codes;
    }
    return at == segment.size();
}

// A JPEG's segments, scan data and all, up to its EOI marker: whole, with
// every Huffman table sound (a progressive JPEG has some between its
// scans).
bool JpegIsWhole(std::span<const std::uint8_t> file) {
    bool scanned = false;
    std::size_t at = 2;
    while (at + 2 <= file.size()) {
        if (file[at] != 0xFF) {
            if (!scanned) return false;
            ++at;  // scan data
            continue;
        }
        const std::uint8_t marker = file[at + 1];
        if (marker == 0xFF) {  // fill before a marker
            ++at;
            continue;
        }
        if (marker == 0xD9) return scanned;
        if (scanned && (marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7))) {  // stuffed byte, restart
            at += 2;
            continue;
        }
        if (at + 4 > file.size()) return false;
        const std::size_t length = Big16(file, at + 2);
        if (length < 2 || at + 2 + length > file.size()) return false;
        if (marker == 0xC4 && !HuffmanTablesSound(file.subspan(at + 4, length - 2))) return false;
        if (marker == 0xDA) scanned = true;
        at += 2 + length;
    }
    return false;
}

// A GIF ends with its trailer; the first frame's data lies before it.
bool GifIsWhole(std::span<const std::uint8_t> file) { return !file.empty() && file.back() == 0x3B; }

// A PNG's last chunk is IEND: its length, type and CRC, the same twelve
// bytes in every PNG, end the file (or nearly: some writers add a few
// bytes after it).
bool PngIsWhole(std::span<const std::uint8_t> file) {
    static constexpr std::uint8_t kEnd[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    const std::size_t from = file.size() > 4096 ? file.size() - 4096 : 0;
    for (std::size_t at = from; at + sizeof kEnd <= file.size(); ++at)
        if (std::memcmp(file.data() + at, kEnd, sizeof kEnd) == 0) return true;
    return false;
}

// Whether a PNG has a tRNS chunk, which makes a colour or a palette entry
// transparent; it comes before the first IDAT.
bool PngHasTransparency(std::span<const std::uint8_t> file) {
    static constexpr std::uint8_t kTransparency[] = {'t', 'R', 'N', 'S'}, kData[] = {'I', 'D', 'A', 'T'};
    for (std::uint64_t at = 8; at + 8 <= file.size(); at += std::uint64_t{12} + Big32(file, at)) {
        const std::uint8_t* type = file.data() + at + 4;
        if (std::memcmp(type, kData, 4) == 0) return false;
        if (std::memcmp(type, kTransparency, 4) == 0) return true;
    }
    return false;
}

// Whether the decoded picture may hold pixels that are not opaque; only
// then is it decoded with alpha, to be laid over black.
bool MayBeTransparent(Format format, std::span<const std::uint8_t> file, int channels) {
    return format == Format::Gif || channels == 2 || channels == 4 || (format == Format::Png && PngHasTransparency(file));
}

void LayOverBlack(std::uint8_t* rgba, std::uint64_t pixels) {
    std::uint8_t* rgb = rgba;
    for (std::uint64_t i = 0; i < pixels; ++i, rgba += 4, rgb += 3) {
        const unsigned alpha = rgba[3];
        if (alpha == 255) {  // most pictures' every pixel, which the sum would give back as it is
            rgb[0] = rgba[0];
            rgb[1] = rgba[1];
            rgb[2] = rgba[2];
            continue;
        }
        for (int c = 0; c < 3; ++c) rgb[c] = static_cast<std::uint8_t>((rgba[c] * alpha + 127) / 255);
    }
}

}  // namespace

Result Decode(std::span<const std::uint8_t> file, picture::Picture& picture) {
    const Format format = FormatOf(file);
    if (format == Format::Unknown) return Result::UnknownFormat;
    if (file.size() > 0x7FFFFFFF) return Result::TooLarge;
    std::uint64_t claimedWidth = 0, claimedHeight = 0;
    if (ClaimedSize(format, file, claimedWidth, claimedHeight) && !WithinLimits(claimedWidth, claimedHeight))
        return Result::TooLarge;

    // An RLE bitmap is expanded first; so is its size checked.
    std::uint8_t* expanded = nullptr;
    std::size_t expandedSize = 0;
    if (format == Format::Bmp) {
        switch (ExpandRle(file, expanded, expandedSize)) {
            case RleResult::NotRle: break;
            case RleResult::Expanded: file = {expanded, expandedSize}; break;
            case RleResult::Corrupt: return Result::Corrupt;
            case RleResult::TooLarge: return Result::TooLarge;
            case RleResult::OutOfMemory: return Result::OutOfMemory;
        }
    }

    // What a whole file holds, before stb_image reads any of it.
    Result result = Result::Decoded;
    if ((format == Format::Png && !PngIsWhole(file)) || (format == Format::Jpeg && !JpegIsWhole(file)) ||
        (format == Format::Gif && !GifIsWhole(file)) || (format == Format::Bmp && !BmpIsWhole(file)))
        result = Result::Corrupt;
    int width = 0, height = 0, channels = 0;
    const auto size = static_cast<int>(file.size());
    if (result == Result::Decoded) {
        const bool known = stbi_info_from_memory(file.data(), size, &width, &height, &channels);
        if (height < 0) height = -height;  // a top-down BMP's, as its header has it
        if (!known || width <= 0 || height <= 0) {
            result = Result::Corrupt;
        } else if (!WithinLimits(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height))) {
            result = Result::TooLarge;
        }
    }
    std::uint8_t* pixels = nullptr;
    const bool withAlpha = result == Result::Decoded && MayBeTransparent(format, file, channels);
    if (result == Result::Decoded) {
        pixels = stbi_load_from_memory(file.data(), size, &width, &height, &channels, withAlpha ? 4 : 3);
        if (pixels == nullptr) {
            const char* reason = stbi_failure_reason();
            result = reason != nullptr && std::strcmp(reason, "outofmem") == 0 ? Result::OutOfMemory : Result::Corrupt;
        }
    }
    ReleaseExpanded(expanded);
    if (result != Result::Decoded) return result;

    if (withAlpha) LayOverBlack(pixels, std::uint64_t(width) * std::uint64_t(height));
    picture.width = static_cast<std::uint32_t>(width);
    picture.height = static_cast<std::uint32_t>(height);
    picture.rgb = pixels;
    return Result::Decoded;
}

void Release(picture::Picture& picture) {
    stbi_image_free(const_cast<std::uint8_t*>(picture.rgb));
    picture.rgb = nullptr;
}

}  // namespace pix::decode
