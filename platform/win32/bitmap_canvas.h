#pragma once

#include <windows.h>

// A memory device context with a 32-bpp bitmap of its own selected into it: a picture kept in the
// form the screen takes, so that painting from it is a plain copy. Any thread may make one; it is
// used by one thread at a time. Valid() is false when the system could not make it (out of memory).
class TBitmapCanvas {
public:
  TBitmapCanvas(int Width, int Height);
  ~TBitmapCanvas();
  TBitmapCanvas(const TBitmapCanvas&) = delete;
  TBitmapCanvas& operator=(const TBitmapCanvas&) = delete;

  bool Valid() const { return FDc != nullptr && FBitmap != nullptr; }
  HDC Dc() const { return FDc; }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }

private:
  int FWidth;
  int FHeight;
  HDC FDc = nullptr;
  HBITMAP FBitmap = nullptr;
  HGDIOBJ FFormerBitmap = nullptr;  // what the context held before; put back before the bitmap goes
};
