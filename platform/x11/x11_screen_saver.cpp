#include "x11_screen_saver.h"

#include <chrono>
#include <cstdlib>
#include <system_error>

#include <xcb/dpms.h>
#include <xcb/screensaver.h>

#include "x11_connection.h"

namespace {

// A reply of xcb's, freed with the C library's free.
template <class T>
using TReply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
TReply<T> Reply(T* Raw) {
  return TReply<T>(Raw, &std::free);
}

// Whether a request without a reply was carried out: one round trip.
bool Done(xcb_connection_t* Connection, xcb_void_cookie_t Cookie) {
  xcb_generic_error_t* error = xcb_request_check(Connection, Cookie);
  std::free(error);
  return error == nullptr;
}

bool HasExtension(xcb_connection_t* Connection, xcb_extension_t* Extension) {
  const xcb_query_extension_reply_t* present = xcb_get_extension_data(Connection, Extension);
  return present != nullptr && present->present != 0;
}

}  // namespace

TXScreenSaver::TXScreenSaver() {
  std::unique_ptr<TXConnection> connection;
  try {
    connection = std::make_unique<TXConnection>(std::chrono::steady_clock::now() + XAnswerLimit);
  } catch (const std::system_error&) {
    return;  // no deadline could be watched: the server is not asked at all
  }
  if (!connection->Ready()) return;
  xcb_connection_t* c = connection->Get();
  // Both questions on their way before the first answer is waited for.
  xcb_prefetch_extension_data(c, &xcb_screensaver_id);
  xcb_prefetch_extension_data(c, &xcb_dpms_id);

  // The suspend request came with version 1.1 of the extension.
  if (HasExtension(c, &xcb_screensaver_id)) {
    const auto version = Reply(xcb_screensaver_query_version_reply(c, xcb_screensaver_query_version(c, 1, 1), nullptr));
    // A suspension leaves a saver that is already on as it is (quelt restarted while the screen
    // was blanked): the saver is turned off as by input, then held off.
    if (version && (version->server_major_version > 1 || version->server_minor_version >= 1) &&
        Done(c, xcb_screensaver_suspend_checked(c, 1)) &&
        Done(c, xcb_force_screen_saver_checked(c, XCB_SCREEN_SAVER_RESET))) {
      FSaverSuspended = true;
      FMeans.emplace_back("x11-screensaver");
    }
  }

  if (HasExtension(c, &xcb_dpms_id)) {
    const auto version = Reply(xcb_dpms_get_version_reply(c, xcb_dpms_get_version(c, 1, 1), nullptr));
    const auto capable = Reply(xcb_dpms_capable_reply(c, xcb_dpms_capable(c), nullptr));
    const auto info = Reply(xcb_dpms_info_reply(c, xcb_dpms_info(c), nullptr));
    if (version && capable && capable->capable != 0 && info) {
      if (info->state == 0) {
        // Already off: the monitor is never powered down, and nothing is to be put back.
        FMeans.emplace_back("dpms");
      } else if (Done(c, xcb_dpms_force_level_checked(c, XCB_DPMS_DPMS_MODE_ON)) && Done(c, xcb_dpms_disable_checked(c))) {
        // Woken first: a monitor that had already gone to sleep stays as it is once DPMS is off.
        FDpmsWasEnabled = true;
        FMeans.emplace_back("dpms");
      }
    }
  }

  if (FMeans.empty() || !connection->Ready()) {
    FMeans.clear();
    return;
  }
  // The suspension lasts as long as the connection: kept open, with nothing waiting on it.
  connection->Rest();
  FConnection = std::move(connection);
}

TXScreenSaver::~TXScreenSaver() {
  if (!FConnection || !FConnection->Resume(std::chrono::steady_clock::now() + XAnswerLimit)) return;
  xcb_connection_t* c = FConnection->Get();
  if (FDpmsWasEnabled) xcb_dpms_enable(c);
  // Only where it was suspended: a request of an extension the server lacks shuts xcb's connection
  // down at once, and the requests still in its buffer would never be sent.
  if (FSaverSuspended) xcb_screensaver_suspend(c, 0);
  // The connection's end waits, within the deadline, until the server has handled what was sent.
}
