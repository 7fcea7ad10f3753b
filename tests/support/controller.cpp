#include "controller.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "loopback.h"

namespace {

int RemainingMs(std::chrono::steady_clock::time_point Deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

std::string Converse(unsigned short Port, const std::string& Request, std::chrono::milliseconds TimeOut) {
  const auto deadline = std::chrono::steady_clock::now() + TimeOut;
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = loopback::Address(Port);
  std::string reply;
  if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    if (!Request.empty()) send(s, Request.data(), Request.size(), MSG_NOSIGNAL);
    char buffer[4096];
    pollfd wait{s, POLLIN, 0};
    while (poll(&wait, 1, RemainingMs(deadline)) == 1) {
      const ssize_t length = recv(s, buffer, sizeof buffer, 0);
      if (length <= 0) break;
      reply.append(buffer, static_cast<std::size_t>(length));
    }
  }
  close(s);
  return reply;
}
