#include "application.h"

#include <chrono>
#include <cstdlib>
#include <string>

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QScreen>

#include "exception_report.h"
#include "qt_message_loop.h"
#include "x11_connection.h"

TApplication* Application = nullptr;

namespace {

using namespace std::chrono_literals;

// How long the display may take to complete a connection set-up at start. A server that is there
// answers in milliseconds, one still starting or swapping within a second or two; a display whose
// socket takes the connection and never answers (a stopped or wedged server) must not hold the
// start for ever, and a person starting the program waits this long for the message at most.
constexpr auto DisplayCheckLimit = 3000ms;

// The toolkit aborts the process when it cannot reach its display, and waits for ever on one that
// does not answer; asking first, within a time limit, lets the program end in order with a clear
// message instead. A bare connection: nothing of Xlib's set-up is needed.
void RequireDisplay() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform != nullptr && *platform != '\0' && std::string(platform).rfind("xcb", 0) != 0) return;
  if (!DisplayAnswers(DisplayCheckLimit)) {
    const char* name = std::getenv("DISPLAY");
    throw EDisplayError(std::string("cannot open display \"") + (name != nullptr ? name : "") + "\"");
  }
}

}  // namespace

TApplication::TApplication() = default;

TApplication::~TApplication() { DestroyForms(); }

void TApplication::Initialize(int& Argc, char** Argv) {
  RequireDisplay();
  FApplication = std::make_unique<QApplication>(Argc, Argv);
  // Socket notifications of windows made before the toolkit started are served from now on.
  TQtMessageLoop::Install();
  // The close path decides when the program ends, not the last window that happens to close.
  QApplication::setQuitOnLastWindowClosed(false);
}

void TApplication::Run() {
  if (FMainForm) {
    QWidget* window = FMainForm->Widget();
    // Where no window manager maximizes the window, it is given the whole screen itself.
    if (QScreen* screen = window->screen()) window->setGeometry(screen->geometry());
    // Full screen as well as maximized, both asked for before the window maps: tiling window managers
    // and desktops with panels give a full-screen window the whole screen, above the panels, where a
    // maximized one gets a tile or the room the panels leave.
    window->setWindowState(Qt::WindowMaximized | Qt::WindowFullScreen);
    window->show();
  }
  // After the window has mapped: loading the icon loads the toolkit's image plugins, which the
  // first frame need not wait for. The window manager takes the icon as a property change.
  QIcon icon;
  icon.addFile(QStringLiteral(":/mainicon32.png"), QSize(32, 32));
  icon.addFile(QStringLiteral(":/mainicon16.png"), QSize(16, 16));
  QApplication::setWindowIcon(icon);
  QApplication::exec();
}

void TApplication::DestroyForms() { FMainForm.reset(); }

void TApplication::Minimize() {
  if (FMainForm) FMainForm->Widget()->showMinimized();
}

void TApplication::Terminate() { QCoreApplication::quit(); }

void TApplication::ShowException(const std::exception_ptr& Exception) {
  QString message = QStringLiteral("unknown exception");
  try {
    std::rethrow_exception(Exception);
  } catch (const std::exception& e) {
    message = QString::fromLocal8Bit(e.what());
  } catch (...) {
  }
  ReportException(Exception);
  QMessageBox::critical(FMainForm ? FMainForm->Widget() : nullptr, QStringLiteral("quelt"), message);
}

void TApplication::Guarded(const std::function<void()>& Handler) {
  try {
    Handler();
  } catch (...) {
    ShowException(std::current_exception());
  }
}
