#include "controller.h"

#include <cerrno>
#include <random>
#include <stdexcept>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The socket address of a numeric IPv4 or IPv6 address; throws on any other text.
sockaddr_storage SocketAddress(const std::string& Address, unsigned short Port, socklen_t& Length) {
  sockaddr_storage storage{};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (inet_pton(AF_INET, Address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(Port);
    Length = sizeof *v4;
  } else if (inet_pton(AF_INET6, Address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(Port);
    Length = sizeof *v6;
  } else {
    throw std::invalid_argument("no IPv4 or IPv6 address: " + Address);
  }
  return storage;
}

int RemainingMs(std::chrono::steady_clock::time_point Deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Connects within the time: a peer behind a firewall that drops the connection would otherwise hold
// a blocking connect for minutes.
bool ConnectBy(int S, const sockaddr_storage& Address, socklen_t Length,
               std::chrono::steady_clock::time_point Deadline) {
  if (connect(S, reinterpret_cast<const sockaddr*>(&Address), Length) == 0) return true;
  if (errno != EINPROGRESS) return false;
  pollfd wait{S, POLLOUT, 0};
  if (poll(&wait, 1, RemainingMs(Deadline)) != 1) return false;
  int error = 0;
  socklen_t size = sizeof error;
  return getsockopt(S, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

}  // namespace

std::string Converse(const std::string& Address, unsigned short Port, const std::string& Request,
                     std::chrono::milliseconds TimeOut) {
  const auto deadline = std::chrono::steady_clock::now() + TimeOut;
  socklen_t length = 0;
  const sockaddr_storage address = SocketAddress(Address, Port, length);
  const int s = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  std::string reply;
  if (ConnectBy(s, address, length, deadline)) {
    if (!Request.empty()) send(s, Request.data(), Request.size(), MSG_NOSIGNAL);
    char buffer[4096];
    pollfd wait{s, POLLIN, 0};
    while (poll(&wait, 1, RemainingMs(deadline)) == 1) {
      const ssize_t received = recv(s, buffer, sizeof buffer, 0);
      if (received <= 0) break;
      reply.append(buffer, static_cast<std::size_t>(received));
    }
  }
  close(s);
  return reply;
}

std::string Converse(unsigned short Port, const std::string& Request, std::chrono::milliseconds TimeOut) {
  return Converse("127.0.0.1", Port, Request, TimeOut);
}

int ConnectToLoopback(unsigned short Port) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(Port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return s;
  close(s);
  return -1;
}

int SendMany(unsigned short Port, const std::string& Line, int Count) {
  const int s = ConnectToLoopback(Port);
  std::string lines;
  for (int i = 0; i < Count; ++i) lines += Line;
  for (std::size_t sent = 0; s >= 0 && sent < lines.size();) {
    const ssize_t n = send(s, lines.data() + sent, lines.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  return s;
}

TSlowPeers::TSlowPeers(unsigned short Port, int Count, std::string Line, std::chrono::milliseconds Shortest,
                       std::chrono::milliseconds Longest)
    : FLine(std::move(Line)), FShortest(Shortest), FLongest(Longest) {
  for (int i = 0; i < Count; ++i) FPeers.emplace_back([this, Port, i] { Run(Port, static_cast<unsigned>(i)); });
}

TSlowPeers::~TSlowPeers() {
  FStop = true;
  for (std::thread& peer : FPeers) peer.join();
}

void TSlowPeers::Run(unsigned short Port, unsigned Seed) {
  std::mt19937 random(Seed);
  std::uniform_int_distribution<long long> pause(FShortest.count(), FLongest.count());
  // Short steps, so that the destructor never waits long for a peer.
  constexpr int StepMs = 50;
  while (!FStop) {
    const int s = ConnectToLoopback(Port);
    if (s < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(StepMs));
      continue;
    }
    bool answered = false;
    auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(pause(random));
    while (!FStop) {
      pollfd wait{s, POLLIN, 0};
      if (poll(&wait, 1, StepMs) == 1) {
        char buffer[512];
        const ssize_t received = recv(s, buffer, sizeof buffer, 0);
        if (received <= 0) break;
        if (!answered) ++FAnswers;
        answered = true;
      } else if (std::chrono::steady_clock::now() >= next) {
        if (!FLine.empty()) send(s, FLine.data(), FLine.size(), MSG_NOSIGNAL);
        next = std::chrono::steady_clock::now() + std::chrono::milliseconds(pause(random));
      }
    }
    close(s);
  }
}
