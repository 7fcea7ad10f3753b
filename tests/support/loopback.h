#pragma once

// Real loopback endpoints for the socket tests: plain POSIX sockets on 127.0.0.1, so that the
// components are tested against peers that share no code with them. With them, what the socket and
// thread tests share to watch this process: waits on a condition, its threads and their system calls.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace loopback {

using namespace std::chrono_literals;

// An owned descriptor, closed when destroyed.
class TFd {
public:
  TFd() = default;
  explicit TFd(int Fd) : FFd(Fd) {}
  TFd(TFd&& Other) noexcept : FFd(Other.Release()) {}
  TFd& operator=(TFd&& Other) noexcept;
  ~TFd();
  int Get() const { return FFd; }
  int Release();
  void Reset();

private:
  int FFd = -1;
};

// A plain listening socket on 127.0.0.1 with a port chosen by the system.
class TListener {
public:
  explicit TListener(bool Listen = true);
  int Port() const { return FPort; }
  int Fd() const { return FFd.Get(); }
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
int BoundPort(int Fd);

void SendAll(int Fd, const std::string& Bytes);
// Everything the peer sends until it ends the connection, or until Limit passes.
std::string ReceiveAll(int Fd, std::chrono::milliseconds Limit = 5s);
// Bytes waiting to be read on Fd.
int Pending(int Fd);
// True when the peer has ended the connection (a read sees the end at once).
bool PeerEnded(int Fd, std::chrono::milliseconds Limit = 5s);

// Polls Condition every millisecond until it holds or Limit passes.
bool WaitUntil(const std::function<bool()>& Condition, std::chrono::milliseconds Limit = 5s);

// The threads of this process with this name, as their task ids.
std::vector<int> ThreadsNamed(const std::string& Name);
// The number of the system call a thread of this process is blocked in, or -1.
long SystemCallOf(int Task);

// The processor time this process has used.
std::chrono::nanoseconds ProcessCpuTime();

}  // namespace loopback
