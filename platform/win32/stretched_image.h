#pragma once

#include <future>
#include <memory>

#include <windows.h>

#include "bitmap_canvas.h"
#include "picture_decoder.h"

// A picture stretched over the whole client area of its window, its aspect ratio not kept. The
// picture is scaled once per client size into a bitmap of the screen's form and kept, so a repaint
// only copies pixels and a resize never decodes again.
//
// The picture may still be in the making on another thread when it is set; it is waited for only
// when it is first needed, at the window's first paint, so the window is made while the picture is
// decoded. Main thread only; owned by its window.
class TImage {
public:
  TImage() = default;
  TImage(const TImage&) = delete;
  TImage& operator=(const TImage&) = delete;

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
