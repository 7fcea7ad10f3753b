#include "image.h"

#include <QEvent>
#include <QPainter>

#include "image_widget.h"

TImage::TImage() : FState(std::make_unique<TState>()) {}

TImage::~TImage() = default;

TImageWidget::TImageWidget(QWidget* Parent) : QWidget(Parent) {
  // Every pixel is painted, so Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TImageWidget::SetPicture(std::future<TSharedImage> Picture) {
  FPending = std::move(Picture);
  FPicture = {};
  FScaled = QImage();
  // The window's show event comes after its children are shown and laid out and before it maps.
  window()->removeEventFilter(this);
  window()->installEventFilter(this);
  update();
}

void TImageWidget::SetPicture(TSharedImage Picture) {
  std::promise<TSharedImage> ready;
  ready.set_value(std::move(Picture));
  SetPicture(ready.get_future());
}

const QImage& TImageWidget::Picture() {
  if (FPending.valid()) FPicture = FPending.get();
  return FPicture.Pixels;
}

bool TImageWidget::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == window() && Event->type() == QEvent::Show && !FPainted && isVisible() &&
      geometry() == window()->rect()) {
    Picture();
    FFirstFrame.Show(window(), FPicture);
  }
  return false;
}

void TImageWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QImage& picture = Picture();
  if (picture.isNull()) {
    painter.fillRect(rect(), Qt::black);
  } else if (picture.size() == size()) {
    FScaled = QImage();
    painter.drawImage(0, 0, picture);
  } else {
    if (FScaled.size() != size()) FScaled = picture.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    painter.drawImage(0, 0, FScaled);
  }
  FPainted = true;
  FFirstFrame.Release();
}
