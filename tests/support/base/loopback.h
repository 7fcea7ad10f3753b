#pragma once

// Real loopback endpoints for the tests: plain sockets on 127.0.0.1 (BSD sockets, or Winsock on
// Windows), so that the components are tested against peers that share no code with them. Only
// the handle type and the system's headers come from the platform layer.

#include <chrono>
#include <cstdint>
#include <string>

#include "sockets.h"

namespace loopback {

using namespace std::chrono_literals;

// The address 127.0.0.1:Port; Port 0 lets bind pick one.
sockaddr_in Address(int Port);

// An owned socket handle, closed when destroyed.
class TFd {
public:
  TFd() = default;
  explicit TFd(TSocketHandle Fd) : FFd(Fd) {}
  TFd(TFd&& Other) noexcept : FFd(Other.Release()) {}
  TFd& operator=(TFd&& Other) noexcept;
  ~TFd();
  TSocketHandle Get() const { return FFd; }
  bool Valid() const { return FFd != NoSocket; }
  TSocketHandle Release();
  void Reset();

private:
  TSocketHandle FFd = NoSocket;
};

// A plain listening socket on 127.0.0.1 with a port chosen by the system.
class TListener {
public:
  explicit TListener(bool Listen = true);
  int Port() const { return FPort; }
  TSocketHandle Fd() const { return FFd.Get(); }
  void Listen();
  // Accepts one connection, waiting at most Limit; an invalid TFd when none came.
  TFd Accept(std::chrono::milliseconds Limit = 5s);

private:
  TFd FFd;
  int FPort = 0;
};

// A port on 127.0.0.1 that nothing listens on (bound, not listening, then freed).
int FreePort();

// A blocking client connected to 127.0.0.1:Port; an invalid TFd when the connection failed.
TFd Connect(int Port);

void SendAll(TSocketHandle Fd, const std::string& Bytes);
// Everything the peer sends until it ends the connection, or until Limit passes.
std::string ReceiveAll(TSocketHandle Fd, std::chrono::milliseconds Limit = 5s);
// Bytes waiting to be read on Fd.
int Pending(TSocketHandle Fd);
// True once Fd has something to read (data, a connection to accept, or the peer's end) within Limit.
bool Readable(TSocketHandle Fd, std::chrono::milliseconds Limit);
// True when the peer has ended the connection (a read sees the end at once).
bool PeerEnded(TSocketHandle Fd, std::chrono::milliseconds Limit = 5s);

}  // namespace loopback

// The local port that a socket of any address, TCP or UDP, is bound to. Throws std::runtime_error
// when the system cannot say.
std::uint16_t LocalPort(TSocketHandle Socket);
