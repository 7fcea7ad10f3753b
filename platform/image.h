#pragma once

#include <QImage>
#include <QPixmap>
#include <QWidget>

// A picture stretched over the whole widget, its aspect ratio not kept. The picture is scaled once
// per size and kept, so a repaint only copies pixels and a resize never decodes again.
class TImage : public QWidget {
public:
  explicit TImage(QWidget* Parent = nullptr);

  void SetPicture(QImage Picture);

protected:
  void paintEvent(QPaintEvent* Event) override;

private:
  QImage FPicture;
  QPixmap FScaled;  // FPicture at the widget's current size; null when it must be made again
};
