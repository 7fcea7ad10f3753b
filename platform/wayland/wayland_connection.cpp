#include "wayland_connection.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <wayland-client-core.h>
#include <wayland-client-protocol.h>

namespace {

// The compositor's socket: WAYLAND_DISPLAY as it is when it is a path, else that name in
// XDG_RUNTIME_DIR. Empty when there is none to try; no default name is guessed.
std::string SocketPath() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (name == nullptr || *name == '\0') return {};
  if (*name == '/') return name;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return {};
  return std::string(runtime) + "/" + name;
}

// A stream socket connected to Path without waiting; -1 when it cannot be. A local socket connects
// at once or not at all: a listener whose queue is full refuses a non-blocking connect with EAGAIN
// instead of keeping the caller waiting.
int ConnectWithoutWaiting(const std::string& Path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (Path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, Path.c_str(), Path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void SetDone(void* Data, wl_callback*, std::uint32_t) { *static_cast<bool*>(Data) = true; }
const wl_callback_listener SyncListener{SetDone};

}  // namespace

TWaylandConnection::TWaylandConnection(TClock::time_point Deadline) : FDeadline(Deadline) {
  const std::string path = SocketPath();
  if (path.empty()) return;
  const int fd = ConnectWithoutWaiting(path);
  if (fd < 0) return;
  // The library reads and writes without blocking itself, so the descriptor stays non-blocking and
  // every wait is one of ours, with the deadline. The display owns the descriptor from here.
  FDisplay = wl_display_connect_to_fd(fd);
}

TWaylandConnection::~TWaylandConnection() {
  if (FDisplay != nullptr) wl_display_disconnect(FDisplay);
}

bool TWaylandConnection::Roundtrip() {
  if (FDisplay == nullptr || FBroken) return false;
  bool done = false;
  wl_callback* sync = wl_display_sync(FDisplay);
  if (sync == nullptr) return false;
  wl_callback_add_listener(sync, &SyncListener, &done);
  const bool answered = DispatchUntil(done);
  wl_callback_destroy(sync);
  FBroken = !answered;
  return answered;
}

bool TWaylandConnection::DispatchUntil(const bool& Done) {
  const int fd = wl_display_get_fd(FDisplay);
  while (!Done) {
    // Events already read are handled first; reading more is announced, so that the library's
    // own bookkeeping of readers stays right.
    while (wl_display_prepare_read(FDisplay) != 0) {
      if (wl_display_dispatch_pending(FDisplay) < 0) return false;
      if (Done) return true;
    }
    if (!Flush()) {
      wl_display_cancel_read(FDisplay);
      return false;
    }
    pollfd readable{fd, POLLIN, 0};
    int ready;
    while ((ready = poll(&readable, 1, MillisecondsLeft())) < 0 && errno == EINTR) {
    }
    if (ready <= 0) {
      wl_display_cancel_read(FDisplay);
      return false;
    }
    if (wl_display_read_events(FDisplay) < 0) return false;
    if (wl_display_dispatch_pending(FDisplay) < 0) return false;
  }
  return true;
}

bool TWaylandConnection::Flush() {
  const int fd = wl_display_get_fd(FDisplay);
  while (wl_display_flush(FDisplay) < 0) {
    if (errno != EAGAIN) return false;
    pollfd writable{fd, POLLOUT, 0};
    int ready;
    while ((ready = poll(&writable, 1, MillisecondsLeft())) < 0 && errno == EINTR) {
    }
    if (ready <= 0) return false;
  }
  return true;
}

int TWaylandConnection::MillisecondsLeft() const {
  const auto left = FDeadline - TClock::now();
  if (left <= TClock::duration::zero()) return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}
