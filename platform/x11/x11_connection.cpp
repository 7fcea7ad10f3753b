#include "x11_connection.h"

#include <cstdlib>
#include <string>
#include <system_error>

#include "x11_display_socket.h"

TXConnection::TXConnection(std::chrono::steady_clock::time_point Deadline) : FDeadlineTime(Deadline) {
  TDisplaySocket socket(nullptr, Deadline);
  if (socket.Fd() < 0) return;
  // Armed before xcb sends its set-up, which it then waits for without a limit.
  try {
    FDeadline = std::make_unique<TSocketDeadline>(socket.Fd(), Deadline);
  } catch (const std::system_error&) {
    // No descriptor for the watch (the process is at its limit): no connection, as when none can
    // be made.
    return;
  }
  std::string name = socket.AuthName();
  std::string data = socket.AuthData();
  xcb_auth_info_t authorization{static_cast<int>(name.size()), name.data(), static_cast<int>(data.size()),
                                data.data()};
  // xcb owns the socket from here on, also when the set-up fails.
  FConnection = xcb_connect_to_fd(socket.Release(), name.empty() ? nullptr : &authorization);
  if (xcb_connection_has_error(FConnection) != 0) return;
  xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(FConnection));
  for (int i = 0; i < socket.Screen() && screen.rem > 0; ++i) xcb_screen_next(&screen);
  if (screen.rem > 0) FRoot = screen.data->root;
}

TXConnection::~TXConnection() {
  // NOTE: a TCP socket closed with bytes unread (the replies to requests whose answers were dropped,
  // an error) sends a reset, and a reset lets the server's end drop what it has not read yet, such as
  // a close request just sent. A last round trip reads everything before the close; it is bounded
  // by the deadline like every other wait.
  if (Ready()) std::free(xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), nullptr));
  FDeadline.reset();
  // Also the error connection that a failed set-up returns is given back this way.
  if (FConnection != nullptr) xcb_disconnect(FConnection);
}

bool TXConnection::Ready() const {
  return FConnection != nullptr && FRoot != XCB_WINDOW_NONE && !FCutOff && xcb_connection_has_error(FConnection) == 0 &&
         std::chrono::steady_clock::now() < FDeadlineTime;
}

void TXConnection::Rest() {
  FDeadline.reset();
  // The watcher shuts a socket down only once its own clock has reached the deadline, and it no
  // longer can after the reset: a clock read now that is still short of it proves it never did.
  if (std::chrono::steady_clock::now() >= FDeadlineTime) FCutOff = true;
  FDeadlineTime = std::chrono::steady_clock::time_point::max();
}

bool TXConnection::Resume(std::chrono::steady_clock::time_point Deadline) {
  if (!Ready()) return false;
  try {
    FDeadline = std::make_unique<TSocketDeadline>(xcb_get_file_descriptor(FConnection), Deadline);
  } catch (const std::system_error&) {
    // No deadline can be watched: the connection is not waited on again.
    FCutOff = true;
    return false;
  }
  FDeadlineTime = Deadline;
  return Ready();
}

xcb_atom_t TXConnection::KnownAtom(std::string_view Name) const {
  const auto known = FAtoms.find(Name);
  return known != FAtoms.end() ? known->second : xcb_atom_t{XCB_ATOM_NONE};
}

void TXConnection::KeepAtom(std::string_view Name, xcb_atom_t Atom) { FAtoms.emplace(Name, Atom); }
