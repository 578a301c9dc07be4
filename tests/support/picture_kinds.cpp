#include "picture_kinds.h"

#include "encoders.h"
#include "pictures.h"

namespace pix::test {
namespace {

constexpr std::uint32_t kWidth = 320, kHeight = 200;
const std::string kCorrupt = "Error: Corrupt or truncated picture";

// Entry k of the pictures' 128 colours, none of them black: each value a
// multiple of 4.
std::uint32_t Colour(unsigned k) {
    return (4 * (k & 63)) << 16 | (4 * (10 + 40 * (k >> 6 & 1))) << 8 | (4 * ((k * 5) & 63));
}

std::vector<std::uint32_t> Colours(unsigned count) {
    std::vector<std::uint32_t> colours;
    for (unsigned k = 0; k < count; ++k) colours.push_back(Colour(k));
    return colours;
}

// Entries of a width x height picture: blocks of 20 x 25, 128 of them on a
// 320 x 200 one; or, for the table's limit, no two neighbours alike.
Bytes Blocks(std::uint32_t width, std::uint32_t height, unsigned modulo = 128) {
    Bytes entries;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) entries.push_back(static_cast<std::uint8_t>((x / 20 + 16 * (y / 25)) % modulo));
    return entries;
}

Bytes Noise() {
    Bytes entries;
    std::uint32_t state = 12345;
    for (std::uint32_t i = 0; i < kWidth * kHeight; ++i) {
        state = state * 1103515245u + 12345u;
        entries.push_back(static_cast<std::uint8_t>((state >> 16) % 128));
    }
    return entries;
}

// What a picture of these entries shows on a black 320 x 200 canvas at
// (left, top): entries past the table, and the transparent one, black.
Bytes Shown(const Bytes& entries, std::uint32_t width, const std::vector<std::uint32_t>& table, std::uint32_t left = 0,
            std::uint32_t top = 0, int transparent = -1) {
    Bytes shown(3 * kWidth * kHeight, 0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const unsigned entry = entries[i];
        if (entry >= table.size() || static_cast<int>(entry) == transparent) continue;
        const std::size_t at = 3 * ((top + i / width) * kWidth + left + i % width);
        for (int c = 0; c < 3; ++c) shown[at + c] = static_cast<std::uint8_t>(table[entry] >> (16 - 8 * c));
    }
    return shown;
}

GifFrameFields Frame(std::uint16_t left, std::uint16_t top, std::uint16_t width, std::uint16_t height, Bytes entries) {
    GifFrameFields frame;
    frame.left = left;
    frame.top = top;
    frame.width = width;
    frame.height = height;
    frame.entries = std::move(entries);
    return frame;
}

GifFields PlainGif(Bytes entries = Blocks(kWidth, kHeight)) {
    return {kWidth, kHeight, Colours(128), {Frame(0, 0, kWidth, kHeight, std::move(entries))}};
}

// A frame of 4 x 1 on a 320 x 200 screen, of four colours, its codes given
// one by one: 3 bits wide from the clear code (4); 5 ends the data.
Bytes HandCodedGif(const std::vector<std::pair<unsigned, unsigned>>& codes) {
    GifFields gif{kWidth, kHeight, Colours(4), {}};
    GifFrameFields frame = Frame(0, 0, 4, 1, {});
    frame.rootBits = 2;
    frame.codes = PackCodes(codes);
    gif.frames.push_back(frame);
    return MakeGif(gif);
}

void AddGifKinds(std::vector<PictureKind>& kinds) {
    const Bytes blocks = Blocks(kWidth, kHeight);
    const Bytes plainShown = Shown(blocks, kWidth, Colours(128));
    const Bytes plain = MakeGif(PlainGif());
    kinds.push_back({"gif-global-table.gif", plain, plainShown, ""});
    GifFields interlaced = PlainGif();
    interlaced.frames[0].interlaced = true;
    kinds.push_back({"gif-interlaced.gif", MakeGif(interlaced), plainShown, ""});
    // Three rows interlaced, each of another row of blocks: the second
    // pass has none, the third row 2, the fourth row 1.
    Bytes threeRows;
    for (const std::uint32_t y : {0u, 25u, 50u})
        threeRows.insert(threeRows.end(), blocks.begin() + y * kWidth, blocks.begin() + (y + 1) * kWidth);
    interlaced.frames[0] = Frame(0, 60, kWidth, 3, threeRows);
    interlaced.frames[0].interlaced = true;
    kinds.push_back({"gif-interlaced-three-rows.gif", MakeGif(interlaced), Shown(threeRows, kWidth, Colours(128), 0, 60), ""});
    // The global table of two entries, the frame's of 128.
    GifFields local = PlainGif();
    local.frames[0].table = Colours(128);
    local.table = {0xFCFCFC, 0x808080};
    kinds.push_back({"gif-local-table.gif", MakeGif(local), plainShown, ""});
    // Without any colour table, entry i is grey i.
    Bytes greys = Blocks(kWidth, kHeight, 64);
    for (std::uint8_t& entry : greys) entry = static_cast<std::uint8_t>(4 * entry);
    GifFields grey = PlainGif(greys);
    grey.table.clear();
    std::vector<std::uint32_t> ramp;
    for (std::uint32_t i = 0; i < 256; ++i) ramp.push_back(i * 0x010101u);
    kinds.push_back({"gif-no-colour-table.gif", MakeGif(grey), Shown(greys, kWidth, ramp), ""});
    // Entry 37 transparent, in a colour of its own; the block's delay, 5,
    // is an entry too.
    GifFields transparent = PlainGif();
    transparent.frames[0].transparent = 37;
    transparent.frames[0].delay = 5;
    kinds.push_back({"gif-transparent.gif", MakeGif(transparent), Shown(blocks, kWidth, Colours(128), 0, 0, 37), ""});
    transparent.frames[0].transparentFlag = false;
    kinds.push_back({"gif-transparent-flag-off.gif", MakeGif(transparent), plainShown, ""});
    GifFields later = PlainGif();
    GifFrameFields second = later.frames[0];
    second.transparent = 37;
    second.entries = Noise();
    later.frames.push_back(second);
    kinds.push_back({"gif-transparent-later-frame.gif", MakeGif(later), plainShown, ""});
    // Frames placed on the canvas: within the logical screen, larger than
    // it, and reaching past it (the canvas grows to hold the frame).
    GifFields offset = PlainGif();
    offset.frames[0] = Frame(30, 40, 100, 50, Blocks(100, 50));
    kinds.push_back({"gif-frame-offset.gif", MakeGif(offset), Shown(Blocks(100, 50), 100, Colours(128), 30, 40), ""});
    GifFields larger = PlainGif();
    larger.width = 100;
    larger.height = 80;
    kinds.push_back({"gif-frame-larger-than-screen.gif", MakeGif(larger), plainShown, ""});
    GifFields past = PlainGif();
    past.width = 300;
    past.height = 180;
    past.frames[0] = Frame(20, 20, 300, 180, Blocks(300, 180));
    kinds.push_back({"gif-frame-past-screen.gif", MakeGif(past), Shown(Blocks(300, 180), 300, Colours(128), 20, 20), ""});
    Bytes after = plain;
    after.insert(after.end(), {'m', 'o', 'r', 'e'});
    kinds.push_back({"gif-bytes-after-trailer.gif", after, plainShown, ""});
    kinds.push_back({"gif-no-trailer.gif", Bytes(plain.begin(), plain.end() - 1), plainShown, ""});
    GifFields small = PlainGif();
    small.table = Colours(2);
    kinds.push_back({"gif-entries-past-table.gif", MakeGif(small), Shown(blocks, kWidth, Colours(2)), ""});
    const Bytes four = Blocks(kWidth, kHeight, 4);
    GifFields fourColours = PlainGif(four);
    fourColours.table = Colours(4);
    fourColours.frames[0].rootBits = 2;
    kinds.push_back({"gif-four-colours.gif", MakeGif(fourColours), Shown(four, kWidth, Colours(4)), ""});
    // The table filled: cleared then, or used as it is to the end.
    GifFields noise = PlainGif(Noise());
    kinds.push_back({"gif-table-cleared-when-full.gif", MakeGif(noise), Shown(Noise(), kWidth, Colours(128)), ""});
    noise.frames[0].clearWhenFull = false;
    kinds.push_back({"gif-table-kept-full.gif", MakeGif(noise), Shown(Noise(), kWidth, Colours(128)), ""});

    // Codes given one by one: 0, then 6, the code being made (0 0), then
    // 1; after it the codes are 4 bits wide.
    kinds.push_back({"gif-code-being-made.gif", HandCodedGif({{4, 3}, {0, 3}, {6, 3}, {1, 3}, {5, 4}}),
                     Shown({0, 0, 0, 1}, 4, Colours(4)), ""});
    // After 0, code 7, which the table doesn't hold yet; and 6 first. The
    // codes after them would make up the frame's entries.
    kinds.push_back({"gif-code-past-table.gif", HandCodedGif({{4, 3}, {0, 3}, {7, 3}, {1, 3}, {1, 4}, {1, 4}, {5, 4}}), {}, kCorrupt});
    kinds.push_back({"gif-first-code-not-root.gif", HandCodedGif({{4, 3}, {6, 3}, {1, 3}, {1, 3}, {1, 4}, {1, 4}, {5, 4}}), {}, kCorrupt});
    kinds.push_back({"gif-ends-before-frame.gif", HandCodedGif({{4, 3}, {0, 3}, {1, 3}, {5, 3}}), {}, kCorrupt});
    // Three entries in 15 bits: the last byte's one bit left is no code.
    kinds.push_back({"gif-codes-run-out.gif", HandCodedGif({{4, 3}, {0, 3}, {1, 3}, {4, 3}, {0, 3}}), {}, kCorrupt});
    GifFields wide = PlainGif();
    wide.frames[0].rootBits = 9;
    kinds.push_back({"gif-code-size-9.gif", MakeGif(wide), {}, kCorrupt});
    kinds.push_back({"gif-cut.gif", Bytes(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(plain.size() / 2)), {}, kCorrupt});
}

// The shown picture's pixels as a PNG would store them, turned the other
// way from how its EXIF orientation 3, 6 or 8 turns them: half round, a
// quarter anticlockwise, a quarter clockwise.
Bytes Stored(const Bytes& shown, unsigned orientation, std::uint32_t& width, std::uint32_t& height) {
    const bool turned = orientation != 3;
    width = turned ? kHeight : kWidth;
    height = turned ? kWidth : kHeight;
    Bytes stored(shown.size());
    for (std::uint32_t r = 0; r < height; ++r)
        for (std::uint32_t c = 0; c < width; ++c) {
            const std::uint32_t x = orientation == 3 ? kWidth - 1 - c : orientation == 6 ? kWidth - 1 - r : r;
            const std::uint32_t y = orientation == 3 ? kHeight - 1 - r : orientation == 6 ? c : kHeight - 1 - c;
            for (int i = 0; i < 3; ++i) stored[3 * (r * width + c) + i] = shown[3 * (y * kWidth + x) + i];
        }
    return stored;
}

Bytes PaletteData(unsigned count) {
    Bytes palette;
    for (const std::uint32_t colour : Colours(count))
        palette.insert(palette.end(), {static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(colour >> 8),
                                       static_cast<std::uint8_t>(colour)});
    return palette;
}

Bytes WithByteFlipped(Bytes bytes, std::size_t at) {
    bytes[at] ^= 1;
    return bytes;
}

void AddPngKinds(std::vector<PictureKind>& kinds) {
    const Bytes blocks = Blocks(kWidth, kHeight);
    const Bytes shown = Shown(blocks, kWidth, Colours(128));
    const Bytes header = PngHeader(kWidth, kHeight, 2), data = PngImageData(shown, 3 * kWidth);
    const Bytes rgb = PngFile({{"IHDR", header}, {"IDAT", data}, {"IEND", {}}});
    kinds.push_back({"png-rgb.png", rgb, shown, ""});
    const Bytes indexed = PngImageData(blocks, kWidth);
    kinds.push_back({"png-palette.png",
                     PngFile({{"IHDR", PngHeader(kWidth, kHeight, 3)}, {"PLTE", PaletteData(128)}, {"IDAT", indexed}, {"IEND", {}}}),
                     shown, ""});
    // Entries 64 to 127 past the palette: black.
    kinds.push_back({"png-palette-past-plte.png",
                     PngFile({{"IHDR", PngHeader(kWidth, kHeight, 3)}, {"PLTE", PaletteData(64)}, {"IDAT", indexed}, {"IEND", {}}}),
                     Shown(blocks, kWidth, Colours(64)), ""});
    const auto third = static_cast<std::ptrdiff_t>(data.size() / 3);
    const Bytes first(data.begin(), data.begin() + third), middle(data.begin() + third, data.end() - third),
        last(data.end() - third, data.end());
    kinds.push_back({"png-image-data-in-three-chunks.png",
                     PngFile({{"IHDR", header}, {"IDAT", first}, {"IDAT", middle}, {"IDAT", last}, {"IEND", {}}}), shown, ""});
    Bytes after = rgb;
    after.insert(after.end(), {'m', 'o', 'r', 'e'});
    kinds.push_back({"png-bytes-after-iend.png", after, shown, ""});
    for (const unsigned orientation : {3u, 6u, 8u}) {
        std::uint32_t width = 0, height = 0;
        const Bytes stored = Stored(shown, orientation, width, height);
        const Bytes segment = ExifSegment(orientation != 8, static_cast<std::uint16_t>(orientation));
        const Bytes tiff(segment.begin() + 10, segment.end());  // after the marker, length and "Exif\0\0"
        kinds.push_back({"png-exif-" + std::to_string(orientation) + ".png",
                         PngFile({{"IHDR", PngHeader(width, height, 2)}, {"eXIf", tiff}, {"IDAT", PngImageData(stored, 3 * width)},
                                  {"IEND", {}}}),
                         shown, ""});
    }
    // An eXIf chunk after the image data is not read, as a decoder that
    // shows the picture as it comes must leave it.
    const Bytes late = ExifSegment(true, 3);
    kinds.push_back({"png-late-exif.png",
                     PngFile({{"IHDR", header}, {"IDAT", data}, {"eXIf", Bytes(late.begin() + 10, late.end())}, {"IEND", {}}}),
                     shown, ""});
    // An animated PNG whose default image is not part of the animation:
    // its one frame, after the image data, is another picture.
    Bytes control = {0, 0, 0, 1, 0, 0, 0, 0};  // one frame, played for ever
    Bytes frame = {0, 0, 0, 0};                // sequence number 0
    frame.insert(frame.end(), header.begin(), header.begin() + 8);
    frame.insert(frame.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 10, 0, 0});
    Bytes frameData = {0, 0, 0, 1};
    const Bytes other = PngImageData(Shown(Noise(), kWidth, Colours(128)), 3 * kWidth);
    frameData.insert(frameData.end(), other.begin(), other.end());
    kinds.push_back({"apng-default-image.png",
                     PngFile({{"IHDR", header}, {"acTL", control}, {"IDAT", data}, {"fcTL", frame}, {"fdAT", frameData}, {"IEND", {}}}),
                     shown, ""});

