// JPEG through libjpeg-turbo, reading from the file's source (source.h)
// a piece at a time.
// libjpeg ends a failed call by the error handler it is given, which here
// makes a longjmp to the function that called it; that function's state
// lives in its caller's memory. Built without setjmp (the page), the
// handler ends the run (decode.h).
#include <cstdio>
#include <cstdlib>
#ifndef PIX_DECODERS_WITHOUT_SETJMP
#include <csetjmp>
#endif

#include <jpeglib.h>
#include <jerror.h>

#include "decode.h"
#include "system.h"

namespace pix::decode {
namespace {

// More scans than this are refused: each costs a pass over the whole
// picture, so a small progressive file of thousands of scans would take
// minutes. The progressive files of cameras and encoders have about ten.
constexpr int kLargestScanCount = 500;

// libjpeg's source of bytes: each piece of the file's source in turn.
struct PieceSource {
    jpeg_source_mgr manager;  // first: the library's pointer to it is one to the whole
    Source* source;
    std::uint64_t at;  // of the byte after the piece given
};

void StartSource(j_decompress_ptr) {}
void EndSource(j_decompress_ptr) {}

// The next piece; where the file ends, libjpeg's warning of a file cut
// short (which ends the decoding, OnMessage), and an EOI marker to end it.
boolean FillSource(j_decompress_ptr info) {
    static const JOCTET kEnd[] = {0xFF, JPEG_EOI};
    auto& pieces = *reinterpret_cast<PieceSource*>(info->src);
    const std::span<const std::uint8_t> bytes = BytesAt(*pieces.source, pieces.at, kPieceBytes);
    if (bytes.empty()) {
        WARNMS(info, JWRN_JPEG_EOF);
        pieces.manager.next_input_byte = kEnd;
        pieces.manager.bytes_in_buffer = sizeof kEnd;
        return TRUE;
    }
    pieces.manager.next_input_byte = bytes.data();
    pieces.manager.bytes_in_buffer = bytes.size();
    pieces.at += bytes.size();
    return TRUE;
}

void SkipSource(j_decompress_ptr info, long count) {
    auto& pieces = *reinterpret_cast<PieceSource*>(info->src);
    if (count <= 0) return;
    const auto skipped = static_cast<std::size_t>(count);
    if (skipped <= pieces.manager.bytes_in_buffer) {
        pieces.manager.next_input_byte += skipped;
        pieces.manager.bytes_in_buffer -= skipped;
        return;
    }
    pieces.at += skipped - pieces.manager.bytes_in_buffer;
    pieces.manager.bytes_in_buffer = 0;
}

struct JpegRead {
    jpeg_error_mgr errors;  // first: the library's pointer to it is one to the whole
#ifndef PIX_DECODERS_WITHOUT_SETJMP
    std::jmp_buf jump;
#endif
    bool outOfMemory = false;
    jpeg_progress_mgr progress;
    jpeg_decompress_struct info;
    PieceSource pieces;
    std::uint8_t* cmykRow = nullptr;
};

JpegRead& ReadOf(j_common_ptr info) { return *reinterpret_cast<JpegRead*>(info->err); }

[[noreturn]] void Fail(j_common_ptr info) {
#ifdef PIX_DECODERS_WITHOUT_SETJMP
    EndRefused(ReadOf(info).outOfMemory ? Result::OutOfMemory : Result::Corrupt);
#else
    std::longjmp(ReadOf(info).jump, 1);
#endif
}

[[noreturn]] void OnError(j_common_ptr info) {
    if (info->err->msg_code == JERR_OUT_OF_MEMORY) ReadOf(info).outOfMemory = true;
    Fail(info);
}

// Warnings of damaged data are passed over, as every viewer does; but a
// file that ends before its pixels do is cut short, not a picture whose
// rest is grey, as libjpeg would make it.
void OnMessage(j_common_ptr info, int level) {
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) Fail(info);
}

void OnProgress(j_common_ptr info) {
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kLargestScanCount)
        Fail(info);
}

// CMYK as Adobe's programs write it, each value inverted: the colour is
// the product of the inverted colour and inverted black.
void CmykRow(const std::uint8_t* cmyk, std::uint32_t width, std::uint8_t* rgb) {
    for (std::uint32_t x = 0; x < width; ++x, cmyk += 4, rgb += 3)
        for (int c = 0; c < 3; ++c) rgb[c] = static_cast<std::uint8_t>((cmyk[c] * cmyk[3] + 127) / 255);
}

// The picture into `pixels`; or, where `screen` is given, its rows one at a
// time into the screen, in `pixels`' memory for one row.
bool Run(JpegRead& read, Source& source, unsigned reduction, picture::RowScreen* screen,
         Pixels& pixels) {
    jpeg_decompress_struct& info = read.info;
#ifndef PIX_DECODERS_WITHOUT_SETJMP
    if (setjmp(read.jump) != 0) return false;
#endif
    jpeg_create_decompress(&info);
    read.progress.progress_monitor = OnProgress;
    info.progress = &read.progress;
    read.pieces = {{nullptr, 0, StartSource, FillSource, SkipSource, jpeg_resync_to_restart, EndSource}, &source, 0};
    info.src = &read.pieces.manager;
    jpeg_read_header(&info, TRUE);
    const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    info.scale_num = 1;
    info.scale_denom = reduction;
    jpeg_start_decompress(&info);
    const std::uint32_t width = info.output_width;
    if (info.output_components != (cmyk ? 4 : 3)) return false;
    if (screen != nullptr && (width != screen->width || info.output_height != screen->height)) return false;
    if (!ObtainPixels(pixels, width, screen != nullptr ? 1 : info.output_height, 3) ||
        (cmyk && (read.cmykRow = static_cast<std::uint8_t*>(std::malloc(std::size_t{width} * 4))) == nullptr)) {
        read.outOfMemory = true;
        return false;
    }
    while (info.output_scanline < info.output_height) {
        const JDIMENSION y = info.output_scanline;
        std::uint8_t* out = pixels.bytes + (screen != nullptr ? 0 : std::size_t{y} * width * 3);
        JSAMPROW row = cmyk ? read.cmykRow : out;
        jpeg_read_scanlines(&info, &row, 1);
        if (cmyk) CmykRow(read.cmykRow, width, out);
        if (screen != nullptr) picture::AddScreenRow(*screen, y, out);
    }
    jpeg_finish_decompress(&info);
    return true;
}

Result RunDecoder(Source& source, unsigned reduction, picture::RowScreen* screen, Pixels& pixels) {
    JpegRead read{};
    read.info.err = jpeg_std_error(&read.errors);
    read.errors.error_exit = OnError;
    read.errors.emit_message = OnMessage;
    const bool decoded = Run(read, source, reduction, screen, pixels);
    jpeg_destroy_decompress(&read.info);
    std::free(read.cmykRow);
    if (decoded) return Result::Decoded;
    ReleasePixels(pixels);
    return read.outOfMemory ? Result::OutOfMemory : Result::Corrupt;
}

}  // namespace

Result DecodeJpeg(Source& source, unsigned reduction, Pixels& pixels) {
    return RunDecoder(source, reduction, nullptr, pixels);
}

Result StreamJpeg(Source& source, unsigned reduction, picture::RowScreen& screen) {
    Pixels row;
    const Result result = RunDecoder(source, reduction, &screen, row);
    ReleasePixels(row);
    return result;
}

}  // namespace pix::decode
