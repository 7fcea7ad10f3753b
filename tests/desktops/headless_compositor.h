#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "temp_folder.h"

// A headless Wayland compositor with XWayland on one 1920x1080 output, run as the session user with
// a runtime folder of its own, inside the test binary's private namespaces. "sway" lists other
// clients' windows (wlr foreign-toplevel management) and tiles; "cage" is a kiosk compositor that
// shows each window full screen and lists nothing.
class THeadlessCompositor {
public:
  // Returns once the compositor's socket takes clients. Throws std::runtime_error with the reason
  // when the compositor cannot start.
  THeadlessCompositor(const std::string& Name, const TSessionUser& User);
  ~THeadlessCompositor();
  THeadlessCompositor(const THeadlessCompositor&) = delete;
  THeadlessCompositor& operator=(const THeadlessCompositor&) = delete;

  // The Wayland socket's absolute path, for WAYLAND_DISPLAY.
  const std::string& WaylandSocket() const { return FWaylandSocket; }
  // XWayland's display, ":N".
  const std::string& XDisplay() const { return FXDisplay; }
  // What a client of the session is started with.
  std::vector<std::pair<std::string, std::string>> ClientEnvironment() const;
  // Whether the compositor can tell which windows it shows: only sway can (through its IPC).
  bool CanTellWindows() const { return !FIpcSocket.empty(); }
  // Whether the compositor shows a window of that process; false where it cannot tell.
  bool ShowsWindowOf(pid_t Pid) const;
  // What the compositor printed.
  std::string Log() const;

  // Stops the compositor as a hung one would be (SIGSTOP), and lets it run on.
  void Stop() const;
  void Continue() const;

private:
  TTempFolder FFolder{"compositor"};
  std::string FRuntime;
  std::string FWaylandSocket;
  std::string FXDisplay;
  std::string FIpcSocket;
  std::unique_ptr<TChildProcess> FProcess;
};
