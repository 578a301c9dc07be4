#include "container.h"

#include <algorithm>
#include <cstring>

#include <zlib.h>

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

// Whether the CRC of the `count` bytes at `at` is the one stored after
// them: PNG's CRC-32 (ISO 3309), zlib's crc32 as libpng's is.
bool CrcRight(Source& source, std::uint64_t at, std::uint64_t count) {
    uLong crc = crc32_z(0, nullptr, 0);
    for (const std::uint64_t end = at + count; at < end;) {
        const std::span<const std::uint8_t> bytes = BytesAt(source, at, UpToAPiece(end - at));
        if (bytes.empty()) return false;
        crc = crc32_z(crc, bytes.data(), bytes.size());
        at += bytes.size();
    }
    const std::span<const std::uint8_t> stored = BytesAt(source, at, 4);
    return stored.size() == 4 && crc == Big32(stored, 0);
}

// JPEG's markers of a frame header: SOF0 to SOF15, less DHT, JPG and DAC.
bool IsFrameHeader(std::uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// From `at`, past the bytes that are 0xFF (`fill`) or not, to the first
// of the other kind: false where the file ends first.
bool PassOver(Source& source, std::uint64_t& at, bool fill) {
    for (;;) {
        const std::span<const std::uint8_t> bytes = BytesAt(source, at, kPieceBytes);
        if (bytes.empty()) return false;
        std::size_t i = 0;
        while (i < bytes.size() && (bytes[i] == 0xFF) == fill) ++i;
        at += i;
        if (i < bytes.size()) return true;
    }
}

// From `at`, the next JPEG marker as libjpeg finds it: bytes other than
// 0xFF before it are passed over, and so are fill bytes (0xFF) and
// stuffed zeros. `at` is left after the marker; 0 where the file ends.
std::uint8_t NextMarker(Source& source, std::uint64_t& at) {
    for (;;) {
        if (!PassOver(source, at, false) || !PassOver(source, at, true)) return 0;
        const std::uint8_t marker = BytesAt(source, at++, 1)[0];
        if (marker != 0) return marker;
    }
}

// Past a scan's entropy-coded data, to the marker that ends it: one that
// is neither a stuffed zero nor a restart.
void SkipScanData(Source& source, std::uint64_t& at) {
    for (;;) {
        const std::span<const std::uint8_t> bytes = BytesAt(source, at, kPieceBytes);
        if (bytes.size() < 2) break;
        for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
            const void* fill = std::memchr(bytes.data() + i, 0xFF, bytes.size() - 1 - i);
            if (fill == nullptr) break;
            i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(fill) - bytes.data());
            const std::uint8_t next = bytes[i + 1];
            if (next != 0 && next != 0xFF && (next < 0xD0 || next > 0xD7)) {
                at += i;
                return;
            }
        }
        at += bytes.size() - 1;
    }
    at = source.size;
}

// The frame headers of progressive JPEGs: SOF2, SOF6, SOF10 and SOF14.
bool IsProgressive(std::uint8_t marker) { return (marker & 0x03) == 0x02; }

