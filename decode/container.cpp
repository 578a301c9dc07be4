#include "container.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "byte_order.h"
#include "exif.h"
#include "inputs.h"
#include "pixels.h"

namespace pix::decode {
namespace {

bool StartsWith(std::span<const std::uint8_t> file, std::span<const std::uint8_t> signature) {
    return file.size() >= signature.size() && std::memcmp(file.data(), signature.data(), signature.size()) == 0;
}

bool Is(std::span<const std::uint8_t> bytes, std::size_t at, const char (&text)[5]) {
    return std::memcmp(bytes.data() + at, text, 4) == 0;
}

// PNG's CRC-32 (ISO 3309), over a chunk's type and data, eight bytes at a
// step: table k gives the CRC of a byte followed by k zero bytes, so that
// every chunk of a large picture is checked in a few milliseconds.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;
constexpr CrcTables kCrcTables = [] {
    CrcTables tables{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables[0][n] = c;
    }
    for (std::size_t k = 1; k < 8; ++k)
        for (std::size_t n = 0; n < 256; ++n) tables[k][n] = (tables[k - 1][n] >> 8) ^ tables[0][tables[k - 1][n] & 0xFF];
    return tables;
}();

std::uint32_t Crc32(std::span<const std::uint8_t> bytes) {
    const CrcTables& t = kCrcTables;
    std::uint32_t c = 0xFFFFFFFFu;
    std::size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
        const std::uint32_t low = c ^ Little32(bytes, at), high = Little32(bytes, at + 4);
        c = t[7][low & 0xFF] ^ t[6][low >> 8 & 0xFF] ^ t[5][low >> 16 & 0xFF] ^ t[4][low >> 24] ^ t[3][high & 0xFF] ^
            t[2][high >> 8 & 0xFF] ^ t[1][high >> 16 & 0xFF] ^ t[0][high >> 24];
    }
    for (; at < bytes.size(); ++at) c = t[0][(c ^ bytes[at]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// JPEG's markers of a frame header: SOF0 to SOF15, less DHT, JPG and DAC.
bool IsFrameHeader(std::uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// From `at`, the next JPEG marker as libjpeg finds it: bytes other than
// 0xFF before it are passed over, and so are fill bytes (0xFF) and
// stuffed zeros. `at` is left after the marker; 0 where the file ends.
std::uint8_t NextMarker(std::span<const std::uint8_t> file, std::size_t& at) {
    for (;;) {
        while (at < file.size() && file[at] != 0xFF) ++at;
        while (at < file.size() && file[at] == 0xFF) ++at;
        if (at >= file.size()) return 0;
        const std::uint8_t marker = file[at++];
        if (marker != 0) return marker;
    }
}

// Past a scan's entropy-coded data, to the marker that ends it: one that
// is neither a stuffed zero nor a restart.
void SkipScanData(std::span<const std::uint8_t> file, std::size_t& at) {
    for (; at + 1 < file.size(); ++at) {
        const std::uint8_t next = file[at + 1];
        if (file[at] == 0xFF && next != 0 && next != 0xFF && (next < 0xD0 || next > 0xD7)) return;
    }
    at = file.size();
}

// Past a GIF's data sub-blocks, to after the empty one that ends them.
bool SkipSubBlocks(std::span<const std::uint8_t> file, std::size_t& at) {
    for (;;) {
        if (at >= file.size()) return false;
        const std::size_t length = file[at];
        at += 1 + length;
        if (length == 0) return true;
    }
}

std::size_t GifTableBytes(std::uint8_t flags) { return (flags & 0x80) != 0 ? std::size_t{3} << ((flags & 7) + 1) : 0; }

}  // namespace

Format FormatOf(std::span<const std::uint8_t> file) {
    if (StartsWith(file, kPngSignature)) return Format::Png;
    if (StartsWith(file, kJpegSignature)) return Format::Jpeg;
    if (StartsWith(file, kGif87Signature) || StartsWith(file, kGif89Signature)) return Format::Gif;
    if (StartsWith(file, kBmpSignature)) return Format::Bmp;
    return Format::Unknown;
}

Result ReadPngLayout(std::span<const std::uint8_t> file, PngLayout& layout) {
    // The signature, then IHDR: its length (13), type, data and CRC.
    constexpr std::size_t kHeaderEnd = 8 + 4 + 4 + 13 + 4;
    if (file.size() < 24 || Big32(file, 8) != 13 || !Is(file, 12, "IHDR")) return Result::Corrupt;
    layout.width = Big32(file, 16);
    layout.height = Big32(file, 20);
    if (layout.width == 0 || layout.height == 0 || layout.width > INT32_MAX || layout.height > INT32_MAX)
        return Result::Corrupt;
    if (!WithinLimits(layout.width, layout.height)) return Result::TooLarge;
    if (file.size() < kHeaderEnd || Crc32(file.subspan(12, 17)) != Big32(file, 29)) return Result::Corrupt;
    layout.interlaced = file[28] != 0;
    enum { Before, Within, After } data = Before;  // where the chunks are against the run of IDAT chunks
    for (std::uint64_t at = kHeaderEnd;;) {
        if (at + 12 > file.size()) return Result::Corrupt;
        const auto here = static_cast<std::size_t>(at);
        const std::uint64_t length = Big32(file, here);
        if (length > INT32_MAX || at + 12 + length > file.size()) return Result::Corrupt;
        const auto size = static_cast<std::size_t>(length);
        if (Crc32(file.subspan(here + 4, 4 + size)) != Big32(file, here + 8 + size)) return Result::Corrupt;
        if (Is(file, here + 4, "IDAT")) {
            if (data == After) return Result::Corrupt;
            data = Within;
        } else {
            if (data == Within) data = After;
            if (Is(file, here + 4, "IEND")) return data == After ? Result::Decoded : Result::Corrupt;
            if (Is(file, here + 4, "eXIf") && data == Before && layout.exif.empty()) layout.exif = file.subspan(here + 8, size);
        }
        at += 12 + length;
    }
}

Result ReadJpegLayout(std::span<const std::uint8_t> file, JpegLayout& layout) {
    bool framed = false, scanned = false;
    for (std::size_t at = 2;;) {
        const std::uint8_t marker = NextMarker(file, at);
        if (marker == 0) return Result::Corrupt;  // the file ends before its EOI
        if (marker == 0xD9) return scanned ? Result::Decoded : Result::Corrupt;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // TEM, RSTn: no length
        if (at + 2 > file.size()) return Result::Corrupt;
        const std::size_t length = Big16(file, at);
        if (length < 2 || at + length > file.size()) return Result::Corrupt;
        const std::span<const std::uint8_t> segment = file.subspan(at + 2, length - 2);
        at += length;
        if (IsFrameHeader(marker) && !framed) {
            if (segment.size() < 6) return Result::Corrupt;
            framed = true;
            layout.height = Big16(segment, 1);
            layout.width = Big16(segment, 3);
            if (layout.width == 0 || layout.height == 0) return Result::Corrupt;
            if (!WithinLimits(layout.width, layout.height)) return Result::TooLarge;
        } else if (marker == 0xE1 && layout.exif.empty() && IsExif(segment)) {
            layout.exif = segment;
        } else if (marker == 0xDA) {
            if (!framed) return Result::Corrupt;
            scanned = true;
            SkipScanData(file, at);
        }
    }
}

Result ReadGifLayout(std::span<const std::uint8_t> file, GifLayout& layout) {
    if (file.size() < 13) return Result::Corrupt;
    const std::uint32_t screenWidth = Little16(file, 6), screenHeight = Little16(file, 8);
    if (!WithinLimits(screenWidth, screenHeight)) return Result::TooLarge;
    std::size_t at = 13 + GifTableBytes(file[10]);
    for (;;) {
        if (at >= file.size()) return Result::Corrupt;
        if (file[at] == 0x21) {  // an extension; a graphic control block tells the transparent entry
            if (at + 2 > file.size()) return Result::Corrupt;
            const bool control = file[at + 1] == 0xF9;
            at += 2;
            if (control && at + 5 <= file.size() && file[at] == 4)
                layout.transparent = (file[at + 1] & 1) != 0 ? file[at + 4] : -1;
            if (!SkipSubBlocks(file, at)) return Result::Corrupt;
            continue;
        }
        if (file[at] != 0x2C || at + 10 > file.size()) return Result::Corrupt;  // the trailer before any frame too
        layout.frameLeft = Little16(file, at + 1);
        layout.frameTop = Little16(file, at + 3);
        layout.frameWidth = Little16(file, at + 5);
        layout.frameHeight = Little16(file, at + 7);
        const std::uint8_t flags = file[at + 9];
        layout.interlaced = (flags & 0x40) != 0;
        const std::uint8_t tableFlags = (flags & 0x80) != 0 ? flags : file[10];
        layout.tableAt = (flags & 0x80) != 0 ? at + 10 : 13;
        layout.colours = static_cast<unsigned>(GifTableBytes(tableFlags) / 3);
        layout.dataAt = at + 10 + GifTableBytes(flags);
        at = layout.dataAt + 1;  // past the LZW code size
        if (!SkipSubBlocks(file, at) || layout.frameWidth == 0 || layout.frameHeight == 0) return Result::Corrupt;
        layout.width = std::max(screenWidth, layout.frameLeft + layout.frameWidth);
        layout.height = std::max(screenHeight, layout.frameTop + layout.frameHeight);
        return WithinLimits(layout.width, layout.height) ? Result::Decoded : Result::TooLarge;
    }
}

}  // namespace pix::decode
