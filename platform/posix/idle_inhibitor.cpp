#include "idle_inhibitor.h"

#include <cstdlib>

#include <dbus/dbus.h>
#include <sys/stat.h>

#include "socket_deadline.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* ApplicationName = "quelt";
constexpr const char* Reason = "showing the presentation screen";

// The portal's flag for inhibiting the session's going idle (the others are logout, user switch
// and suspend).
constexpr dbus_uint32_t PortalIdleFlag = 8;

// The session bus's address: the session's variable, or where systemd's user manager puts the bus.
// Empty when there is no bus; nothing is started to make one.
std::string SessionBusAddress() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return address;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return {};
  const std::string path = std::string(runtime) + "/bus";
  struct stat status {};
  if (stat(path.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode)) return {};
  char* escaped = dbus_address_escape_value(path.c_str());
  if (escaped == nullptr) return {};
  std::string result = std::string("unix:path=") + escaped;
  dbus_free(escaped);
  return result;
}

// What libdbus hands out, given back with its own calls.
struct TMessageFree {
  void operator()(DBusMessage* Message) const { dbus_message_unref(Message); }
};
using TMessage = std::unique_ptr<DBusMessage, TMessageFree>;

class TError {
public:
  TError() { dbus_error_init(&FError); }
  ~TError() { dbus_error_free(&FError); }
  TError(const TError&) = delete;
  TError& operator=(const TError&) = delete;
  DBusError* operator&() { return &FError; }

private:
  DBusError FError;
};

// Every wait on the connection's socket ends at Deadline: libdbus waits for its authentication and
// for the bus's first answer without a limit of its own (measured: a socket that accepts and never
// answers held its Hello for as long as the socket stayed open), so the socket is shut down for
// reading then, and the connection counts as lost from there on. Null when the socket cannot be
// watched.
std::unique_ptr<TSocketDeadline> WatchDeadline(DBusConnection* Connection, Clock::time_point Deadline) {
  int fd = -1;
  if (!dbus_connection_get_socket(Connection, &fd) || fd < 0) return nullptr;
  try {
    return std::make_unique<TSocketDeadline>(fd, Deadline);
  } catch (...) {
    return nullptr;
  }
}

// A method call and its reply, or null for an error, an error reply or the deadline.
TMessage Call(DBusConnection* Connection, const TMessage& Request, Clock::time_point Deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Clock::now()).count();
  if (!Request || left <= 0) return nullptr;
  TError error;
  return TMessage(dbus_connection_send_with_reply_and_block(Connection, Request.get(), static_cast<int>(left), &error));
}

}  // namespace

TIdleInhibitor::TIdleInhibitor() {
  const std::string address = SessionBusAddress();
  if (address.empty()) return;
  const Clock::time_point deadline = Clock::now() + BusAnswerLimit;
  TError error;
  // A private connection: libdbus's shared one would be the whole process's, and it would end the
  // process when the bus goes away.
  FConnection = dbus_connection_open_private(address.c_str(), &error);
  if (FConnection == nullptr) return;
  dbus_connection_set_exit_on_disconnect(FConnection, false);
  {
    const auto watch = WatchDeadline(FConnection, deadline);
    if (watch && dbus_bus_register(FConnection, &error) &&
        (InhibitScreenSaver(deadline) || InhibitThroughPortal(deadline)))
      return;
  }
  dbus_connection_close(FConnection);
  dbus_connection_unref(FConnection);
  FConnection = nullptr;
  FMeans.clear();
}

bool TIdleInhibitor::InhibitScreenSaver(Clock::time_point Deadline) {
  TMessage request(dbus_message_new_method_call("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                                "org.freedesktop.ScreenSaver", "Inhibit"));
  if (!request || !dbus_message_append_args(request.get(), DBUS_TYPE_STRING, &ApplicationName, DBUS_TYPE_STRING,
                                            &Reason, DBUS_TYPE_INVALID))
    return false;
  const TMessage reply = Call(FConnection, request, Deadline);
  TError error;
  dbus_uint32_t cookie = 0;
  if (!reply || !dbus_message_get_args(reply.get(), &error, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID)) return false;
  FCookie = cookie;
  FMeans = "session-bus";
  return true;
}

bool TIdleInhibitor::InhibitThroughPortal(Clock::time_point Deadline) {
  if (!dbus_connection_get_is_connected(FConnection)) return false;
  TMessage request(dbus_message_new_method_call("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                                "org.freedesktop.portal.Inhibit", "Inhibit"));
  if (!request) return false;
  // Inhibit(s window, u flags, a{sv} options): no parent window to name, the reason as an option.
  const char* window = "";
  const char* reasonKey = "reason";
  DBusMessageIter arguments, options, entry, value;
  dbus_message_iter_init_append(request.get(), &arguments);
  if (!dbus_message_iter_append_basic(&arguments, DBUS_TYPE_STRING, &window) ||
      !dbus_message_iter_append_basic(&arguments, DBUS_TYPE_UINT32, &PortalIdleFlag) ||
      !dbus_message_iter_open_container(&arguments, DBUS_TYPE_ARRAY, "{sv}", &options) ||
      !dbus_message_iter_open_container(&options, DBUS_TYPE_DICT_ENTRY, nullptr, &entry) ||
      !dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &reasonKey) ||
      !dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "s", &value) ||
      !dbus_message_iter_append_basic(&value, DBUS_TYPE_STRING, &Reason) ||
      !dbus_message_iter_close_container(&entry, &value) || !dbus_message_iter_close_container(&options, &entry) ||
      !dbus_message_iter_close_container(&arguments, &options))
    return false;
  const TMessage reply = Call(FConnection, request, Deadline);
  TError error;
  const char* handle = nullptr;
  if (!reply || !dbus_message_get_args(reply.get(), &error, DBUS_TYPE_OBJECT_PATH, &handle, DBUS_TYPE_INVALID))
    return false;
  FRequest = handle;
  FMeans = "portal";
  return true;
}

TIdleInhibitor::~TIdleInhibitor() {
  if (FConnection == nullptr) return;
  const Clock::time_point deadline = Clock::now() + BusAnswerLimit;
  {
    const auto watch = WatchDeadline(FConnection, deadline);
    // Answered, so that it has been carried out before the connection closes.
    TMessage release(FRequest.empty()
                         ? dbus_message_new_method_call("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                                        "org.freedesktop.ScreenSaver", "UnInhibit")
                         : dbus_message_new_method_call("org.freedesktop.portal.Desktop", FRequest.c_str(),
                                                        "org.freedesktop.portal.Request", "Close"));
    if (watch && release &&
        (!FRequest.empty() || dbus_message_append_args(release.get(), DBUS_TYPE_UINT32, &FCookie, DBUS_TYPE_INVALID)))
      Call(FConnection, release, deadline);
  }
  dbus_connection_close(FConnection);
  dbus_connection_unref(FConnection);
}
