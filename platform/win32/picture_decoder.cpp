#include "picture_decoder.h"

#include <cstdio>
#include <limits>

#include <windows.h>
#include <wincodec.h>
#include <wrl/client.h>

// The Windows Imaging Component decodes the picture: it is part of every Windows (wine has it too,
// over libjpeg), so the executable carries no JPEG library of its own. One decode, to 32-bpp BGRA.

namespace {

using Microsoft::WRL::ComPtr;

void Check(HRESULT Result, const char* Call) {
  if (SUCCEEDED(Result)) return;
  char text[96];
  std::snprintf(text, sizeof text, "%s failed (HRESULT 0x%08lX)", Call, static_cast<unsigned long>(Result));
  throw EPictureError(text);
}

// COM on the calling thread for as long as the object lives. A thread already in a single-threaded
// apartment keeps it (RPC_E_CHANGED_MODE): COM is usable there as it is, and is not ours to end.
class TComScope {
public:
  TComScope() : FResult(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {
    if (FResult != RPC_E_CHANGED_MODE) Check(FResult, "CoInitializeEx");
  }
  ~TComScope() {
    if (SUCCEEDED(FResult)) CoUninitialize();
  }
  TComScope(const TComScope&) = delete;
  TComScope& operator=(const TComScope&) = delete;

private:
  HRESULT FResult;
};

}  // namespace

TDecodedPicture DecodePicture(std::span<const std::byte> Encoded) {
  if (Encoded.size() > std::numeric_limits<DWORD>::max()) throw EPictureError("picture too large");
  const TComScope com;

  ComPtr<IWICImagingFactory> factory;
  Check(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory)),
        "CoCreateInstance(WICImagingFactory)");
  ComPtr<IWICStream> stream;
  Check(factory->CreateStream(&stream), "IWICImagingFactory::CreateStream");
  // The stream only reads the bytes.
  Check(stream->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<std::byte*>(Encoded.data())),
                                     static_cast<DWORD>(Encoded.size())),
        "IWICStream::InitializeFromMemory");
  ComPtr<IWICBitmapDecoder> decoder;
  Check(factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand, &decoder),
        "IWICImagingFactory::CreateDecoderFromStream");
  ComPtr<IWICBitmapFrameDecode> frame;
  Check(decoder->GetFrame(0, &frame), "IWICBitmapDecoder::GetFrame");
  ComPtr<IWICBitmapSource> converted;
  Check(WICConvertBitmapSource(GUID_WICPixelFormat32bppBGRA, frame.Get(), &converted), "WICConvertBitmapSource");

  UINT width = 0;
  UINT height = 0;
  Check(converted->GetSize(&width, &height), "IWICBitmapSource::GetSize");
  const unsigned long long bytes = 4ULL * width * height;
  if (width == 0 || height == 0 || width > static_cast<UINT>(std::numeric_limits<int>::max() / 4) ||
      bytes > std::numeric_limits<UINT>::max())
    throw EPictureError("picture size not supported");

  TDecodedPicture picture;
  picture.Width = static_cast<int>(width);
  picture.Height = static_cast<int>(height);
  picture.Pixels.resize(static_cast<std::size_t>(width) * height);
  Check(converted->CopyPixels(nullptr, 4 * width, static_cast<UINT>(bytes), reinterpret_cast<BYTE*>(picture.Pixels.data())),
        "IWICBitmapSource::CopyPixels");
  return picture;
}
