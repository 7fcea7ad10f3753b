#pragma once

// A hidden window that receives socket notifications (AllocateHWnd, DeallocateHWnd and
// WSAAsyncSelect with FD_READ): a message-only window of the thread that makes it, whose procedure
// runs inside that thread's message loop (the main window's on the main thread; TPollMessageLoop in
// the tests).

#include <functional>

#include "winsock.h"

class TMessageWindow {
public:
  // AllocateHWnd: the window belongs to the calling thread, and WndProc runs only there, for each
  // read notification of the watched socket and for each message posted to Handle() (a WM_CLOSE,
  // say). Throws std::system_error when the window cannot be made.
  explicit TMessageWindow(std::function<void()> WndProc);
  // DeallocateHWnd. Owning thread only. WndProc does not run any more, also when this is called from
  // inside a WndProc; notifications still queued are dropped with the window.
  ~TMessageWindow();
  TMessageWindow(const TMessageWindow&) = delete;
  TMessageWindow& operator=(const TMessageWindow&) = delete;

  // WSAAsyncSelect(Socket, window, message, FD_READ): makes Socket non-blocking and from now on
  // runs WndProc whenever Socket can be read; Winsock posts again after a receive that leaves data
  // waiting. An earlier watch ends; INVALID_SOCKET only ends it. Returns 0, or -1 when Winsock
  // refuses the watch. Owning thread only.
  int AsyncSelectRead(SOCKET Socket);

  // The watched socket, INVALID_SOCKET for none.
  SOCKET Fd() const { return FSocket; }
  // The window, for messages posted to it from any thread.
  HWND Handle() const { return FHandle; }

private:
  static LRESULT CALLBACK ClassProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);

  std::function<void()> FWndProc;
  SOCKET FSocket = INVALID_SOCKET;
  HWND FHandle = nullptr;
};
