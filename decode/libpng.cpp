// PNG through libpng, reading from the file's source (source.h). libpng
// reports an error by a longjmp to the setjmp of the function that called
// it, so the decoding proper lies in a function of its own whose state
// lives in its caller's memory. Built without setjmp (the page), its error
// ends the run (decode.h).
#include <cstdlib>

#include <png.h>
#ifdef PNG_SETJMP_SUPPORTED
#include <csetjmp>
#endif
// The build says which way the libraries' errors go (libjpeg.cpp follows
// it); libpng must have been built that way.
#if defined(PNG_SETJMP_SUPPORTED) == defined(PIX_DECODERS_WITHOUT_SETJMP)
#error "libpng's setjmp and PIX_DECODERS_WITHOUT_SETJMP disagree"
#endif

#include "decode.h"

#include "inputs.h"
#include "system.h"

namespace pix::decode {
namespace {

struct PngRead {
    Source& source;
    std::uint64_t at = 0;
    bool outOfMemory = false;
    png_structp png = nullptr;
    png_infop info = nullptr;
};

void ReadBytes(png_structp png, png_bytep into, std::size_t count) {
    auto& read = *static_cast<PngRead*>(png_get_io_ptr(png));
    if (!CopyBytes(read.source, read.at, into, count)) png_error(png, "cut short");
    read.at += count;
}

#ifdef PNG_SETJMP_SUPPORTED
[[noreturn]] void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
#else
[[noreturn]] void OnError(png_structp png, png_const_charp) {
    EndRefused(static_cast<PngRead*>(png_get_error_ptr(png))->outOfMemory ? Result::OutOfMemory : Result::Corrupt);
}
#endif
void OnWarning(png_structp, png_const_charp) {}

png_voidp Allocate(png_structp png, png_alloc_size_t size) {
    void* memory = std::malloc(size);
    if (memory == nullptr) static_cast<PngRead*>(png_get_mem_ptr(png))->outOfMemory = true;
    return memory;
}
void Free(png_structp, png_voidp memory) { std::free(memory); }

// Every colour type and depth as 8-bit RGB, with alpha where the picture
// has an alpha channel or a tRNS chunk: its channels, and its passes.
unsigned Prepare(PngRead& read, int& passes) {
    png_structp png = read.png;
    png_set_read_fn(png, &read, ReadBytes);
    png_set_user_limits(png, kLargestSide, kLargestSide);
    // No ancillary chunk but tRNS is of use: the others are passed over
    // unread (gAMA, cHRM, sRGB and iCCP among them: samples are taken as
    // they are, as on every host).
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    // ReadPngLayout found every chunk's CRC right. A file held whole (in
    // memory, or in one piece) gives libpng those very bytes, which it
    // needn't check again; a larger one is read again from the file, which
    // may have changed since, so a wrong CRC there refuses it.
    const bool heldWhole = read.source.file == nullptr || read.source.size <= kPieceBytes;
    const int action = heldWhole ? PNG_CRC_QUIET_USE : PNG_CRC_ERROR_QUIT;
    png_set_crc_action(png, action, action);
    png_read_info(png, read.info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    passes = png_set_interlace_handling(png);
    png_read_update_info(png, read.info);
    const std::uint32_t width = png_get_image_width(png, read.info);
    const unsigned channels = png_get_channels(png, read.info);
    if ((channels != 3 && channels != 4) || png_get_rowbytes(png, read.info) != std::size_t{width} * channels)
        png_error(png, "unexpected layout");
    return channels;
}

[[noreturn]] void OutOfMemory(PngRead& read) {
    read.outOfMemory = true;
    png_error(read.png, "out of memory");
}

// The picture into `pixels`; or, where `screen` is given, its rows one at a
// time into the screen, in `pixels`' memory for one row.
bool Run(PngRead& read, picture::RowScreen* screen, Background background, Pixels& pixels) {
    png_structp png = read.png;
#ifdef PNG_SETJMP_SUPPORTED
    if (setjmp(png_jmpbuf(png)) != 0) return false;
#endif
    int passes = 1;
    const unsigned channels = Prepare(read, passes);
    const std::uint32_t width = png_get_image_width(png, read.info), height = png_get_image_height(png, read.info);
    if (screen == nullptr) {
        if (!ObtainPixels(pixels, width, height, channels)) OutOfMemory(read);
        for (int pass = 0; pass < passes; ++pass)
            for (std::uint32_t y = 0; y < height; ++y) png_read_row(png, pixels.bytes + std::size_t{y} * width * channels, nullptr);
    } else {
        if (passes != 1 || width != screen->width || height != screen->height) png_error(png, "unexpected layout");
        if (!ObtainPixels(pixels, width, 1, channels)) OutOfMemory(read);
        for (std::uint32_t y = 0; y < height; ++y) {
            png_read_row(png, pixels.bytes, nullptr);
            if (channels == 4) LayOverPixels(pixels.bytes, width, background);
            picture::AddScreenRow(*screen, y, pixels.bytes);
        }
    }
    png_read_end(png, nullptr);
    return true;
}

// libpng's structures for a read: false where they can't be had.
bool Create(PngRead& read) {
    read.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &read, OnError, OnWarning, &read, Allocate, Free);
    if (read.png == nullptr) return false;
    read.info = png_create_info_struct(read.png);
    return read.info != nullptr;
}

// The structures given back, and the read's result.
Result Destroy(PngRead& read, bool decoded) {
    const bool outOfMemory = read.outOfMemory || read.info == nullptr;
    if (read.png != nullptr) png_destroy_read_struct(&read.png, &read.info, nullptr);
    if (decoded) return Result::Decoded;
    return outOfMemory ? Result::OutOfMemory : Result::Corrupt;
}

}  // namespace

Result DecodePng(Source& source, Pixels& pixels) {
    PngRead read{source};
    const Result result = Destroy(read, Create(read) && Run(read, nullptr, {}, pixels));
    if (result != Result::Decoded) ReleasePixels(pixels);
    return result;
}

Result StreamPng(Source& source, Background background, picture::RowScreen& screen) {
    PngRead read{source};
    Pixels row;
    const Result result = Destroy(read, Create(read) && Run(read, &screen, background, row));
    ReleasePixels(row);
    return result;
}

}  // namespace pix::decode
