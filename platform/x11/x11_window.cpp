#include "x11_window.h"

#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Xlib's default error handler ends the process. Errors here are expected (a window may vanish
// between two requests), and each call reads its requests' results, so the handler ignores them.
// The handler is global to the process and stays installed; it never ends the process.
int IgnoreError(Display*, XErrorEvent*) { return 0; }

// A lost connection must not end the process either: the call in progress fails, and the
// connection is closed by its owner.
void KeepRunning(Display*, void*) {}

void PrepareXlib() {
  static std::once_flag once;
  std::call_once(once, [] {
    XInitThreads();
    XSetErrorHandler(IgnoreError);
  });
}

// One connection for the length of one call.
class TConnection {
public:
  TConnection() {
    PrepareXlib();
    FDisplay = XOpenDisplay(nullptr);
    if (FDisplay != nullptr) XSetIOErrorExitHandler(FDisplay, KeepRunning, nullptr);
  }
  ~TConnection() {
    if (FDisplay != nullptr) XCloseDisplay(FDisplay);
  }
  TConnection(const TConnection&) = delete;
  TConnection& operator=(const TConnection&) = delete;

  Display* Get() const { return FDisplay; }

private:
  Display* FDisplay = nullptr;
};

// The raw bytes of a window property of any type; none when the window lacks it or is gone.
std::optional<std::string> ReadProperty(Display* X, Window W, Atom Property) {
  if (Property == None) return std::nullopt;
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // 16 KiB of 32-bit units: far beyond any class or title that can match.
  if (XGetWindowProperty(X, W, Property, 0, 4096, False, AnyPropertyType, &type, &format, &items, &after,
                         &data) != Success ||
      type == None) {
    if (data != nullptr) XFree(data);
    return std::nullopt;
  }
  std::string bytes(reinterpret_cast<const char*>(data), items * static_cast<unsigned long>(format / 8));
  XFree(data);
  return bytes;
}

std::vector<Window> Children(Display* X, Window W) {
  Window root = None;
  Window parent = None;
  Window* children = nullptr;
  unsigned int count = 0;
  std::vector<Window> result;
  if (XQueryTree(X, W, &root, &parent, &children, &count) != 0 && children != nullptr)
    result.assign(children, children + count);
  if (children != nullptr) XFree(children);
  return result;
}

// The window inside a window manager's frame that carries WM_STATE, searched depth first; none
// when the subtree holds no managed client.
Window ManagedClient(Display* X, Window W, Atom WmState, int Depth) {
  if (ReadProperty(X, W, WmState)) return W;
  if (Depth == 0) return None;
  for (Window child : Children(X, W)) {
    const Window client = ManagedClient(X, child, WmState, Depth - 1);
    if (client != None) return client;
  }
  return None;
}

bool ClassMatches(Display* X, Window W, const char* ClassName) {
  const std::optional<std::string> hint = ReadProperty(X, W, XA_WM_CLASS);
  if (!hint) return false;
  // WM_CLASS holds the instance name and the class name, each ended by a NUL.
  const std::size_t split = hint->find('\0');
  const std::string instance = hint->substr(0, split);
  std::string klass = split == std::string::npos ? std::string() : hint->substr(split + 1);
  if (!klass.empty() && klass.back() == '\0') klass.pop_back();
  return instance == ClassName || klass == ClassName;
}

bool TitleMatches(Display* X, Window W, const char* WindowName) {
  const std::optional<std::string> netName = ReadProperty(X, W, XInternAtom(X, "_NET_WM_NAME", True));
  if (netName && *netName == WindowName) return true;
  const std::optional<std::string> name = ReadProperty(X, W, XA_WM_NAME);
  return name && *name == WindowName;
}

}  // namespace

HWND FindWindowA(const char* ClassName, const char* WindowName) {
  const TConnection connection;
  Display* x = connection.Get();
  if (x == nullptr) return 0;
  // Only a running window manager makes WM_STATE; without one every top-level window is a client.
  const Atom wmState = XInternAtom(x, "WM_STATE", True);
  const std::vector<Window> topLevel = Children(x, DefaultRootWindow(x));
  // XQueryTree lists bottom-most first; the search runs from the top, as the stacking order is read.
  for (auto it = topLevel.rbegin(); it != topLevel.rend(); ++it) {
    Window window = *it;
    if (wmState != None) {
      const Window client = ManagedClient(x, window, wmState, 4);
      if (client != None) window = client;
    }
    if (ClassName != nullptr && !ClassMatches(x, window, ClassName)) continue;
    if (WindowName != nullptr && !TitleMatches(x, window, WindowName)) continue;
    return window;
  }
  return 0;
}

bool PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM) {
  if (Msg != WM_SYSCOMMAND || wParam != SC_CLOSE || hWnd == 0) return false;
  const TConnection connection;
  Display* x = connection.Get();
  if (x == nullptr) return false;
  const Atom protocols = XInternAtom(x, "WM_PROTOCOLS", False);
  const Atom deleteWindow = XInternAtom(x, "WM_DELETE_WINDOW", False);
  bool listed = false;
  Atom* atoms = nullptr;
  int count = 0;
  if (XGetWMProtocols(x, hWnd, &atoms, &count) != 0) {
    for (int i = 0; i < count; ++i) listed = listed || atoms[i] == deleteWindow;
    XFree(atoms);
  }
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = hWnd;
  event.xclient.format = 32;
  Status sent;
  if (listed) {
    event.xclient.message_type = protocols;
    event.xclient.data.l[0] = static_cast<long>(deleteWindow);
    event.xclient.data.l[1] = CurrentTime;
    sent = XSendEvent(x, hWnd, False, NoEventMask, &event);
  } else {
    // The window manager closes a client that speaks no close protocol its own way.
    event.xclient.message_type = XInternAtom(x, "_NET_CLOSE_WINDOW", False);
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2;  // the request comes from a tool acting for the user
    sent = XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  }
  // The request reaches the server before the connection closes; a window gone by now only
  // earns an error that is ignored.
  XSync(x, False);
  return sent != 0;
}
