// PNG, JPEG and GIF through the Windows Imaging Component, reading from
// the file's bytes in memory, each with the decoder of the format its
// signature names and no other. A PNG's or JPEG's frame is converted by
// WIC to RGBA, which is exact from every 8-bit format (a colour table,
// fewer bits of grey, BGR) and which Wine's WIC too converts to from every
// one; 16-bit samples are copied as they are and reduced here, as on every
// host. Pixels are copied a band of rows at a time, so that a wide format
// costs little more than the pixels that come of it.
#include <windows.h>
#include <wincodec.h>

#include <cstdlib>

#include "system.h"

namespace pix::decode {
namespace {

// The objects of one decoding, released in one place.
struct Wic {
    bool comStarted = false;
    IWICImagingFactory* factory = nullptr;
    IWICStream* stream = nullptr;
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    IWICFormatConverter* converter = nullptr;
    IWICPalette* palette = nullptr;
    UINT width = 0, height = 0;
    WICPixelFormatGUID format{};
};

template <typename Object>
void Let(Object*& object) {
    if (object != nullptr) object->Release();
    object = nullptr;
}

void Finish(Wic& wic) {
    Let(wic.palette);
    Let(wic.converter);
    Let(wic.frame);
    Let(wic.decoder);
    Let(wic.stream);
    Let(wic.factory);
    if (wic.comStarted) CoUninitialize();
}

Result Finished(Wic& wic, HRESULT status) {
    Finish(wic);
    if (SUCCEEDED(status)) return Result::Decoded;
    return status == E_OUTOFMEMORY ? Result::OutOfMemory : Result::Corrupt;
}

HRESULT OpenFirstFrame(Wic& wic, std::span<const std::uint8_t> file, const GUID& container) {
    HRESULT status = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(status) && status != RPC_E_CHANGED_MODE) return status;
    wic.comStarted = SUCCEEDED(status);
    status = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                              reinterpret_cast<void**>(&wic.factory));
    if (SUCCEEDED(status)) status = wic.factory->CreateStream(&wic.stream);
    if (SUCCEEDED(status))
        status = wic.stream->InitializeFromMemory(const_cast<BYTE*>(file.data()), static_cast<DWORD>(file.size()));
    if (SUCCEEDED(status)) status = wic.factory->CreateDecoder(container, nullptr, &wic.decoder);
    if (SUCCEEDED(status)) status = wic.decoder->Initialize(wic.stream, WICDecodeMetadataCacheOnDemand);
    if (SUCCEEDED(status)) status = wic.decoder->GetFrame(0, &wic.frame);
    if (SUCCEEDED(status)) status = wic.frame->GetSize(&wic.width, &wic.height);
    if (SUCCEEDED(status)) status = wic.frame->GetPixelFormat(&wic.format);
    return status;
}

HRESULT Obtain(Pixels& pixels, const Wic& wic, unsigned channels) {
    return ObtainPixels(pixels, wic.width, wic.height, channels) ? S_OK : E_OUTOFMEMORY;
}

// A source's pixels of `samples` samples of 1 or 2 bytes (little-endian),
// a band of rows at a time, into `channels` 8-bit channels: an 8-bit
// sample as it is, a 16-bit one its high byte; one sample of grey makes
// three channels.
HRESULT CopyBands(Wic& wic, IWICBitmapSource* source, unsigned sampleBytes, unsigned samples, unsigned channels,
                  Pixels& pixels) {
    HRESULT status = Obtain(pixels, wic, channels);
    if (FAILED(status)) return status;
    const UINT stride = wic.width * samples * sampleBytes, rows = stride >= (1u << 20) ? 1 : (1u << 20) / stride;
    auto* band = static_cast<std::uint8_t*>(std::malloc(std::size_t{stride} * rows));
    if (band == nullptr) return E_OUTOFMEMORY;
    std::uint8_t* out = pixels.bytes;
    for (UINT y = 0; y < wic.height && SUCCEEDED(status); y += rows) {
        const UINT count = wic.height - y < rows ? wic.height - y : rows;
        const WICRect rect = {0, static_cast<INT>(y), static_cast<INT>(wic.width), static_cast<INT>(count)};
        status = source->CopyPixels(&rect, stride, stride * count, band);
        const std::uint8_t* in = band + sampleBytes - 1;
        for (std::size_t i = 0; i < std::size_t{wic.width} * count; ++i, in += samples * sampleBytes)
            for (unsigned c = 0; c < channels; ++c) *out++ = in[sampleBytes * (samples == 1 ? 0 : c)];
    }
    std::free(band);
    return status;
}

