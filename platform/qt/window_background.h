#pragma once

#include <cstdint>

#include <QWidget>

#include "shared_image.h"

// Lets the X server fill a window with a picture the moment the window maps, before the toolkit has
// painted anything: the picture's shared memory becomes a pixmap of the server's (no copy), and that
// pixmap the window's background. Meant for the first frame only: Release gives the window back
// the toolkit's own empty background and the server its attachment once the toolkit has painted.
// Main thread: it sends through the toolkit's own X connection.
class TWindowBackground {
public:
  TWindowBackground() = default;
  ~TWindowBackground() { Release(); }
  TWindowBackground(const TWindowBackground&) = delete;
  TWindowBackground& operator=(const TWindowBackground&) = delete;

  // Window must have its native window and not be mapped yet. Does nothing, and says false, where
  // the server cannot take the picture as it is: not on X, no shared pixmaps, no segment, or a
  // window of another size or pixel layout than the picture's.
  bool Show(QWidget* Window, const TSharedImage& Picture);
  // Idempotent. Errors of the requests (a window already destroyed) are dropped.
  void Release();

private:
  void* FConnection = nullptr;  // the toolkit's xcb_connection_t, while a background is set
  std::uint32_t FWindow = 0;
  std::uint32_t FSegment = 0;
  // Show's requests, checked so that a refusal by the server reaches us and not the toolkit.
  unsigned FRequests[4] = {};
};
