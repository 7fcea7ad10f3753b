#include "screen_on.h"

#include "idle_inhibitor.h"
#include "x11_screen_saver.h"

// The X server's own blanking first (quelt's window is an X window, on XWayland too), then the
// desktop's idle inhibitor, which desktops with a session bus blank by, X11 and Wayland alike.
// Compositors with neither (sway, cage) are set up by their own configuration.
struct TScreenOn::TParts {
  TXScreenSaver XServer;
  TIdleInhibitor SessionBus;
};

TScreenOn::TScreenOn() : FParts(std::make_unique<TParts>()) {
  FMeans = FParts->XServer.Means();
  if (!FParts->SessionBus.Means().empty()) FMeans.push_back(FParts->SessionBus.Means());
}

TScreenOn::~TScreenOn() = default;
