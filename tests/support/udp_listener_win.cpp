#include "udp_listener.h"

#include <atomic>
#include <stdexcept>

#include "loopback.h"
#include "own_sender.h"

// Set before the end's own datagram wakes the reading thread, which then returns: Winsock wakes no
// receive on a datagram socket for a shutdown.
struct TUdpListener::TEndSignal {
  std::atomic<bool> Ending{false};
};

TUdpListener::TUdpListener(std::uint16_t Port)
    : FSocket(WSASocketW(AF_INET, SOCK_DGRAM, 0, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT)),
      FEnd(std::make_unique<TEndSignal>()) {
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
  FEnd->Ending.store(true);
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

// The reading thread: a blocking receive at a time, each datagram queued as it comes.
void TUdpListener::Read() {
  std::string buffer(65536, '\0');
  for (;;) {
    sockaddr_in source{};
    int sourceLength = sizeof source;
    const int received = recvfrom(FSocket, buffer.data(), static_cast<int>(buffer.size()), 0,
                                  reinterpret_cast<sockaddr*>(&source), &sourceLength);
    if (FEnd->Ending.load()) return;
    // A datagram that an earlier send of ours could not deliver leaves a reset on the socket.
    if (received < 0 && WSAGetLastError() == WSAECONNRESET) continue;
    if (received < 0) return;
    const std::lock_guard lock(FMutex);
    FArrived.push_back({buffer.substr(0, static_cast<std::size_t>(received)), ntohs(source.sin_port)});
    FArrival.notify_all();
  }
}

// Only a named process's datagram can wait on its senders' end, and no process is named here: the
// Windows tests send from ports they know.
bool TUdpListener::AwaitSenders(std::unique_lock<std::mutex>&, std::uint16_t, std::chrono::steady_clock::time_point) {
  throw std::logic_error("the log listener waits on no process on Windows");
}
