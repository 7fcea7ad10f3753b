#include "x_client.h"

#include <stdexcept>

#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include "x_program.h"

TXClient::TXClient(const std::string& DisplayName) : FDisplay((IgnoreXErrors(), XOpenDisplay(DisplayName.c_str()))) {
  if (FDisplay == nullptr) throw std::runtime_error("cannot open display " + DisplayName);
}

TXClient::~TXClient() { XCloseDisplay(FDisplay); }

std::vector<Window> TXClient::FindByTitle(const std::string& Title) const {
  std::vector<Window> found;
  FindByTitleBelow(DefaultRootWindow(FDisplay), Title, 3, found);
  return found;
}

void TXClient::FindByTitleBelow(Window Parent, const std::string& Title, int Levels, std::vector<Window>& Found) const {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(FDisplay, Parent, &root, &parent, &children, &count)) return;
  for (unsigned int i = 0; i < count; ++i) {
    char* name = nullptr;
    const bool named = XFetchName(FDisplay, children[i], &name) && name != nullptr;
    const bool matches = named && Title == name;
    if (named) XFree(name);
    if (matches && IsMapped(children[i])) Found.push_back(children[i]);
    // Else perhaps a window manager's frame (which may have a name of its own): the client is inside.
    else if (!matches && Levels > 1) FindByTitleBelow(children[i], Title, Levels - 1, Found);
  }
  if (children != nullptr) XFree(children);
}

std::vector<Window> TXClient::MappedPopups() const {
  std::vector<Window> found;
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(FDisplay, DefaultRootWindow(FDisplay), &root, &parent, &children, &count)) return found;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(FDisplay, children[i], &attributes) && attributes.map_state == IsViewable &&
        attributes.override_redirect)
      found.push_back(children[i]);
  }
  if (children != nullptr) XFree(children);
  return found;
}

QRect TXClient::Geometry(Window W) const {
  XWindowAttributes attributes{};
  XGetWindowAttributes(FDisplay, W, &attributes);
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(FDisplay, W, DefaultRootWindow(FDisplay), 0, 0, &x, &y, &child);
  return {x, y, attributes.width, attributes.height};
}

std::vector<long> TXClient::Property32(Window W, const char* Name) const {
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<long> values;
  if (XGetWindowProperty(FDisplay, W, XInternAtom(FDisplay, Name, False), 0, 1 << 20, False, AnyPropertyType,
                         &type, &format, &items, &after, &data) == Success &&
      data != nullptr) {
    if (format == 32) {
      const long* longs = reinterpret_cast<const long*>(data);
      values.assign(longs, longs + items);
    }
    XFree(data);
  }
  return values;
}

bool TXClient::IsMapped(Window W) const {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(FDisplay, W, &attributes) && attributes.map_state == IsViewable;
}

void TXClient::SendDeleteWindow(Window W) const {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = W;
  event.xclient.message_type = XInternAtom(FDisplay, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(FDisplay, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(FDisplay, W, False, NoEventMask, &event);
  XFlush(FDisplay);
}

QImage TXClient::Screenshot(const QRect& Area) const {
  XImage* shot = XGetImage(FDisplay, DefaultRootWindow(FDisplay), Area.x(), Area.y(),
                           static_cast<unsigned>(Area.width()), static_cast<unsigned>(Area.height()), AllPlanes, ZPixmap);
  if (shot == nullptr) return {};
  QImage image(Area.width(), Area.height(), QImage::Format_RGB32);
  for (int y = 0; y < Area.height(); ++y)
    for (int x = 0; x < Area.width(); ++x)
      image.setPixel(x, y, static_cast<QRgb>(XGetPixel(shot, x, y)) | 0xFF000000u);
  XDestroyImage(shot);
  return image;
}

TWindowManagerSeat::TWindowManagerSeat(const TXClient& Client) : FClient(Client) {
  XSelectInput(FClient.Raw(), DefaultRootWindow(FClient.Raw()), SubstructureRedirectMask | SubstructureNotifyMask);
  XSync(FClient.Raw(), False);
}

long TWindowManagerSeat::WaitForClientMessage(Window From, const char* Type, int TimeOutMs) const {
  ::Display* display = FClient.Raw();
  const Atom type = XInternAtom(display, Type, False);
  for (int waited = 0; waited < TimeOutMs; waited += 5) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == ClientMessage && event.xclient.window == From && event.xclient.message_type == type)
        return event.xclient.data.l[0];
    }
    usleep(5000);
  }
  return -1;
}