    // Damaged: cut, a CRC wrong, IEND or the image data missing, the image
    // data's chunks apart or its stream cut short.
    kinds.push_back({"png-cut.png", Bytes(rgb.begin(), rgb.begin() + static_cast<std::ptrdiff_t>(rgb.size() / 2)), {}, kCorrupt});
    kinds.push_back({"png-idat-crc.png", WithByteFlipped(rgb, rgb.size() - 12 - 1), {}, kCorrupt});
    kinds.push_back({"png-iend-crc.png", WithByteFlipped(rgb, rgb.size() - 1), {}, kCorrupt});
    kinds.push_back({"png-no-iend.png", Bytes(rgb.begin(), rgb.end() - 12), {}, kCorrupt});
    Bytes text = PngFile({{"IHDR", header}, {"tEXt", {'a', 0, 'b'}}, {"IDAT", data}, {"IEND", {}}});
    kinds.push_back({"png-text-crc.png", WithByteFlipped(text, 8 + 25 + 8 + 3), {}, kCorrupt});
    kinds.push_back({"png-image-data-apart.png",
                     PngFile({{"IHDR", header}, {"IDAT", first}, {"tEXt", {'a', 0, 'b'}}, {"IDAT", Bytes(data.begin() + third, data.end())},
                              {"IEND", {}}}),
                     {}, kCorrupt});
    kinds.push_back({"png-no-image-data.png", PngFile({{"IHDR", header}, {"IEND", {}}}), {}, kCorrupt});
    kinds.push_back({"png-image-data-cut.png", PngFile({{"IHDR", header}, {"IDAT", first}, {"IEND", {}}}), {}, kCorrupt});
}

