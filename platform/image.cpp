#include "image.h"

#include <QPainter>

TImage::TImage(QWidget* Parent) : QWidget(Parent) {
  // Every pixel is painted, so Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TImage::SetPicture(QImage Picture) {
  FPicture = std::move(Picture);
  FScaled = QPixmap();
  update();
}

void TImage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (FPicture.isNull()) {
    painter.fillRect(rect(), Qt::black);
    return;
  }
  if (FScaled.size() != size())
    FScaled = QPixmap::fromImage(FPicture.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  painter.drawPixmap(0, 0, FScaled);
}
