// PNG and GIF files written here byte by byte, with no program of the
// host, so that every host's tests can make the same ones and damage any
// part of them: PNG chunks (the image data in stored deflate blocks) and
// GIF frames (LZW codes as an encoder makes them, or codes given one by
// one).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cli.h"

namespace pix::test {

// PNG's CRC-32, over a chunk's type and data.
std::uint32_t PngCrc(const Bytes& typeAndData);

struct PngChunk {
    std::string type;
    Bytes data;
};
// The signature, then each chunk with its length and CRC.
Bytes PngFile(const std::vector<PngChunk>& chunks);
// IHDR's data: the size, 8 bits a sample, no interlacing.
Bytes PngHeader(std::uint32_t width, std::uint32_t height, std::uint8_t colourType);
// A zlib stream of stored blocks holding `raw`.
Bytes ZlibStored(const Bytes& raw);
// Rows of `rowBytes` bytes, each after filter byte 0, as a zlib stream.
Bytes PngImageData(const Bytes& rows, std::size_t rowBytes);

// A GIF colour table's bytes from 0xRRGGBB entries, padded with black to a
// power of two, 2 to 256 entries; and the size bits of its flags.
Bytes GifTable(const std::vector<std::uint32_t>& colours);
std::uint8_t GifTableBits(const std::vector<std::uint32_t>& colours);

struct GifFrameFields {
    std::uint16_t left = 0, top = 0, width = 0, height = 0;
    std::vector<std::uint32_t> table;  // its own colour table; none where empty
    bool interlaced = false;
    unsigned rootBits = 8;  // the LZW code size
    Bytes entries;  // rows top first, as shown
    bool clearWhenFull = true;  // or go on with the full table, as the format allows
    Bytes codes;  // where not empty, the image data in place of the entries' codes
    // A graphic control block before the frame, where `transparent` is 0
    // to 255: its flag set or not, a delay, the entry.
    int transparent = -1;
    bool transparentFlag = true;
    std::uint16_t delay = 0;
};
struct GifFields {
    std::uint16_t width = 0, height = 0;  // the logical screen
    std::vector<std::uint32_t> table;  // the global colour table; none where empty
    std::vector<GifFrameFields> frames;
    bool trailer = true;
};
Bytes MakeGif(const GifFields& fields);

// LZW codes, each of the width given, packed low bit first.
Bytes PackCodes(const std::vector<std::pair<unsigned, unsigned>>& codesAndWidths);

}  // namespace pix::test
