// A stand-in for a desktop's idle inhibitor on a session bus, for the tests: owns the screen saver
// service's name (org.freedesktop.ScreenSaver) or the desktop portal's, and appends one line per call
// to a record file, with the call's arguments:
//   ready
//   Inhibit <application>|<reason> -> <cookie>          (screen saver service)
//   UnInhibit <cookie>
//   Inhibit <window>|<flags>|<reason option> -> <handle> (portal)
//   Close <handle>
// Usage: quelt_inhibit_service BUS-ADDRESS screensaver|portal RECORD-FILE. Runs until it is killed or
// the bus goes.
#include <cstdio>
#include <cstring>
#include <string>

#include <dbus/dbus.h>

namespace {

FILE* records = nullptr;

void Record(const std::string& Line) {
  std::fprintf(records, "%s\n", Line.c_str());
  std::fflush(records);
}

void Reply(DBusConnection* Bus, DBusMessage* Call, int Type, const void* Value) {
  DBusMessage* reply = dbus_message_new_method_return(Call);
  dbus_message_append_args(reply, Type, Value, DBUS_TYPE_INVALID);
  dbus_connection_send(Bus, reply, nullptr);
  dbus_message_unref(reply);
}

// The portal's options: the string value of "reason", or "-".
std::string ReasonOption(DBusMessageIter* Options) {
  DBusMessageIter entry, value;
  for (dbus_message_iter_recurse(Options, &entry); dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_DICT_ENTRY;
       dbus_message_iter_next(&entry)) {
    DBusMessageIter item;
    dbus_message_iter_recurse(&entry, &item);
    const char* key = nullptr;
    dbus_message_iter_get_basic(&item, &key);
    dbus_message_iter_next(&item);
    dbus_message_iter_recurse(&item, &value);
    if (std::strcmp(key, "reason") == 0 && dbus_message_iter_get_arg_type(&value) == DBUS_TYPE_STRING) {
      const char* reason = nullptr;
      dbus_message_iter_get_basic(&value, &reason);
      return reason;
    }
  }
  return "-";
}

void Serve(DBusConnection* Bus, DBusMessage* Call, bool Portal, dbus_uint32_t& NextCookie) {
  const char* member = dbus_message_get_member(Call);
  DBusError error;
  dbus_error_init(&error);
  if (!Portal && dbus_message_is_method_call(Call, "org.freedesktop.ScreenSaver", "Inhibit")) {
    const char* application = nullptr;
    const char* reason = nullptr;
    if (dbus_message_get_args(Call, &error, DBUS_TYPE_STRING, &application, DBUS_TYPE_STRING, &reason, DBUS_TYPE_INVALID)) {
      const dbus_uint32_t cookie = NextCookie++;
      Record(std::string("Inhibit ") + application + "|" + reason + " -> " + std::to_string(cookie));
      Reply(Bus, Call, DBUS_TYPE_UINT32, &cookie);
    }
  } else if (!Portal && dbus_message_is_method_call(Call, "org.freedesktop.ScreenSaver", "UnInhibit")) {
    dbus_uint32_t cookie = 0;
    if (dbus_message_get_args(Call, &error, DBUS_TYPE_UINT32, &cookie, DBUS_TYPE_INVALID)) {
      Record("UnInhibit " + std::to_string(cookie));
      DBusMessage* reply = dbus_message_new_method_return(Call);
      dbus_connection_send(Bus, reply, nullptr);
      dbus_message_unref(reply);
    }
  } else if (Portal && dbus_message_is_method_call(Call, "org.freedesktop.portal.Inhibit", "Inhibit")) {
    DBusMessageIter arguments;
    const char* window = nullptr;
    dbus_uint32_t flags = 0;
    if (dbus_message_iter_init(Call, &arguments) && dbus_message_has_signature(Call, "sua{sv}")) {
      dbus_message_iter_get_basic(&arguments, &window);
      dbus_message_iter_next(&arguments);
      dbus_message_iter_get_basic(&arguments, &flags);
      dbus_message_iter_next(&arguments);
      const std::string handle = "/org/freedesktop/portal/desktop/request/quelt/t" + std::to_string(NextCookie++);
      Record(std::string("Inhibit ") + window + "|" + std::to_string(flags) + "|" + ReasonOption(&arguments) + " -> " +
             handle);
      const char* path = handle.c_str();
      Reply(Bus, Call, DBUS_TYPE_OBJECT_PATH, &path);
    }
  } else if (Portal && dbus_message_is_method_call(Call, "org.freedesktop.portal.Request", "Close")) {
    Record(std::string("Close ") + dbus_message_get_path(Call));
    DBusMessage* reply = dbus_message_new_method_return(Call);
    dbus_connection_send(Bus, reply, nullptr);
    dbus_message_unref(reply);
  } else if (dbus_message_get_type(Call) == DBUS_MESSAGE_TYPE_METHOD_CALL) {
    DBusMessage* reply = dbus_message_new_error(Call, DBUS_ERROR_UNKNOWN_METHOD, member != nullptr ? member : "");
    dbus_connection_send(Bus, reply, nullptr);
    dbus_message_unref(reply);
  }
  dbus_error_free(&error);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const bool portal = std::strcmp(argv[2], "portal") == 0;
  records = std::fopen(argv[3], "a");
  if (records == nullptr) return 2;
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* bus = dbus_connection_open_private(argv[1], &error);
  if (bus == nullptr || !dbus_bus_register(bus, &error)) return 1;
  const char* name = portal ? "org.freedesktop.portal.Desktop" : "org.freedesktop.ScreenSaver";
  if (dbus_bus_request_name(bus, name, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) != DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER)
    return 1;
  Record("ready");
  dbus_uint32_t nextCookie = 7;
  while (dbus_connection_read_write(bus, -1)) {
    while (DBusMessage* call = dbus_connection_pop_message(bus)) {
      Serve(bus, call, portal, nextCookie);
      dbus_message_unref(call);
    }
  }
  return 0;
}
