#pragma once

#include <memory>
#include <string>

#include "child_process.h"
#include "temp_folder.h"

// A private session bus for one test (dbus-daemon --session on a socket in a folder of its own),
// ready when made, ended with the object; and the stand-in of the desktop's idle inhibitor on it.
class TSessionBus {
public:
  TSessionBus();

  // "unix:path=...", for DBUS_SESSION_BUS_ADDRESS.
  const std::string& Address() const { return FAddress; }

  // Starts the stand-in (tests/support/inhibit_service_main.cpp) as the screen saver service
  // ("screensaver") or the portal ("portal"); returns once it owns its name. Its record file is
  // read by Records().
  void StartInhibitService(const std::string& Kind);
  // The stand-in's records, one per line, after its "ready".
  std::string Records() const;

private:
  TTempFolder FFolder{"bus"};
  std::string FAddress;
  std::unique_ptr<TChildProcess> FDaemon;
  std::unique_ptr<TChildProcess> FService;
};
