#include "service_manager.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "str_to_int.h"

bool NotifyServiceManager(const std::string& State) {
  const char* name = std::getenv("NOTIFY_SOCKET");
  if (name == nullptr || (name[0] != '/' && name[0] != '@')) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t length = std::strlen(name);
  if (length < 2 || length > sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, name, length);
  // An abstract name begins with a NUL byte in place of the '@', and its length counts every byte.
  if (name[0] == '@') address.sun_path[0] = '\0';
  const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Never waits: a datagram socket's send blocks while the receiver's queue is full, and the caller
  // is the main thread. A ping missed that way is made good by the next, due in half the interval.
  const ssize_t sent = sendto(fd, State.data(), State.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                              reinterpret_cast<const sockaddr*>(&address), size);
  close(fd);
  return sent == static_cast<ssize_t>(State.size());
}

std::chrono::microseconds WatchdogInterval() {
  const char* pid = std::getenv("WATCHDOG_PID");
  if (pid != nullptr && StrToIntDef(pid, -1) != getpid()) return {};
  const char* interval = std::getenv("WATCHDOG_USEC");
  if (interval == nullptr) return {};
  char* end = nullptr;
  errno = 0;
  const unsigned long long microseconds = std::strtoull(interval, &end, 10);
  if (errno != 0 || end == interval || *end != '\0') return {};
  return std::chrono::microseconds(static_cast<std::int64_t>(microseconds));
}