// The frame as WIC converts it to RGBA, which it does from every format
// a PNG or JPEG frame comes in, into `channels` channels.
HRESULT CopyConverted(Wic& wic, unsigned channels, Pixels& pixels) {
    HRESULT status = wic.factory->CreateFormatConverter(&wic.converter);
    if (SUCCEEDED(status))
        status = wic.converter->Initialize(wic.frame, GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone, nullptr,
                                           0.0, WICBitmapPaletteTypeCustom);
    return SUCCEEDED(status) ? CopyBands(wic, wic.converter, 1, 4, channels, pixels) : status;
}

// A format of 16-bit samples, and the channels each pixel becomes.
struct WideFormat {
    const GUID& format;
    unsigned samples;
    unsigned channels;
};
const WideFormat kWideFormats[] = {
    {GUID_WICPixelFormat48bppRGB, 3, 3},
    {GUID_WICPixelFormat64bppRGBA, 4, 4},
    {GUID_WICPixelFormat16bppGray, 1, 3},
};

// The formats of a PNG frame that hold no alpha; any other is converted
// to RGBA.
bool IsOpaque(const WICPixelFormatGUID& format) {
    for (const GUID* opaque : {&GUID_WICPixelFormat24bppBGR, &GUID_WICPixelFormat24bppRGB, &GUID_WICPixelFormat8bppGray,
                               &GUID_WICPixelFormat4bppGray, &GUID_WICPixelFormat2bppGray,
                               &GUID_WICPixelFormatBlackWhite})
        if (IsEqualGUID(format, *opaque)) return true;
    return false;
}

}  // namespace

Result DecodePng(std::span<const std::uint8_t> file, Pixels& pixels) {
    Wic wic;
    HRESULT status = OpenFirstFrame(wic, file, GUID_ContainerFormatPng);
    const WideFormat* wide = nullptr;
    for (const WideFormat& candidate : kWideFormats)
        if (IsEqualGUID(wic.format, candidate.format)) wide = &candidate;
    if (SUCCEEDED(status) && wide != nullptr) {
        status = CopyBands(wic, wic.frame, 2, wide->samples, wide->channels, pixels);
    } else if (SUCCEEDED(status)) {
        status = CopyConverted(wic, IsOpaque(wic.format) ? 3 : 4, pixels);
    }
    if (FAILED(status)) ReleasePixels(pixels);
    return Finished(wic, status);
}

Result DecodeJpeg(std::span<const std::uint8_t> file, Pixels& pixels) {
    Wic wic;
    HRESULT status = OpenFirstFrame(wic, file, GUID_ContainerFormatJpeg);
    if (SUCCEEDED(status)) status = CopyConverted(wic, 3, pixels);
    if (FAILED(status)) ReleasePixels(pixels);
    return Finished(wic, status);
}

Result DecodeGifFrame(std::span<const std::uint8_t> file, const GifLayout&, GifFrame& frame) {
    Wic wic;
    HRESULT status = OpenFirstFrame(wic, file, GUID_ContainerFormatGif);
    if (SUCCEEDED(status) && !IsEqualGUID(wic.format, GUID_WICPixelFormat8bppIndexed)) status = E_FAIL;
    if (SUCCEEDED(status)) status = Obtain(frame.entries, wic, 1);
    if (SUCCEEDED(status)) status = wic.frame->CopyPixels(nullptr, wic.width, wic.width * wic.height, frame.entries.bytes);
    // The colour table, if the frame has one; the transparent entry is
    // the caller's, from the file's graphic control block.
    WICColor colours[256];
    UINT count = 0;
    if (SUCCEEDED(status)) status = wic.factory->CreatePalette(&wic.palette);
    if (SUCCEEDED(status) && SUCCEEDED(wic.frame->CopyPalette(wic.palette)) &&
        SUCCEEDED(wic.palette->GetColors(256, colours, &count))) {
        frame.colours = count;
        for (UINT i = 0; i < count; ++i)
            for (unsigned c = 0; c < 3; ++c)
                frame.palette[3 * i + c] = static_cast<std::uint8_t>(colours[i] >> (16 - 8 * c));
    }
    if (FAILED(status)) ReleasePixels(frame.entries);
    return Finished(wic, status);
}

}  // namespace pix::decode
