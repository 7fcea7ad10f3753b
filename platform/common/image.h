#pragma once

#include <memory>

// The window's picture, stretched over its whole client area, its aspect ratio not kept. The
// picture is scaled once per size and kept (at its own size it is painted as it is), so a repaint
// only copies pixels and a resize never decodes again. Its decode may still be under way on
// another thread when the window is made; it is waited for only when first needed, as the window
// first shows, so the window is made while the picture is decoded. A picture that cannot be
// decoded leaves the window its own colour. Main thread only; owned by its window.
class TImage {
public:
  TImage();
  ~TImage();
  TImage(const TImage&) = delete;
  TImage& operator=(const TImage&) = delete;

  // The system's picture behind it, for that system's own code and tests (its private header
  // defines it).
  struct TState;
  TState& State() const { return *FState; }

private:
  std::unique_ptr<TState> FState;
};
