#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "winsock.h"

// A real UDP listener socket on 127.0.0.1 for the tests on Windows: the log listener's part. A
// thread of its own reads the socket as datagrams arrive, so that a burst never fills the socket's
// queue. At a fixed port such as the run log's 19800 it also meets what other programs send there;
// a test names the ports it takes (TakeOnlyFromPort) and the others are dropped. (The Linux form
// also takes from a named process, through /proc; the Windows tests send only from ports they know.)
class TUdpListener {
public:
  struct TDatagram {
    std::string Data;
    std::uint16_t SourcePort;
  };

  // Binds 127.0.0.1 at Port, 0 for one the system picks. Throws std::runtime_error when it cannot.
  explicit TUdpListener(std::uint16_t Port = 0);
  ~TUdpListener();  // ends the reading thread; what was not received is gone
  TUdpListener(const TUdpListener&) = delete;
  TUdpListener& operator=(const TUdpListener&) = delete;

  std::uint16_t Port() const { return FPort; }

  // From the first of these calls on, the listener takes only the datagrams of the ports named so
  // far and drops the others; until then it takes all. Decided when a datagram is received. Any
  // thread.
  void TakeOnlyFromPort(std::uint16_t SourcePort);

  // How many datagrams of other sources the receiving calls have dropped so far. Any thread.
  std::size_t Dropped() const;

  // The next datagram taken, waiting up to TimeoutMs for it; none when nothing came in time.
  std::optional<TDatagram> Receive(int TimeoutMs = 5000);

  // Sends a probe datagram of its own and returns everything taken before it, so that a test can
  // tell what was sent and that nothing else was. Throws std::runtime_error when the probe does not
  // come back.
  std::vector<TDatagram> ReceiveUntilProbe();

  // The payload of the next datagram within the time, or nothing.
  std::optional<std::string> ReceiveData(std::chrono::milliseconds TimeOut);

  // Payloads until one begins with Prefix (included), within the time.
  std::vector<std::string> ReceiveUntil(const std::string& Prefix, std::chrono::milliseconds TimeOut);

private:
  void Read();

  SOCKET FSocket;
  std::uint16_t FPort;
  // Set before the end's own datagram wakes the reading thread, which then returns.
  std::atomic<bool> FEnding{false};

  mutable std::mutex FMutex;
  std::condition_variable FArrival;
  std::deque<TDatagram> FArrived;      // guarded by FMutex: read from the socket, not yet received
  std::set<std::uint16_t> FPorts;      // guarded by FMutex: the ports taken from
  bool FNamed = false;                 // guarded by FMutex: a port has been named
  std::uint16_t FProbePort = 0;        // guarded by FMutex: the probe's port while it is under way
  std::size_t FDropped = 0;            // guarded by FMutex
  std::thread FReader;                 // started last, joined first
};