// Past a GIF's data sub-blocks, to after the empty one that ends them.
bool SkipSubBlocks(Source& source, std::uint64_t& at) {
    for (;;) {
        const std::span<const std::uint8_t> length = BytesAt(source, at, 1);
        if (length.empty()) return false;
        at += 1 + length[0];
        if (length[0] == 0) return true;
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

Format FormatOf(Source& source) { return FormatOf(BytesAt(source, 0, 8)); }

Result ReadPngLayout(Source& source, PngLayout& layout) {
    // The signature, then IHDR: its length (13), type, data and CRC.
    constexpr std::size_t kHeaderEnd = 8 + 4 + 4 + 13 + 4;
    const std::span<const std::uint8_t> header = BytesAt(source, 0, kHeaderEnd);
    if (header.size() < 24 || Big32(header, 8) != 13 || !Is(header, 12, "IHDR")) return Result::Corrupt;
    layout.width = Big32(header, 16);
    layout.height = Big32(header, 20);
    if (layout.width == 0 || layout.height == 0 || layout.width > INT32_MAX || layout.height > INT32_MAX)
        return Result::Corrupt;
    layout.interlaced = header.size() > 28 && header[28] != 0;
    if (!WithinLimits(layout.width, layout.height, layout.interlaced ? Decoding::Whole : Decoding::ByRows))
        return Result::TooLarge;
    if (header.size() < kHeaderEnd || !CrcRight(source, 12, 17)) return Result::Corrupt;
    bool exifSeen = false;
    enum { Before, Within, After } data = Before;  // where the chunks are against the run of IDAT chunks
    for (std::uint64_t at = kHeaderEnd;;) {
        const std::span<const std::uint8_t> start = BytesAt(source, at, 8);
        if (start.size() < 8 || at + 12 > source.size) return Result::Corrupt;
        const std::uint64_t length = Big32(start, 0);
        if (length > INT32_MAX || at + 12 + length > source.size) return Result::Corrupt;
        const bool idat = Is(start, 4, "IDAT"), iend = Is(start, 4, "IEND"), exif = Is(start, 4, "eXIf");
        if (!CrcRight(source, at + 4, 4 + length)) return Result::Corrupt;
        if (idat) {
            if (data == After) return Result::Corrupt;
            // A turned picture is decoded whole.
            if (data == Before && layout.orientation != 1 && !WithinLimits(layout.width, layout.height, Decoding::Whole))
                return Result::TooLarge;
            data = Within;
        } else {
            if (data == Within) data = After;
            if (iend) return data == After ? Result::Decoded : Result::Corrupt;
            if (exif && data == Before && !exifSeen) {
                exifSeen = true;
                layout.orientation = TiffOrientation(BytesAt(source, at + 8, UpToAPiece(length)));
            }
        }
        at += 12 + length;
    }
}

// A JPEG decoded into the whole picture's coefficients is judged against
// the limits of a picture decoded whole; a turned one is judged so once
// its reduction is known.
Result JpegWithinLimits(const JpegLayout& layout) {
    const Decoding decoding = layout.everyScanHeld ? Decoding::Whole : Decoding::ByRows;
    const bool within = layout.width <= kLargestJpegSide && layout.height <= kLargestJpegSide &&
                        WithinLimits(layout.width, layout.height, decoding);
    return within ? Result::Decoded : Result::TooLarge;
}

Result ReadJpegLayout(Source& source, JpegLayout& layout) {
    bool framed = false, scanned = false, exifSeen = false;
    unsigned components = 0;
    for (std::uint64_t at = 2;;) {
        const std::uint8_t marker = NextMarker(source, at);
        if (marker == 0) return Result::Corrupt;  // the file ends before its EOI
        if (marker == 0xD9) return scanned ? Result::Decoded : Result::Corrupt;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // TEM, RSTn: no length
        const std::span<const std::uint8_t> lengthBytes = BytesAt(source, at, 2);
        if (lengthBytes.size() < 2) return Result::Corrupt;
        const std::size_t length = Big16(lengthBytes, 0);
        if (length < 2 || at + length > source.size) return Result::Corrupt;
        const std::span<const std::uint8_t> segment = BytesAt(source, at + 2, length - 2);
        if (segment.size() != length - 2) return Result::Corrupt;
        at += length;
        if (IsFrameHeader(marker) && !framed) {
            if (segment.size() < 6) return Result::Corrupt;
            framed = true;
            layout.height = Big16(segment, 1);
            layout.width = Big16(segment, 3);
            components = segment[5];
            layout.everyScanHeld = IsProgressive(marker);
            if (layout.width == 0 || layout.height == 0) return Result::Corrupt;
            if (JpegWithinLimits(layout) != Result::Decoded) return Result::TooLarge;
        } else if (marker == 0xE1 && !exifSeen && IsExif(segment)) {
            exifSeen = true;
            layout.orientation = ExifOrientation(segment);
        } else if (marker == 0xDA) {
            if (!framed) return Result::Corrupt;
            if (!scanned && !segment.empty() && segment[0] < components) {
                layout.everyScanHeld = true;  // the other components come in later scans
                if (JpegWithinLimits(layout) != Result::Decoded) return Result::TooLarge;
            }
            scanned = true;
            SkipScanData(source, at);
        }
    }
}

Result ReadGifLayout(Source& source, GifLayout& layout) {
    const std::span<const std::uint8_t> header = BytesAt(source, 0, 13);
    if (header.size() < 13) return Result::Corrupt;
    const std::uint32_t screenWidth = Little16(header, 6), screenHeight = Little16(header, 8);
    const std::uint8_t globalFlags = header[10];
    if (!WithinLimits(screenWidth, screenHeight, Decoding::ByRows)) return Result::TooLarge;
    std::uint64_t at = 13 + GifTableBytes(globalFlags);
    for (;;) {
        // An extension (a graphic control block tells the transparent
        // entry), or the frame's image descriptor.
        const std::span<const std::uint8_t> block = BytesAt(source, at, 10);
        if (block.empty()) return Result::Corrupt;
        if (block[0] == 0x21) {
            if (block.size() < 2) return Result::Corrupt;
            if (block[1] == 0xF9 && block.size() >= 7 && block[2] == 4)
                layout.transparent = (block[3] & 1) != 0 ? block[6] : -1;
            at += 2;
            if (!SkipSubBlocks(source, at)) return Result::Corrupt;
            continue;
        }
        if (block[0] != 0x2C || block.size() < 10) return Result::Corrupt;  // the trailer before any frame too
        layout.frameLeft = Little16(block, 1);
        layout.frameTop = Little16(block, 3);
        layout.frameWidth = Little16(block, 5);
        layout.frameHeight = Little16(block, 7);
        const std::uint8_t flags = block[9];
        layout.interlaced = (flags & 0x40) != 0;
        const std::uint8_t tableFlags = (flags & 0x80) != 0 ? flags : globalFlags;
        layout.tableAt = (flags & 0x80) != 0 ? at + 10 : 13;
        layout.colours = static_cast<unsigned>(GifTableBytes(tableFlags) / 3);
        layout.dataAt = at + 10 + GifTableBytes(flags);
        at = layout.dataAt + 1;  // past the LZW code size
        if (!SkipSubBlocks(source, at) || layout.frameWidth == 0 || layout.frameHeight == 0) return Result::Corrupt;
        layout.width = std::max(screenWidth, layout.frameLeft + layout.frameWidth);
        layout.height = std::max(screenHeight, layout.frameTop + layout.frameHeight);
        // An interlaced frame is decoded whole.
        const Decoding decoding = layout.interlaced ? Decoding::Whole : Decoding::ByRows;
        return WithinLimits(layout.width, layout.height, decoding) ? Result::Decoded : Result::TooLarge;
    }
}

}  // namespace pix::decode
