#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

class TSocketDeadline;
struct DBusConnection;

// The desktop's idle inhibitor on the session bus, over a private connection of libdbus's: the
// screen saver service (org.freedesktop.ScreenSaver.Inhibit) where the desktop has one, otherwise
// the desktop portal's Inhibit. The connection stays open while this exists, and the inhibit is
// let go at the end; the service drops it by itself when quelt's connection goes, however quelt
// ends. No session bus: nothing, and no time spent. Every exchange, the start's and the end's, is
// bounded by BusAnswerLimit, the connection's set-up included; between them nothing waits on the
// bus. Main thread only.
class TIdleInhibitor {
public:
  // The longest the start, or the end, waits on the bus for everything together. A local bus and a
  // running service answer in a millisecond or two; a bus that has not answered by then makes the
  // start go on without it.
  static constexpr std::chrono::milliseconds BusAnswerLimit{500};

  TIdleInhibitor();
  ~TIdleInhibitor();
  TIdleInhibitor(const TIdleInhibitor&) = delete;
  TIdleInhibitor& operator=(const TIdleInhibitor&) = delete;

  // "session-bus" for the screen saver service, "portal" for the portal, empty for neither.
  const std::string& Means() const { return FMeans; }

private:
  bool InhibitScreenSaver(std::chrono::steady_clock::time_point Deadline);
  bool InhibitThroughPortal(std::chrono::steady_clock::time_point Deadline);

  DBusConnection* FConnection = nullptr;  // open while an inhibit is held
  std::string FMeans;
  std::uint32_t FCookie = 0;  // the screen saver service's
  std::string FRequest;       // the portal's request object, closed to let go
};
