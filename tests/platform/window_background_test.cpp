#include "window_background.h"

#include <chrono>
#include <cstdint>
#include <future>
#include <thread>

#include <QApplication>

#include <sys/shm.h>
#include <xcb/xcb.h>

// gtest before Xlib, whose macros (None, Bool, Status) would break gtest's own names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "image_widget.h"
#include "wait_until.h"
#include "xvfb_server.h"

namespace {

using namespace std::chrono_literals;

constexpr int Width = 320;
constexpr int Height = 200;

// Every pixel different from its neighbours, so that a shifted or partial copy cannot pass.
TSharedImage PatternPicture(int W, int H) {
  TSharedImage picture = MakeSharedImage(W, H);
  for (int y = 0; y < H; ++y) {
    auto* line = reinterpret_cast<std::uint32_t*>(picture.Pixels.scanLine(y));
    for (int x = 0; x < W; ++x) line[x] = 0xff000000u | std::uint32_t(x & 0xff) << 16 | std::uint32_t(y) << 8 | std::uint32_t((x * 7 + y * 3) & 0xff);
  }
  return picture;
}

xcb_connection_t* ToolkitConnection() {
  return qApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

// Waits until the server has handled everything the toolkit's connection sent.
void SyncToolkit() {
  xcb_connection_t* connection = ToolkitConnection();
  free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// What the toolkit reports of X errors it receives.
QStringList& ToolkitErrors() {
  static QStringList errors;
  return errors;
}

void KeepToolkitErrors(QtMsgType, const QMessageLogContext&, const QString& Message) {
  if (Message.contains(QStringLiteral("XCB error"))) ToolkitErrors().append(Message);
}

int Attachments(int Segment) {
  shmid_ds status {};
  if (shmctl(Segment, IPC_STAT, &status) != 0) return -1;
  return static_cast<int>(status.shm_nattch);
}

// A frameless top-level at the top-left corner of the screen, made natively but not shown.
std::unique_ptr<QWidget> NativeWindow(int W, int H) {
  auto window = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint);
  window->setGeometry(0, 0, W, H);
  window->winId();
  return window;
}

class TPaintCounter : public QObject {
public:
  int Count = 0;

protected:
  bool eventFilter(QObject*, QEvent* Event) override {
    if (Event->type() == QEvent::Paint) ++Count;
    return false;
  }
};

// The test's own connection, to look at the screen as another client does.
class TOnlooker {
public:
  TOnlooker() : FDisplay(XOpenDisplay(nullptr)) {}
  ~TOnlooker() { XCloseDisplay(FDisplay); }
  TOnlooker(const TOnlooker&) = delete;
  TOnlooker& operator=(const TOnlooker&) = delete;

  bool WaitUntilViewable(WId Id) {
    return WaitUntil([&] {
      XWindowAttributes attributes;
      return XGetWindowAttributes(FDisplay, static_cast<Window>(Id), &attributes) != 0 && attributes.map_state == IsViewable;
    });
  }

  // The pixels that differ from the picture's.
  int Mismatches(WId Id, const QImage& Picture) {
    XSync(FDisplay, False);
    XImage* shown = XGetImage(FDisplay, static_cast<Window>(Id), 0, 0, static_cast<unsigned>(Picture.width()),
                              static_cast<unsigned>(Picture.height()), AllPlanes, ZPixmap);
    if (shown == nullptr) return Picture.width() * Picture.height();
    int mismatches = 0;
    for (int y = 0; y < Picture.height(); ++y) {
      const auto* line = reinterpret_cast<const std::uint32_t*>(Picture.constScanLine(y));
      for (int x = 0; x < Picture.width(); ++x) {
        if ((XGetPixel(shown, x, y) & 0xffffff) != (line[x] & 0xffffff)) ++mismatches;
      }
    }
    XDestroyImage(shown);
    return mismatches;
  }

private:
  Display* FDisplay;
};

TEST(TImage, ThePictureInTheMakingShowsAsTheWindowMapsBeforeTheToolkitPaints) {
  const TSharedImage picture = PatternPicture(Width, Height);
  ASSERT_GE(picture.Segment, 0);
  QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
  window.setGeometry(0, 0, Width, Height);
  TImageWidget image(&window);
  image.setGeometry(0, 0, Width, Height);
  // Still being made on another thread when the window is shown, as the decoded picture is.
  std::promise<TSharedImage> making;
  image.SetPicture(making.get_future());
  std::thread maker([&] {
    std::this_thread::sleep_for(50ms);
    making.set_value(picture);
  });

  window.show();
  maker.join();
  // No event is handled from here until the pixels are read, so the toolkit has painted nothing.
  xcb_flush(ToolkitConnection());
  TOnlooker onlooker;
  ASSERT_TRUE(onlooker.WaitUntilViewable(window.winId()));
  EXPECT_EQ(onlooker.Mismatches(window.winId(), picture.Pixels), 0);
  EXPECT_EQ(Attachments(picture.Segment), 2) << "the server holds the picture while it is the background";

  // The toolkit's own first paint leaves the same picture on the screen.
  TPaintCounter paints;
  image.installEventFilter(&paints);
  for (auto end = std::chrono::steady_clock::now() + 5s; paints.Count == 0 && std::chrono::steady_clock::now() < end;) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  QApplication::processEvents();
  ASSERT_GT(paints.Count, 0);
  EXPECT_EQ(onlooker.Mismatches(window.winId(), picture.Pixels), 0);
}

TEST(TWindowBackground, IsNotSetWhereTheServerCouldNotShowThePictureAsItIs) {
  struct TCase {
    const char* What;
    int PictureWidth, PictureHeight;
    bool Shared;
    bool MappedBefore;
    bool Set;
  };
  const TCase cases[] = {
      {"picture of the window's size in shared memory", Width, Height, true, false, true},
      {"picture in ordinary memory", Width, Height, false, false, false},
      {"picture smaller than the window", Width / 2, Height / 2, true, false, false},
      {"window already mapped", Width, Height, true, true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TSharedImage picture = PatternPicture(c.PictureWidth, c.PictureHeight);
    const int segment = picture.Segment;
    if (!c.Shared) picture.Segment = -1;
    auto window = NativeWindow(Width, Height);
    if (c.MappedBefore) {
      window->show();
      TOnlooker onlooker;
      ASSERT_TRUE(onlooker.WaitUntilViewable(window->winId()));
    }
    TWindowBackground background;
    EXPECT_EQ(background.Show(window.get(), picture), c.Set);
    SyncToolkit();
    EXPECT_EQ(Attachments(segment), c.Set ? 2 : 1);
    background.Release();
    SyncToolkit();
    EXPECT_EQ(Attachments(segment), 1);
  }
}

TEST(TWindowBackground, ReleaseAfterTheWindowIsGoneLeavesNoErrorForTheToolkit) {
  ToolkitErrors().clear();
  const TSharedImage picture = PatternPicture(Width, Height);
  TWindowBackground background;
  {
    auto window = NativeWindow(Width, Height);
    ASSERT_TRUE(background.Show(window.get(), picture));
  }
  background.Release();
  SyncToolkit();
  QApplication::processEvents();
  EXPECT_EQ(Attachments(picture.Segment), 1);
  EXPECT_TRUE(ToolkitErrors().isEmpty()) << ToolkitErrors().join(QLatin1Char('\n')).toStdString();
}

}  // namespace

int main(int argc, char** argv) {
  SharedXvfb();
  qputenv("QT_QPA_PLATFORM", "xcb");
  qInstallMessageHandler(KeepToolkitErrors);
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
