#include "application.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include <QAccessible>
#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QScreen>

#include "end_at_once.h"
#include "exception_report.h"
#include "form_widget.h"
#include "qt_notifier_loop.h"
#include "x11_connection.h"

// The toolkit's own application, from Initialize on.
struct TApplication::TState {
  TState(int& ArgumentCount, char** Arguments) : Toolkit(ArgumentCount, Arguments) {}
  QApplication Toolkit;
};

namespace {

using namespace std::chrono_literals;

// How long the display may take to complete a connection set-up at start. A server that is there
// answers in milliseconds, one still starting or swapping within a second or two; a display whose
// socket takes the connection and never answers (a stopped or wedged server) must not hold the
// start for ever, and a person starting the program waits this long for the message at most.
constexpr auto DisplayCheckLimit = 3000ms;

// The platform the operator names, or null.
const char* NamedPlatform() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  return platform != nullptr && *platform != '\0' ? platform : nullptr;
}

// The toolkit waits for ever on a display that does not answer; asking first, within a time limit,
// lets the program end in order with a clear message instead. A bare connection: nothing of Xlib's
// set-up is needed. It is returned, to be held until the toolkit's own connection stands: on a
// server with no other client its close would reset the server, and a toolkit connecting during
// that reset loses its connection at once.
std::unique_ptr<TXConnection> RequireDisplay() {
  const char* platform = NamedPlatform();
  if (platform != nullptr && std::string(platform).rfind("xcb", 0) != 0) return nullptr;
  auto check = std::make_unique<TXConnection>(std::chrono::steady_clock::now() + DisplayCheckLimit);
  if (!check->Ready()) {
    const char* name = std::getenv("DISPLAY");
    throw EDisplayError(std::string("cannot open display \"") + (name != nullptr ? name : "") + "\"");
  }
  return check;
}

// The toolkit's command line. Never the program's: the toolkit takes its own options from there
// (-geometry, -qwindowtitle, -platform, -display and more), which would change the window that other
// programs look for, or where and whether it shows. The program's name, and the X11 platform
// unless the operator named one: on a Wayland session the toolkit would choose its Wayland
// platform, but the first frame and the players' control work through X11. Named here rather than
// in the environment, which the players inherit. The toolkit keeps the count and the array for
// its life and takes the options it read out of them, so they are laid out again for each start.
char ProgramName[] = "quelt";
char PlatformOption[] = "-platform";
char X11Platform[] = "xcb";
char* ToolkitArguments[4];
int ToolkitArgumentCount = 0;

void LayOutToolkitCommandLine() {
  ToolkitArgumentCount = 0;
  ToolkitArguments[ToolkitArgumentCount++] = ProgramName;
  if (NamedPlatform() == nullptr) {
    ToolkitArguments[ToolkitArgumentCount++] = PlatformOption;
    ToolkitArguments[ToolkitArgumentCount++] = X11Platform;
  }
  ToolkitArguments[ToolkitArgumentCount] = nullptr;
}

// The toolkit's messages go where they always went, but a fatal one (a platform plugin that is
// missing or cannot start, a display that went away before the toolkit's connection) would abort
// the process, with no stop line and a crash's exit: it ends the program at once instead. Any
// thread. A message of another thread in the moment between the handler's install and the
// keeping of the one before it is dropped.
std::atomic<QtMessageHandler> toolkitOutput{nullptr};
std::atomic<bool> toolkitStarted{false};  // from the main window's show on

// The message as one line: a run of line ends and spaces becomes one space.
std::string OneLine(const QString& Message) {
  std::string line;
  for (const char c : Message.simplified().toLocal8Bit()) line += c;
  return line;
}

void OnToolkitMessage(QtMsgType Type, const QMessageLogContext& Context, const QString& Message) {
  if (Type != QtFatalMsg) {
    if (const QtMessageHandler output = toolkitOutput.load()) output(Type, Context, Message);
    return;
  }
  if (!toolkitStarted.load()) EndAtOnce("the toolkit cannot start (" + OneLine(Message) + "); no window can be shown, ending");
  EndAtOnce("the toolkit cannot go on (" + OneLine(Message) + "); ending at once");
}

}  // namespace

TApplication::TApplication() = default;

TApplication::~TApplication() { DestroyForms(); }

// The toolkit starts on its X11 platform unless the operator names another in QT_QPA_PLATFORM, and
// with nothing from the program's command line.
void TApplication::Initialize() {
  std::unique_ptr<TXConnection> check = RequireDisplay();
  if (toolkitOutput.load() == nullptr) toolkitOutput.store(qInstallMessageHandler(OnToolkitMessage));
  LayOutToolkitCommandLine();
  FState = std::make_unique<TState>(ToolkitArgumentCount, ToolkitArguments);
  // The accessibility bridge would otherwise be made at the window's first show, after the command
  // server has opened, and it starts the toolkit's bus thread, whose event loop needs descriptors
  // of its own: a flood of controllers at that moment, at the descriptor limit, would end the
  // process. Made here, it has them before any connection can take them.
  QAccessible::isActive();
  // The toolkit's connection stands: the check's may go.
  check.reset();
  // Socket notifications of windows made before the toolkit started are served from now on.
  TQtNotifierLoop::Install();
  // The close path decides when the program ends, not the last window that happens to close.
  QApplication::setQuitOnLastWindowClosed(false);
}

void TApplication::Run() {
  if (FMainForm) {
    QWidget* window = &FMainForm->State().Window;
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
  // The platform's window is made: the toolkit has started.
  toolkitStarted.store(true);
  QApplication::exec();
}

void TApplication::DestroyForms() { FMainForm.reset(); }

void TApplication::Minimize() {
  if (FMainForm) FMainForm->State().Window.showMinimized();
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
  QMessageBox::critical(FMainForm ? &FMainForm->State().Window : nullptr, QStringLiteral("quelt"), message);
}
