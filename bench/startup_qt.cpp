// The minimal Qt 6 peer of the start-up benchmark: a frameless window over the whole screen that paints
// the picture, loaded the toolkit's own way on the main thread. Runs until it is killed.
//
//   bench_startup_qt PICTURE.jpg

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <cstdio>

namespace {

class TPictureWindow : public QWidget {
public:
  explicit TPictureWindow(QImage Picture) : FPicture(std::move(Picture)) {
    setWindowFlags(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(rect(), FPicture); }

private:
  QImage FPicture;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PICTURE.jpg\n", argv[0]);
    return 2;
  }
  QImage picture(QString::fromLocal8Bit(argv[1]));
  if (picture.isNull()) {
    std::fprintf(stderr, "bench_startup_qt: %s is no picture\n", argv[1]);
    return 1;
  }
  TPictureWindow window(std::move(picture));
  window.setGeometry(application.primaryScreen()->geometry());
  window.show();
  return application.exec();
}
