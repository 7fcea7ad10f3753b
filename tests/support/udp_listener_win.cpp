#include "udp_listener.h"

#include <stdexcept>

#include "loopback.h"
#include "own_sender.h"

using namespace std::chrono_literals;

TUdpListener::TUdpListener(std::uint16_t Port)
    : FSocket(WSASocketW(AF_INET, SOCK_DGRAM, 0, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT)) {
  if (FSocket == INVALID_SOCKET) throw std::runtime_error("socket failed");
  const int size = 4 << 20;
  setsockopt(FSocket, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&size), sizeof size);
  const sockaddr_in address = loopback::Address(Port);
  if (bind(FSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int error = WSAGetLastError();
    closesocket(FSocket);
    throw std::runtime_error("cannot bind 127.0.0.1:" + std::to_string(Port) + " for the listener (Winsock error " +
                             std::to_string(error) + ")");
  }
  FPort = LocalPort(FSocket);
  FReader = std::thread(&TUdpListener::Read, this);
}

TUdpListener::~TUdpListener() {
  FEnding.store(true);
  // Winsock wakes no receive on a datagram socket for a shutdown; a datagram does.
  try {
    TOwnSender().Send(FPort, "end");
  } catch (const std::runtime_error&) {
    closesocket(FSocket);  // the receive fails instead
    FReader.join();
    return;
  }
  FReader.join();
  closesocket(FSocket);
}

void TUdpListener::TakeOnlyFromPort(std::uint16_t SourcePort) {
  const std::lock_guard lock(FMutex);
  FNamed = true;
  FPorts.insert(SourcePort);
}

std::size_t TUdpListener::Dropped() const {
  const std::lock_guard lock(FMutex);
  return FDropped;
}

// The reading thread: a blocking receive at a time, each datagram queued as it comes.
void TUdpListener::Read() {
  std::string buffer(65536, '\0');
  for (;;) {
    sockaddr_in source{};
    int sourceLength = sizeof source;
    const int received = recvfrom(FSocket, buffer.data(), static_cast<int>(buffer.size()), 0,
                                  reinterpret_cast<sockaddr*>(&source), &sourceLength);
    if (FEnding.load()) return;
    // A datagram that an earlier send of ours could not deliver leaves a reset on the socket.
    if (received < 0 && WSAGetLastError() == WSAECONNRESET) continue;
    if (received < 0) return;
    const std::lock_guard lock(FMutex);
    FArrived.push_back({buffer.substr(0, static_cast<std::size_t>(received)), ntohs(source.sin_port)});
    FArrival.notify_all();
  }
}

std::optional<TUdpListener::TDatagram> TUdpListener::Receive(int TimeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  std::unique_lock lock(FMutex);
  for (;;) {
    if (!FArrival.wait_until(lock, deadline, [this] { return !FArrived.empty(); })) return std::nullopt;
    TDatagram datagram = std::move(FArrived.front());
    FArrived.pop_front();
    const bool taken = !FNamed || FPorts.contains(datagram.SourcePort) ||
                       (FProbePort != 0 && datagram.SourcePort == FProbePort);
    if (taken) return datagram;
    ++FDropped;
  }
}
