/*
 * Builds bitmap, EXIF and GIF bytes field by field for tests, and measures how near a converted
 * screen comes to a reference picture. Fields go through the two append helpers, which carry the
 * byte order, so the file builders can write broken values exactly as given. The comparison
 * functions expand a screen file to RGB samples and reduce two such lists to one decibel figure.
 * Nothing is kept between calls.
 */
#include "pictures.h"

#include <algorithm>
#include <cmath>

#include "images.h"

namespace pix::test {
namespace {

void Append16(Bytes& bytes, std::uint32_t value, bool little = true) {
    const auto low = static_cast<std::uint8_t>(value), high = static_cast<std::uint8_t>(value >> 8);
    bytes.push_back(little ? low : high);
    bytes.push_back(little ? high : low);
}

// Orders the two halves here and the bytes of each in Append16: 0x01020304 becomes 04 03 02 01, or
// 01 02 03 04 when `little` is false.
void Append32(Bytes& bytes, std::uint32_t value, bool little = true) {
    Append16(bytes, little ? value & 0xFFFF : value >> 16, little);
    Append16(bytes, little ? value >> 16 : value & 0xFFFF, little);
}

}  // namespace

Bytes MakeBitmap(const BitmapFields& f) {
    Bytes header;
    if (f.headerSize == 12) {
        Append32(header, 12);
        Append16(header, static_cast<std::uint32_t>(f.width));
        Append16(header, static_cast<std::uint32_t>(f.height));
        Append16(header, f.planes);
        Append16(header, f.bits);
    } else {
        for (const std::uint32_t field : {f.headerSize, static_cast<std::uint32_t>(f.width), static_cast<std::uint32_t>(f.height)})
            Append32(header, field);
        Append16(header, f.planes);
        Append16(header, f.bits);
        for (const std::uint32_t field : {f.compression, 0u, 2835u, 2835u, f.coloursUsed, 0u}) Append32(header, field);
        // The fields above fill 40 bytes; a larger header is padded with zeros, a smaller one cut.
        header.resize(f.headerSize, 0);
        // Masks lie inside a header longer than 40 bytes, as many as fit: 52 bytes hold three, 56
        // a fourth at offset 52. With exactly 40 they follow the header instead.
        if (f.headerSize > 40)
            for (std::size_t i = 0; i < f.masks.size() && 40 + 4 * i + 4 <= f.headerSize; ++i) Put32(header, 40 + 4 * i, f.masks[i]);
    }
    if (f.headerSize == 40)
        for (const std::uint32_t mask : f.masks) Append32(header, mask);
    for (const std::uint32_t colour : f.colours) {
        header.insert(header.end(), {static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(colour >> 8),
                                     static_cast<std::uint8_t>(colour >> 16)});
        // Entries are blue, green, red, with a fourth byte except after the 12-byte header.
        if (f.headerSize != 12) header.push_back(0);
    }
    Bytes file = {'B', 'M'};
    // A negative `pixelsAt` means the true offset. One given changes only this field: the pixels
    // still follow the colour table directly.
    const auto pixelsAt = static_cast<std::uint32_t>(f.pixelsAt >= 0 ? f.pixelsAt : 14 + static_cast<std::int64_t>(header.size()));
    const auto size = static_cast<std::uint32_t>(14 + header.size() + f.pixels.size());
    // A `fileSize` of 1 stands for the real size; other values, 0 included, are written as they
    // are.
    for (const std::uint32_t field : {f.fileSize == 1 ? size : f.fileSize, 0u, pixelsAt}) Append32(file, field);
    file.insert(file.end(), header.begin(), header.end());
    file.insert(file.end(), f.pixels.begin(), f.pixels.end());
    return file;
}

Bytes StoredRows(const std::vector<Bytes>& rows) {
    Bytes stored;
    for (const Bytes& row : rows) {
        stored.insert(stored.end(), row.begin(), row.end());
        // The outer remainder keeps full rows unpadded: 5 bytes gain 3, 8 gain none.
        stored.resize(stored.size() + (4 - row.size() % 4) % 4, 0);
    }
    return stored;
}

Bytes ExifSegment(bool little, std::uint16_t orientation, std::uint16_t type, std::uint32_t count) {
    Bytes tiff = little ? Bytes{'I', 'I'} : Bytes{'M', 'M'};
    Append16(tiff, 42, little);
    Append32(tiff, 8, little);  // the first directory, right here
    Append16(tiff, 2, little);  // entries
    // ImageWidth, a LONG, then the orientation; a SHORT value lies in the
    // first two bytes of the value field.
    Append16(tiff, 256, little);
    Append16(tiff, 4, little);
    Append32(tiff, 1, little);
    Append32(tiff, 640, little);
    Append16(tiff, 274, little);
    Append16(tiff, type, little);
    Append32(tiff, count, little);
    Append16(tiff, orientation, little);
    Append16(tiff, 0, little);
    Append32(tiff, 0, little);  // no next directory
    Bytes segment = {0xFF, 0xE1};
    // The length is big-endian whatever the TIFF's order, and counts itself but not the marker: 2
    // + 6 + 38 = 46.
    Append16(segment, static_cast<std::uint32_t>(2 + 6 + tiff.size()), false);
    segment.insert(segment.end(), {'E', 'x', 'i', 'f', 0, 0});
    segment.insert(segment.end(), tiff.begin(), tiff.end());
    return segment;
}

Bytes WithSegment(const Bytes& jpeg, const Bytes& segment) {
    Bytes with = jpeg;
    // Goes in right after the two-byte start-of-image marker, so `jpeg` must hold at least those.
    with.insert(with.begin() + 2, segment.begin(), segment.end());
    return with;
}

namespace {

// Needs all 64768 bytes, unchecked: 64000 pixels, then 256 palette entries of three. The 6-bit
// values are stretched so that 63 becomes 255.
std::vector<double> Shown(const Bytes& screen) {
    std::vector<double> shown;
    for (std::size_t i = 0; i < 64000; ++i)
        for (std::size_t c = 0; c < 3; ++c) shown.push_back((screen[64000 + 3 * screen[i] + c] & 63) * 255.0 / 63.0);
    return shown;
}

// Lists of unequal length score 0 and identical ones 99, which avoids dividing by zero. Samples
// that all differ by 1 give about 48.1.
double Psnr(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size()) return 0;
    double squares = 0;
    for (std::size_t i = 0; i < a.size(); ++i) squares += (a[i] - b[i]) * (a[i] - b[i]);
    return squares == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / squares);
}

}  // namespace

