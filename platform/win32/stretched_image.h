#pragma once

#include <future>
#include <memory>

#include <windows.h>

#include "bitmap_canvas.h"
#include "image.h"
#include "picture_decoder.h"

// A picture in plain Win32: scaled once per client size into a bitmap of the screen's form and
// kept; waited for at the window's first paint.
struct TImage::TState {
  void SetPicture(std::future<TDecodedPicture> Picture);
  void SetPicture(TDecodedPicture Picture);

  // The picture, waited for the first time. A decode that failed is reported once on stderr and
  // leaves the picture empty.
  const TDecodedPicture& Picture();

  // Paints the part Invalid of a client area of Width x Height pixels. False when there is no
  // picture to paint, so that the window paints its own colour there.
  bool Paint(HDC Dc, const RECT& Invalid, int Width, int Height);

private:
  std::future<TDecodedPicture> FPending;  // valid until the picture was first needed
  TDecodedPicture FPicture;
  std::unique_ptr<TBitmapCanvas> FScaled;  // FPicture at the last client size painted
};
