#include "bitmap_canvas.h"

TBitmapCanvas::TBitmapCanvas(int Width, int Height) : FWidth(Width), FHeight(Height) {
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = Width;
  format.bmiHeader.biHeight = -Height;  // rows from the top
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  FBitmap = CreateDIBSection(nullptr, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
  FDc = CreateCompatibleDC(nullptr);
  if (Valid()) FFormerBitmap = SelectObject(FDc, FBitmap);
}

TBitmapCanvas::~TBitmapCanvas() {
  if (FFormerBitmap != nullptr) SelectObject(FDc, FFormerBitmap);
  if (FDc != nullptr) DeleteDC(FDc);
  if (FBitmap != nullptr) DeleteObject(FBitmap);
}