double ShownPsnr(const Bytes& screen, const Bytes& rgb) { return Psnr(Shown(screen), std::vector<double>(rgb.begin(), rgb.end())); }

double ShownPsnrOfScreens(const Bytes& screen, const Bytes& other) { return Psnr(Shown(screen), Shown(other)); }

// Gives the first frame the original global table as its own and reverses the global one's
// entries, so a reader that ignores the local table shows wrong colours. The file must have its 13
// bytes of header and screen descriptor.
Bytes WithLocalColourTable(const Bytes& gif) {
    Bytes moved = gif;
    // The low three bits hold the size: 6 means 3 << 7 = 384 bytes, 128 entries.
    const std::size_t tableBytes = (gif[10] & 0x80) != 0 ? std::size_t{3} << ((gif[10] & 7) + 1) : 0;
    const auto table = gif.begin() + 13;
    for (std::size_t i = 0; i < tableBytes; i += 3)
        std::copy_n(table + static_cast<std::ptrdiff_t>(tableBytes - 3 - i), 3, moved.begin() + 13 + static_cast<std::ptrdiff_t>(i));
    std::size_t at = 13 + tableBytes;
    while (at < gif.size() && gif[at] == 0x21) {  // an extension: its label, then sub-blocks to an empty one
        at += 2;
        while (at < gif.size() && gif[at] != 0) at += 1 + gif[at];
        ++at;
    }
    // Without a whole image descriptor here, only the reversed global table is returned.
    if (at + 10 > gif.size() || gif[at] != 0x2C) return moved;
    moved[at + 9] = static_cast<std::uint8_t>(0x80 | (gif[10] & 7));
    // The local table belongs straight after the 10-byte descriptor. `table` points into `gif`, so
    // growing `moved` leaves it valid.
    moved.insert(moved.begin() + static_cast<std::ptrdiff_t>(at + 10), table, table + static_cast<std::ptrdiff_t>(tableBytes));
    return moved;
}

}  // namespace pix::test
