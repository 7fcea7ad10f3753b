#pragma once

// The stand-in for a hidden window that receives socket notifications (AllocateHWnd, DeallocateHWnd
// and WSAAsyncSelect with FD_READ): a readable-watch on one descriptor, served by the event loop of the
// thread that made the window. A thread's loop is a backend that installs itself on that thread (the
// toolkit's loop on the main thread, a plain poll loop in the tests); windows made before it is
// installed wait, and become active once it is.

#include <functional>

class TMessageLoop;
struct TThreadWindows;

class TMessageWindow {
public:
  // AllocateHWnd: the window belongs to the calling thread, and WndProc runs only there, inside that
  // thread's loop.
  explicit TMessageWindow(std::function<void()> WndProc);
  // DeallocateHWnd. Owning thread only. WndProc does not run any more, also when this is called from
  // inside a WndProc.
  ~TMessageWindow();
  TMessageWindow(const TMessageWindow&) = delete;
  TMessageWindow& operator=(const TMessageWindow&) = delete;

  // WSAAsyncSelect(Fd, window, message, FD_READ): makes Fd non-blocking and from now on runs WndProc
  // whenever Fd can be read; after each run, again while data is still waiting. An earlier watch
  // ends; -1 only ends it. The watch must end before Fd is closed, as Winsock ends it on closesocket.
  // Returns 0, or -1 when Fd cannot be made non-blocking (the watch is made all the same). Owning
  // thread only.
  int AsyncSelectRead(int Fd);

  // The watched descriptor, -1 for none.
  int Fd() const { return FFd; }

private:
  friend class TMessageLoop;

  std::function<void()> FWndProc;
  int FFd = -1;
  TThreadWindows* FThread;  // the owning thread's windows and loop
  TMessageWindow* FPrevious = nullptr;
  TMessageWindow* FNext = nullptr;
};

// The event loop of one thread as its message windows see it. Main thread or any other: each thread
// has at most one.
class TMessageLoop {
public:
  TMessageLoop(const TMessageLoop&) = delete;
  TMessageLoop& operator=(const TMessageLoop&) = delete;
  virtual ~TMessageLoop() = default;

protected:
  TMessageLoop() = default;

  // Becomes the calling thread's loop: Watch is called for each of the thread's windows that watch a
  // descriptor. Throws std::logic_error when the thread has a loop already.
  void Install();
  // Leaves the thread again, calling Unwatch for each watching window; the windows wait for the next
  // loop. A backend calls it in its destructor, on the thread it was installed on.
  void Uninstall();

  // Starts and ends notifying a window about its descriptor, Window.Fd().
  virtual void Watch(TMessageWindow& Window) = 0;
  virtual void Unwatch(TMessageWindow& Window) = 0;

  // Runs the window procedure of a window whose descriptor can be read. It may destroy any window,
  // this one included.
  static void Notify(TMessageWindow& Window);

private:
  friend class TMessageWindow;

  TThreadWindows* FThread = nullptr;
};
