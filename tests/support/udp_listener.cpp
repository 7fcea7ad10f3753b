#include "udp_listener.h"

#include <algorithm>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "loopback.h"

TUdpListener::TUdpListener(std::uint16_t Port) : FSocket(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
  if (FSocket < 0) throw std::runtime_error("socket failed");
  // The system caps this at its own maximum, which still holds hundreds of small datagrams.
  const int size = 4 << 20;
  setsockopt(FSocket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  const sockaddr_in address = loopback::Address(Port);
  if (bind(FSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(FSocket);
    throw std::runtime_error("cannot bind 127.0.0.1:" + std::to_string(Port) + " for the listener");
  }
  FPort = LocalPort(FSocket);
}

TUdpListener::~TUdpListener() { close(FSocket); }

std::optional<TUdpListener::TDatagram> TUdpListener::Receive(int TimeoutMs) {
  pollfd ready{FSocket, POLLIN, 0};
  if (poll(&ready, 1, TimeoutMs) <= 0) return std::nullopt;
  std::string data(65536, '\0');
  sockaddr_in source{};
  socklen_t sourceLength = sizeof source;
  const ssize_t received =
      recvfrom(FSocket, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&source), &sourceLength);
  if (received < 0) return std::nullopt;
  data.resize(static_cast<std::size_t>(received));
  return TDatagram{std::move(data), ntohs(source.sin_port)};
}

std::vector<TUdpListener::TDatagram> TUdpListener::ReceiveUntilProbe() {
  const int prober = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const sockaddr_in target = loopback::Address(FPort);
  const std::string probe = "probe";
  sendto(prober, probe.data(), probe.size(), 0, reinterpret_cast<const sockaddr*>(&target), sizeof target);
  const std::uint16_t probePort = LocalPort(prober);
  std::vector<TDatagram> before;
  for (;;) {
    std::optional<TDatagram> datagram = Receive();
    if (!datagram) {
      close(prober);
      throw std::runtime_error("the probe datagram did not come back");
    }
    if (datagram->SourcePort == probePort && datagram->Data == probe) break;
    before.push_back(std::move(*datagram));
  }
  close(prober);
  return before;
}

std::optional<std::string> TUdpListener::ReceiveData(std::chrono::milliseconds TimeOut) {
  std::optional<TDatagram> datagram = Receive(static_cast<int>(TimeOut.count()));
  if (!datagram) return std::nullopt;
  return std::move(datagram->Data);
}

std::vector<std::string> TUdpListener::ReceiveUntil(const std::string& Prefix, std::chrono::milliseconds TimeOut) {
  const auto deadline = std::chrono::steady_clock::now() + TimeOut;
  std::vector<std::string> payloads;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    std::optional<std::string> data = ReceiveData(std::max(left, std::chrono::milliseconds(0)));
    if (!data) break;
    payloads.push_back(std::move(*data));
    if (payloads.back().rfind(Prefix, 0) == 0) break;
  }
  return payloads;
}
