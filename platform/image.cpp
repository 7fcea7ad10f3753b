#include "image.h"

#include <QPainter>

TImage::TImage(QWidget* Parent) : QWidget(Parent) {
  // Every pixel is painted, so Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TImage::SetPicture(QImage Picture) {
  FPicture = std::move(Picture);
  FScaled = QImage();
  update();
}

void TImage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (FPicture.isNull()) {
    painter.fillRect(rect(), Qt::black);
    return;
  }
  if (FPicture.size() == size()) {
    FScaled = QImage();
    painter.drawImage(0, 0, FPicture);
    return;
  }
  if (FScaled.size() != size()) FScaled = FPicture.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  painter.drawImage(0, 0, FScaled);
}
