#pragma once

#include <future>
#include <string>

#include <QImage>
#include <QWidget>

#include "image.h"
#include "shared_image.h"
#include "window_background.h"

// The picture's widget, which fills its window. The picture in the making is waited for just
// before the window maps (or at the first paint). When the widget then fills its window at the
// picture's own size and the picture is in shared memory, the window's first frame comes from the
// X server itself, at the moment the window maps, instead of after the toolkit's first paint.
class TImageWidget : public QWidget {
public:
  explicit TImageWidget(QWidget* Parent = nullptr);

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

// A picture on the toolkit: its widget, which the window's layout makes the window's child.
struct TImage::TState {
  TImageWidget Widget;
};

// The decode of the built-in picture Name: the one StartDecodingPicture started (still under way,
// or done), or one that runs when its result is first asked for. Main thread.
std::future<TSharedImage> TakeDecodedPicture(const std::string& Name);
