// GIF through the Windows Imaging Component, reading from the file's bytes
// in memory, with WIC's GIF decoder and no other: the first frame's
// entries and colour table.
#include <windows.h>
#include <wincodec.h>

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
    // Objects never created are still null and are passed over, so Finish works after a failure at
    // any step.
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
    // COM must outlast the objects, so it is closed after the last release, and only where this
    // decoding's own CoInitializeEx succeeded.
    if (wic.comStarted) CoUninitialize();
}

Result Finished(Wic& wic, HRESULT status) {
    Finish(wic);
    if (SUCCEEDED(status)) return Result::Decoded;
    return status == E_OUTOFMEMORY ? Result::OutOfMemory : Result::Corrupt;
}

HRESULT OpenFirstFrame(Wic& wic, std::span<const std::uint8_t> file, const GUID& container) {
    HRESULT status = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // RPC_E_CHANGED_MODE means the thread already runs COM in another apartment model. COM is
    // usable then, but this call added no reference, so comStarted stays false.
    if (FAILED(status) && status != RPC_E_CHANGED_MODE) return status;
    wic.comStarted = SUCCEEDED(status);
    status = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                              reinterpret_cast<void**>(&wic.factory));
    // Each step from here runs only if those before it succeeded, so the status returned is that
    // of the first failure.
    if (SUCCEEDED(status)) status = wic.factory->CreateStream(&wic.stream);
    // The stream refers to the caller's bytes without copying them, so they must stay in place
    // until Finish has released it.
    if (SUCCEEDED(status))
        status = wic.stream->InitializeFromMemory(const_cast<BYTE*>(file.data()), static_cast<DWORD>(file.size()));
    if (SUCCEEDED(status)) status = wic.factory->CreateDecoder(container, nullptr, &wic.decoder);
    if (SUCCEEDED(status)) status = wic.decoder->Initialize(wic.stream, WICDecodeMetadataCacheOnDemand);
    if (SUCCEEDED(status)) status = wic.decoder->GetFrame(0, &wic.frame);
    if (SUCCEEDED(status)) status = wic.frame->GetSize(&wic.width, &wic.height);
    if (SUCCEEDED(status)) status = wic.frame->GetPixelFormat(&wic.format);
    return status;
}

}  // namespace

Result DecodeGifFrame(std::span<const std::uint8_t> file, const GifLayout&, GifFrame& frame) {
    Wic wic;
    HRESULT status = OpenFirstFrame(wic, file, GUID_ContainerFormatGif);
    // The entries are stored as one byte a pixel, so any other format is refused, and Finished
    // reports E_FAIL as Corrupt.
    if (SUCCEEDED(status) && !IsEqualGUID(wic.format, GUID_WICPixelFormat8bppIndexed)) status = E_FAIL;
    if (SUCCEEDED(status) && !ObtainPixels(frame.entries, wic.width, wic.height, 1)) status = E_OUTOFMEMORY;
    // The null rectangle asks for the whole frame, and a stride equal to the width leaves no
    // padding between rows.
    if (SUCCEEDED(status)) status = wic.frame->CopyPixels(nullptr, wic.width, wic.width * wic.height, frame.entries.bytes);
    // The colour table, if the frame has one; the transparent entry is
    // the caller's, from the file's graphic control block.
    WICColor colours[256];
    UINT count = 0;
    if (SUCCEEDED(status)) status = wic.factory->CreatePalette(&wic.palette);
    // A failure to get the colours is kept out of `status`: the frame still counts as decoded,
    // with its `colours` and `palette` as the caller left them.
    if (SUCCEEDED(status) && SUCCEEDED(wic.frame->CopyPalette(wic.palette)) &&
        SUCCEEDED(wic.palette->GetColors(256, colours, &count))) {
        frame.colours = count;
        // A WICColor is 0xAARRGGBB, so shifts of 16, 8 and 0 take red, green and blue: 0xFF102030
        // is stored as 0x10, 0x20, 0x30.
        for (UINT i = 0; i < count; ++i)
            for (unsigned c = 0; c < 3; ++c)
                frame.palette[3 * i + c] = static_cast<std::uint8_t>(colours[i] >> (16 - 8 * c));
    }
    // A step can fail after the entries were obtained. On success they stay allocated, and the
    // caller has to release them.
    if (FAILED(status)) ReleasePixels(frame.entries);
    return Finished(wic, status);
}

}  // namespace pix::decode
