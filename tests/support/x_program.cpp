#include "x_program.h"

#include <csignal>
#include <mutex>
#include <stdexcept>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/wait.h>
#include <unistd.h>

#include "wait_until.h"
#include "xvfb_server.h"

namespace {

// The root's child whose _NET_WM_PID is Pid, once it is mapped and lists its protocols; 0 before.
// NOTE: xterm sets WM_PROTOCOLS only after its window has mapped, so a close request sent at the
// map itself would find no close protocol.
unsigned long WindowOfProcess(Display* X, pid_t Pid) {
  const Atom pidAtom = XInternAtom(X, "_NET_WM_PID", False);
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  unsigned long found = 0;
  if (XQueryTree(X, DefaultRootWindow(X), &root, &parent, &children, &count) == 0) return 0;
  for (unsigned int i = 0; i < count && found == 0; ++i) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(X, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) == Success &&
        data != nullptr && items == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == Pid) {
      XWindowAttributes attributes;
      Atom* protocols = nullptr;
      int protocolCount = 0;
      if (XGetWindowAttributes(X, children[i], &attributes) != 0 && attributes.map_state == IsViewable &&
          XGetWMProtocols(X, children[i], &protocols, &protocolCount) != 0 && protocolCount > 0)
        found = children[i];
      if (protocols != nullptr) XFree(protocols);
    }
    if (data != nullptr) XFree(data);
  }
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace

void IgnoreXErrors() {
  static std::once_flag once;
  std::call_once(once, [] { XSetErrorHandler([](Display*, XErrorEvent*) { return 0; }); });
}

TXProgram::TXProgram(const std::vector<std::string>& Command) : TXProgram(Command, SharedXvfb().Display()) {}

TXProgram::TXProgram(const std::vector<std::string>& Command, const std::string& DisplayName) {
  std::vector<char*> argv;
  std::vector<std::string> copy = Command;
  for (std::string& part : copy) argv.push_back(part.data());
  argv.push_back(nullptr);
  // The environment is made before the fork: the child of a process with threads may only exec.
  std::vector<std::string> variables{"DISPLAY=" + DisplayName};
  for (char** variable = environ; *variable != nullptr; ++variable)
    if (std::string(*variable).rfind("DISPLAY=", 0) != 0) variables.emplace_back(*variable);
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  FPid = fork();
  if (FPid == 0) {
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  if (FPid < 0) throw std::runtime_error("fork");
  IgnoreXErrors();
  Display* x = XOpenDisplay(DisplayName.c_str());
  if (x == nullptr) throw std::runtime_error("no display " + DisplayName);
  // Until the window is there, the client has ended or the time is up; FWindow says whether it came.
  WaitUntil([&] { return (FWindow = WindowOfProcess(x, FPid)) != 0 || !Running(); }, std::chrono::seconds(10));
  XCloseDisplay(x);
  if (FWindow == 0) throw std::runtime_error("no window from " + Command[0]);
}

TXProgram::~TXProgram() {
  if (!FEnded) {
    kill(FPid, SIGKILL);
    waitpid(FPid, nullptr, 0);
  }
}

bool TXProgram::Running() {
  if (!FEnded && waitpid(FPid, nullptr, WNOHANG) == FPid) FEnded = true;
  return !FEnded;
}

bool TXProgram::WaitForExit(std::chrono::milliseconds Limit) {
  return WaitUntil([this] { return !Running(); }, Limit);
}

std::vector<std::string> XtermCommand(const std::string& ClassName, const std::string& Title) {
  return {"xterm", "-class", ClassName, "-title", Title, "-geometry", "20x4", "-e", "sleep", "60"};
}
