#pragma once

#include <QImage>
#include <QWidget>

// A picture stretched over the whole widget, its aspect ratio not kept. The picture is scaled once
// per size and kept (at its own size it is painted as it is), so a repaint only copies pixels and a
// resize never decodes again.
class TImage : public QWidget {
public:
  explicit TImage(QWidget* Parent = nullptr);

  void SetPicture(QImage Picture);

protected:
  void paintEvent(QPaintEvent* Event) override;

private:
  QImage FPicture;
  QImage FScaled;  // FPicture at the widget's current size, when that differs from its own
};
