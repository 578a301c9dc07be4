// GIF through giflib, reading from the file's bytes in memory: its first
// frame's entries and colour table, and no more of the file.
#include <algorithm>
#include <cstring>

#include <gif_lib.h>

#include "system.h"

namespace pix::decode {
namespace {

struct GifRead {
    std::span<const std::uint8_t> file;
    std::size_t at = 0;
};

int ReadBytes(GifFileType* gif, GifByteType* into, int count) {
    auto& read = *static_cast<GifRead*>(gif->UserData);
    const std::size_t taken = std::min(read.file.size() - read.at, static_cast<std::size_t>(count));
    std::memcpy(into, read.file.data() + read.at, taken);
    read.at += taken;
    return static_cast<int>(taken);
}

Result Failure(int error) { return error == D_GIF_ERR_NOT_ENOUGH_MEM ? Result::OutOfMemory : Result::Corrupt; }

// The rows of an interlaced frame come in four passes: every eighth row
// from row 0, every eighth from row 4, every fourth from row 2, every
// second from row 1.
Result ReadEntries(GifFileType* gif, Pixels& entries, bool interlaced) {
    constexpr std::uint32_t kFirst[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    const int passes = interlaced ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass)
        for (std::uint32_t y = interlaced ? kFirst[pass] : 0; y < entries.height; y += interlaced ? kStep[pass] : 1)
            if (DGifGetLine(gif, entries.bytes + std::size_t{y} * entries.width, static_cast<int>(entries.width)) ==
                GIF_ERROR)
                return Failure(gif->Error);
    return Result::Decoded;
}

Result ReadFirstFrame(GifFileType* gif, const GifLayout& layout, GifFrame& frame) {
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return Failure(gif->Error);
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return Failure(gif->Error);
            while (block != nullptr)
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return Failure(gif->Error);
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) == GIF_ERROR) return Failure(gif->Error);
        const GifImageDesc& image = gif->Image;
        if (static_cast<std::uint32_t>(image.Left) != layout.frameLeft ||
            static_cast<std::uint32_t>(image.Top) != layout.frameTop ||
            static_cast<std::uint32_t>(image.Width) != layout.frameWidth ||
            static_cast<std::uint32_t>(image.Height) != layout.frameHeight)
            return Result::Corrupt;
        const ColorMapObject* table = image.ColorMap != nullptr ? image.ColorMap : gif->SColorMap;
        if (table != nullptr) {
            frame.colours = static_cast<unsigned>(std::clamp(table->ColorCount, 0, 256));
            for (unsigned i = 0; i < frame.colours; ++i) {
                frame.palette[3 * i] = table->Colors[i].Red;
                frame.palette[3 * i + 1] = table->Colors[i].Green;
                frame.palette[3 * i + 2] = table->Colors[i].Blue;
            }
        }
        if (!ObtainPixels(frame.entries, layout.frameWidth, layout.frameHeight, 1)) return Result::OutOfMemory;
        return ReadEntries(gif, frame.entries, image.Interlace);
    }
}

}  // namespace

Result DecodeGifFrame(std::span<const std::uint8_t> file, const GifLayout& layout, GifFrame& frame) {
    GifRead read{file};
    int error = 0;
    GifFileType* gif = DGifOpen(&read, ReadBytes, &error);
    // The layout has found the screen descriptor and its colour table
    // whole, so giflib's "no screen descriptor" can only be the table's
    // memory, which it reports so.
    if (gif == nullptr) return error == D_GIF_ERR_NO_SCRN_DSCR ? Result::OutOfMemory : Failure(error);
    const Result result = ReadFirstFrame(gif, layout, frame);
    DGifCloseFile(gif, &error);
    if (result != Result::Decoded) ReleasePixels(frame.entries);
    return result;
}

}  // namespace pix::decode
