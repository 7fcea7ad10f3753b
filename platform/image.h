#pragma once

#include <QImage>
#include <QWidget>

#include "shared_image.h"
#include "window_background.h"

// A picture stretched over the whole widget, its aspect ratio not kept. The picture is scaled once
// per size and kept (at its own size it is painted as it is), so a repaint only copies pixels and a
// resize never decodes again.
//
// When the widget fills its window at the picture's own size and the picture is in shared memory,
// the window's first frame comes from the X server itself, at the moment the window maps, instead
// of after the toolkit's first paint.
class TImage : public QWidget {
public:
  explicit TImage(QWidget* Parent = nullptr);

  void SetPicture(TSharedImage Picture);

protected:
  void paintEvent(QPaintEvent* Event) override;
  void showEvent(QShowEvent* Event) override;

private:
  TSharedImage FPicture;
  QImage FScaled;  // FPicture at the widget's current size, when that differs from its own
  bool FPainted = false;
  TWindowBackground FFirstFrame;  // set from the first show (before the window maps) to the first paint
};
