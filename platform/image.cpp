#include "image.h"

#include <QPainter>

TImage::TImage(QWidget* Parent) : QWidget(Parent) {
  // Every pixel is painted, so Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TImage::SetPicture(TSharedImage Picture) {
  FPicture = std::move(Picture);
  FScaled = QImage();
  update();
}

void TImage::showEvent(QShowEvent*) {
  // Children are shown before their window maps, after its native window and its layout are made.
  if (!FPainted && geometry() == window()->rect()) FFirstFrame.Show(window(), FPicture);
}

void TImage::paintEvent(QPaintEvent*) {
  {
    QPainter painter(this);
    const QImage& picture = FPicture.Pixels;
    if (picture.isNull()) {
      painter.fillRect(rect(), Qt::black);
    } else if (picture.size() == size()) {
      FScaled = QImage();
      painter.drawImage(0, 0, picture);
    } else {
      if (FScaled.size() != size()) FScaled = picture.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      painter.drawImage(0, 0, FScaled);
    }
  }
  FPainted = true;
  FFirstFrame.Release();
}