// The slips that a bitmap's tests once let by: the alpha mask of a 56-byte
// header, and a colour table that would run into the pixels.
void AddBmpKinds(std::vector<PictureKind>& kinds) {
    const Bytes blocks = Blocks(kWidth, kHeight);
    BitmapFields alpha;
    alpha.headerSize = 56;
    alpha.width = static_cast<std::int32_t>(kWidth);
    alpha.height = -static_cast<std::int32_t>(kHeight);
    alpha.bits = 32;
    alpha.compression = 3;
    alpha.masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    std::vector<std::uint32_t> opaque = Colours(128);
    for (std::size_t i = 1; i < opaque.size(); i += 2) opaque[i] = 0;  // the odd entries transparent: black
    for (const std::uint8_t entry : blocks) {
        const std::uint32_t colour = Colour(entry) | (entry % 2 == 0 ? 0xFF000000u : 0);
        for (int shift = 0; shift < 32; shift += 8) alpha.pixels.push_back(static_cast<std::uint8_t>(colour >> shift));
    }
    kinds.push_back({"bmp-56-byte-header-alpha.bmp", MakeBitmap(alpha), Shown(blocks, kWidth, opaque), ""});
    // Eight bits, the header claiming all 256 entries, four of them
    // before the pixels (whose first bytes are 7): entries 4 to 7 black.
    BitmapFields table;
    table.width = static_cast<std::int32_t>(kWidth);
    table.height = -static_cast<std::int32_t>(kHeight);
    table.bits = 8;
    table.colours = Colours(4);
    table.pixels = Blocks(kWidth, kHeight, 8);
    for (std::uint8_t& entry : table.pixels) entry = static_cast<std::uint8_t>(7 - entry);
    kinds.push_back({"bmp-colour-table-before-pixels.bmp", MakeBitmap(table), Shown(table.pixels, kWidth, Colours(4)), ""});
}

}  // namespace

Bytes ShownTimesFour(const Bytes& screen) {
    Bytes shown;
    if (screen.size() != 64768) return shown;
    for (std::size_t i = 0; i < 64000; ++i)
        for (std::size_t c = 0; c < 3; ++c) shown.push_back(static_cast<std::uint8_t>(4 * screen[64000 + 3 * screen[i] + c]));
    return shown;
}

std::vector<PictureKind> PictureKinds() {
    std::vector<PictureKind> kinds;
    AddGifKinds(kinds);
    AddPngKinds(kinds);
    AddBmpKinds(kinds);
    return kinds;
}

}  // namespace pix::test
