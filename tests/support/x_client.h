#pragma once

#include <string>
#include <vector>

#include <QImage>
#include <QRect>

#include <X11/Xlib.h>

// A test's own connection to an X server, to look at and talk to other clients' windows.
class TXClient {
public:
  explicit TXClient(const std::string& DisplayName);
  ~TXClient();
  TXClient(const TXClient&) = delete;
  TXClient& operator=(const TXClient&) = delete;

  ::Display* Raw() const { return FDisplay; }

  // Mapped top-level windows (for a window manager's frame, the client inside it) whose WM_NAME is
  // Title, bottom first.
  std::vector<Window> FindByTitle(const std::string& Title) const;
  // Mapped override-redirect top-level windows: popup menus and the like.
  std::vector<Window> MappedPopups() const;
  QRect Geometry(Window W) const;  // in root coordinates
  // The 32-bit items of a property, empty when it is missing.
  std::vector<long> Property32(Window W, const char* Name) const;
  bool IsMapped(Window W) const;

  // Asks a window to close as a window manager does: the WM_DELETE_WINDOW client message.
  void SendDeleteWindow(Window W) const;

  QImage Screenshot(const QRect& Area) const;

private:
  void FindByTitleBelow(Window Parent, const std::string& Title, int Levels, std::vector<Window>& Found) const;

  ::Display* FDisplay;
};

// Takes the window manager's part on the root window, so that requests a client addresses to the
// window manager reach the test. Only one client per display can hold it.
class TWindowManagerSeat {
public:
  explicit TWindowManagerSeat(const TXClient& Client);
  // The next client message of that type sent to the root by Window, within the time; its first
  // data item, or -1.
  long WaitForClientMessage(Window From, const char* Type, int TimeOutMs) const;

private:
  const TXClient& FClient;
};
