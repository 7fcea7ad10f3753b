#include "image.h"

#include <exception>
#include <utility>

#include "exception_report.h"
#include "stretched_image.h"

namespace {

// Draws the whole picture over Width x Height pixels of Dc.
void Stretch(HDC Dc, int Width, int Height, const TDecodedPicture& Picture) {
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = Picture.Width;
  format.bmiHeader.biHeight = -Picture.Height;  // rows from the top
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  // Halftone averages the source pixels that fall on one target pixel; the plain modes drop rows
  // and columns when shrinking. It needs the brush origin set again afterwards.
  SetStretchBltMode(Dc, HALFTONE);
  SetBrushOrgEx(Dc, 0, 0, nullptr);
  StretchDIBits(Dc, 0, 0, Width, Height, 0, 0, Picture.Width, Picture.Height, Picture.Pixels.data(), &format,
                DIB_RGB_COLORS, SRCCOPY);
}

}  // namespace

TImage::TImage() : FState(std::make_unique<TState>()) {}

TImage::~TImage() = default;

void TImage::TState::SetPicture(std::future<TDecodedPicture> Picture) {
  FPending = std::move(Picture);
  FPicture = {};
  FScaled.reset();
}

void TImage::TState::SetPicture(TDecodedPicture Picture) {
  FPending = {};
  FPicture = std::move(Picture);
  FScaled.reset();
}

const TDecodedPicture& TImage::TState::Picture() {
  if (FPending.valid()) {
    try {
      FPicture = FPending.get();
    } catch (...) {
      ReportException(std::current_exception());
    }
  }
  return FPicture;
}

bool TImage::TState::Paint(HDC Dc, const RECT& Invalid, int Width, int Height) {
  const TDecodedPicture& picture = Picture();
  if (picture.Empty() || Width <= 0 || Height <= 0) return false;
  if (!FScaled || FScaled->Width() != Width || FScaled->Height() != Height) {
    FScaled = std::make_unique<TBitmapCanvas>(Width, Height);
    if (FScaled->Valid()) Stretch(FScaled->Dc(), Width, Height, picture);
  }
  // Without room for the scaled copy the picture is stretched straight onto the window, every time.
  if (!FScaled->Valid()) {
    Stretch(Dc, Width, Height, picture);
    return true;
  }
  BitBlt(Dc, Invalid.left, Invalid.top, Invalid.right - Invalid.left, Invalid.bottom - Invalid.top, FScaled->Dc(),
         Invalid.left, Invalid.top, SRCCOPY);
  return true;
}
