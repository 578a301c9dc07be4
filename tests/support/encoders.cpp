/*
 * Builds PNG and GIF files in memory, byte by byte, from the fields, chunks and pixel entries a
 * caller gives. For PNG, rows pass through PngImageData into an uncompressed zlib stream, which
 * the caller puts in a chunk for PngFile to frame and checksum. For GIF, MakeGif writes the
 * header, colour tables and frames, running each frame's entries through row reordering, LZW
 * coding and sub-blocks as its fields ask. Values are mostly written as given, without checks, so
 * keeping them consistent is up to the caller.
 */
#include "encoders.h"

#include <unordered_map>

namespace pix::test {
namespace {

void AppendBig32(Bytes& bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

void AppendLittle16(Bytes& bytes, std::uint32_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Bits packed low bit first, as GIF's codes are.
struct BitPacker {
    Bytes bytes;
    std::uint32_t bits = 0;
    unsigned count = 0;
    // A code must have no bits above its width, or they would be ORed into the next code. Fewer
    // than 8 bits wait between calls, so a 12-bit code needs at most 19 of the 32. Putting 4, 1
    // and 6 at width 3 gives 0x18C: byte 0x8C goes out and one bit, 1, stays.
    void Put(unsigned code, unsigned width) {
        bits |= std::uint32_t{code} << count;
        for (count += width; count >= 8; count -= 8, bits >>= 8) bytes.push_back(static_cast<std::uint8_t>(bits));
    }
    // Pads the last byte with zero bits. To be called once, at the end: count isn't reset, so a
    // second call would add the partial byte again.
    Bytes Done() {
        if (count > 0) bytes.push_back(static_cast<std::uint8_t>(bits));
        return bytes;
    }
};

// The classic LZW encoder: the longest string the table holds, its code,
// and that string and the next entry as a new code. Its table runs one
// code ahead of the decoder's, which makes each entry one code later, so
// the width grows when the encoder's next code is past it.
Bytes LzwEncode(const Bytes& entries, unsigned rootBits, bool clearWhenFull) {
    const unsigned clear = 1u << rootBits, end = clear + 1;
    BitPacker out;
    unsigned width = rootBits + 1, next = end + 1;
    std::unordered_map<std::uint32_t, unsigned> table;
    out.Put(clear, width);
    const auto added = [&] {
        if (next < 4096) ++next;
        // With rootBits 2, next starts at 6 and width at 3; the third code after the clear takes
        // next to 9, past 8, so the fourth is written in 4 bits. At 12 bits the width stays put.
        if (next > (1u << width) && width < 12) ++width;
    };
    int string = -1;
    for (const std::uint8_t entry : entries) {
        if (string < 0) {
            string = entry;
            continue;
        }
        // A string's code is below 4096 and an entry is one byte, so each pair has a key of its
        // own.
        const std::uint32_t key = static_cast<std::uint32_t>(string) << 8 | entry;
        const auto found = table.find(key);
        if (found != table.end()) {
            string = static_cast<int>(found->second);
            continue;
        }
        out.Put(static_cast<unsigned>(string), width);
        if (next < 4096) table[key] = next;
        added();
        string = entry;
        // Without the clear, the full table stays in use, with no new entries, to the end of the
        // data.
        if (next == 4096 && clearWhenFull) {
            out.Put(clear, width);
            table.clear();
            width = rootBits + 1;
            next = end + 1;
        }
    }
    out.Put(static_cast<unsigned>(string), width);
    // The last code counts too: it may widen the end code that follows.
    added();
    out.Put(end, width);
    return out.Done();
}

// 600 bytes become blocks of 255, 255 and 90, each after its length byte, then the zero that ends
// the list. Empty data gives the zero alone.
Bytes SubBlocks(const Bytes& data) {
    Bytes blocks;
    for (std::size_t at = 0; at < data.size(); at += 255) {
        const std::size_t length = std::min<std::size_t>(255, data.size() - at);
        blocks.push_back(static_cast<std::uint8_t>(length));
        blocks.insert(blocks.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                      data.begin() + static_cast<std::ptrdiff_t>(at + length));
    }
    blocks.push_back(0);
    return blocks;
}

// The entries in the order an interlaced frame stores its rows.
Bytes Interlaced(const Bytes& entries, std::size_t width, std::size_t height) {
    Bytes stored;
    // A frame of 10 rows is stored as 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
    for (const auto& [first, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
        for (std::size_t y = first; y < height; y += step)
            stored.insert(stored.end(), entries.begin() + static_cast<std::ptrdiff_t>(y * width),
                          entries.begin() + static_cast<std::ptrdiff_t>((y + 1) * width));
    return stored;
}

}  // namespace

std::uint32_t PngCrc(const Bytes& bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (const std::uint8_t byte : bytes) {
        c ^= byte;
        for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
}

Bytes PngFile(const std::vector<PngChunk>& chunks) {
    Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const PngChunk& chunk : chunks) {
        AppendBig32(file, static_cast<std::uint32_t>(chunk.data.size()));
        Bytes typeAndData(chunk.type.begin(), chunk.type.end());
        typeAndData.insert(typeAndData.end(), chunk.data.begin(), chunk.data.end());
        file.insert(file.end(), typeAndData.begin(), typeAndData.end());
        // The checksum covers the type and the data but not the length, which counts the data
        // alone.
        AppendBig32(file, PngCrc(typeAndData));
    }
    return file;
}

Bytes PngHeader(std::uint32_t width, std::uint32_t height, std::uint8_t colourType) {
    Bytes header;
    AppendBig32(header, width);
    AppendBig32(header, height);
    header.insert(header.end(), {8, colourType, 0, 0, 0});
    return header;
}

Bytes ZlibStored(const Bytes& raw) {
    Bytes stream = {0x78, 0x01};
    std::size_t at = 0;
    // The body runs at least once, so empty input still gets a final block, of length 0. A stored
    // block's length has 16 bits: 70000 bytes are split into 65535 and 4465.
    do {
        const std::size_t length = std::min<std::size_t>(65535, raw.size() - at);
        stream.push_back(at + length == raw.size() ? 1 : 0);  // the last block's flag
        AppendLittle16(stream, static_cast<std::uint32_t>(length));
        AppendLittle16(stream, static_cast<std::uint32_t>(~length & 0xFFFF));
        stream.insert(stream.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                      raw.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    } while (at < raw.size());
    std::uint32_t a = 1, b = 0;  // Adler-32
    for (const std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    AppendBig32(stream, b << 16 | a);
    return stream;
}

Bytes PngImageData(const Bytes& rows, std::size_t rowBytes) {
    Bytes filtered;
    for (std::size_t at = 0; at < rows.size(); at += rowBytes) {
        // Filter type 0 leaves the row's bytes as they are. The rows must be whole ones: two of 3
        // bytes become 8 bytes here.
        filtered.push_back(0);
        filtered.insert(filtered.end(), rows.begin() + static_cast<std::ptrdiff_t>(at),
                        rows.begin() + static_cast<std::ptrdiff_t>(at + rowBytes));
    }
    return ZlibStored(filtered);
}

// The field stands for a table of 2 << bits colours: 5 colours need 8 places, so 2; 256 give 7,
// the most its three bits hold.
std::uint8_t GifTableBits(const std::vector<std::uint32_t>& colours) {
    std::uint8_t bits = 0;
    while ((2u << bits) < colours.size()) ++bits;
    return bits;
}

Bytes GifTable(const std::vector<std::uint32_t>& colours) {
    Bytes table;
    for (const std::uint32_t colour : colours)
        table.insert(table.end(), {static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(colour >> 8),
                                   static_cast<std::uint8_t>(colour)});
    // Filled up with black to the size the field declares: 5 colours take 15 bytes and are padded
    // to 24.
    table.resize(std::size_t{3} << (GifTableBits(colours) + 1), 0);
    return table;
}

Bytes MakeGif(const GifFields& fields) {
    Bytes file = {'G', 'I', 'F', '8', '9', 'a'};
    AppendLittle16(file, fields.width);
    AppendLittle16(file, fields.height);
    const bool global = !fields.table.empty();
    file.insert(file.end(), {static_cast<std::uint8_t>(global ? 0xF0 | GifTableBits(fields.table) : 0x70), 0, 0});
    if (global) {
        const Bytes table = GifTable(fields.table);
        file.insert(file.end(), table.begin(), table.end());
    }
    for (const GifFrameFields& frame : fields.frames) {
        // The delay is written only here, so a frame with a negative transparent index has none in
        // the file.
        if (frame.transparent >= 0) {
            file.insert(file.end(), {0x21, 0xF9, 4, static_cast<std::uint8_t>(frame.transparentFlag ? 1 : 0)});
            AppendLittle16(file, frame.delay);
            file.insert(file.end(), {static_cast<std::uint8_t>(frame.transparent), 0});
        }
        file.push_back(0x2C);
        for (const std::uint16_t field : {frame.left, frame.top, frame.width, frame.height}) AppendLittle16(file, field);
        const bool local = !frame.table.empty();
        file.push_back(static_cast<std::uint8_t>((local ? 0x80 | GifTableBits(frame.table) : 0) | (frame.interlaced ? 0x40 : 0)));
        if (local) {
            const Bytes table = GifTable(frame.table);
            file.insert(file.end(), table.begin(), table.end());
        }
        file.push_back(static_cast<std::uint8_t>(frame.rootBits));
        // An interlaced frame needs entries for its full width and height even when codes are
        // given, as the reordering comes first.
        const Bytes stored = frame.interlaced ? Interlaced(frame.entries, frame.width, frame.height) : frame.entries;
        // Codes given by the caller replace the encoder's output unchanged, which allows streams
        // LzwEncode would never write.
        const Bytes blocks = SubBlocks(frame.codes.empty() ? LzwEncode(stored, frame.rootBits, frame.clearWhenFull) : frame.codes);
        file.insert(file.end(), blocks.begin(), blocks.end());
    }
    if (fields.trailer) file.push_back(0x3B);
    return file;
}

// Adds no clear or end code and doesn't adjust widths; the caller lists every code itself.
Bytes PackCodes(const std::vector<std::pair<unsigned, unsigned>>& codesAndWidths) {
    BitPacker out;
    for (const auto& [code, width] : codesAndWidths) out.Put(code, width);
    return out.Done();
}

}  // namespace pix::test
