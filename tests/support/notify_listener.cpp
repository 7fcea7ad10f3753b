#include "notify_listener.h"

#include <cstddef>
#include <cstring>
#include <random>
#include <stdexcept>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

TNotifyListener::TNotifyListener(bool Abstract) {
  FName = Abstract ? "@quelt-notify-" + std::to_string(getpid()) + "-" + std::to_string(std::random_device()())
                   : FFolder.Path() + "/notify";
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (FName.size() >= sizeof address.sun_path) throw std::runtime_error("notify socket name too long: " + FName);
  std::memcpy(address.sun_path, FName.data(), FName.size());
  if (Abstract) address.sun_path[0] = '\0';
  FSocket = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + FName.size());
  if (FSocket < 0 || bind(FSocket, reinterpret_cast<const sockaddr*>(&address), size) != 0)
    throw std::runtime_error("cannot bind the notify socket " + FName);
}

TNotifyListener::~TNotifyListener() { close(FSocket); }

std::optional<std::string> TNotifyListener::Receive(std::chrono::milliseconds TimeOut) {
  pollfd readable{FSocket, POLLIN, 0};
  if (poll(&readable, 1, static_cast<int>(TimeOut.count())) != 1) return std::nullopt;
  char buffer[4096];
  const ssize_t length = recv(FSocket, buffer, sizeof buffer, MSG_DONTWAIT);
  if (length < 0) return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(length));
}
