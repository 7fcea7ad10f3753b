#pragma once

#include <future>
#include <string>

#include <QImage>
#include <QWidget>

#include "shared_image.h"
#include "window_background.h"

// A picture stretched over the whole widget, its aspect ratio not kept. The picture is scaled once
// per size and kept (at its own size it is painted as it is), so a repaint only copies pixels and a
// resize never decodes again.
//
// The picture may still be in the making on another thread when it is set; it is waited for only
// when it is first needed, just before the window maps (or at the first paint), so the window is
// made while the picture is decoded. When the widget then fills its window at the picture's own size
// and the picture is in shared memory, the window's first frame comes from the X server itself, at
// the moment the window maps, instead of after the toolkit's first paint.
class TImage : public QWidget {
public:
  explicit TImage(QWidget* Parent = nullptr);

  void SetPicture(std::future<TSharedImage> Picture);
  void SetPicture(TSharedImage Picture);

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void paintEvent(QPaintEvent* Event) override;

private:
  const QImage& Picture();

  std::future<TSharedImage> FPending;  // valid until the picture was needed
  TSharedImage FPicture;
  QImage FScaled;  // FPicture at the widget's current size, when that differs from its own
  bool FPainted = false;
  TWindowBackground FFirstFrame;  // set just before the window first maps, released at the first paint
};

// The decode of the built-in picture Name: the one StartDecodingPicture started (still under way,
// or done), or one that runs when its result is first asked for. Main thread.
std::future<TSharedImage> TakeDecodedPicture(const std::string& Name);
