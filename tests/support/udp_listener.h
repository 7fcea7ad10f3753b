#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

#include "taken_sources.h"
#include "sockets.h"

// A real UDP listener socket on 127.0.0.1 for the tests: the log listener's part. A thread of its
// own reads the socket as datagrams arrive, so that a burst never fills the socket's queue and a
// datagram's sender is looked up while it most likely still holds its socket.
//
// At a fixed port such as the run log's 19800 it also meets what other programs on the machine send
// there; a test names the sources it takes (TakeOnlyFromPort, TakeOnlyFromProcess) and the others
// are dropped.
class TUdpListener {
public:
  struct TDatagram {
    std::string Data;
    std::uint16_t SourcePort;
  };

  // Binds 127.0.0.1 at Port, 0 for one the system picks, with a receive buffer large enough for the
  // bursts of the tests. Throws std::runtime_error when it cannot, naming who else holds the port
  // (Linux) or the system's error (Windows).
  explicit TUdpListener(std::uint16_t Port = 0);
  ~TUdpListener();  // ends the reading thread; what was not received is gone
  TUdpListener(const TUdpListener&) = delete;
  TUdpListener& operator=(const TUdpListener&) = delete;

  std::uint16_t Port() const { return FPort; }

  // From the first of these calls on, the listener takes only the datagrams of the sources named so
  // far and drops the others; until then it takes all. Whether a datagram is taken is decided when
  // it is received, so a source named just after it sent still has all its datagrams taken.
  // TakeOnlyFromPort names the local port of a sender. TakeOnlyFromProcess (Linux only) names the
  // UDP socket that process Pid sends from: when a datagram comes from a port not yet known, the
  // listener reads the process's sockets in /proc at once. A datagram whose socket has closed by
  // then waits in Receive until the process has ended (TTakenSources tells when it is taken). Any
  // thread.
  void TakeOnlyFromPort(std::uint16_t SourcePort);
  void TakeOnlyFromProcess(pid_t Pid);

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
  // How the reading thread is told to end: each system's own (udp_listener_posix.cpp, _win.cpp).
  struct TEndSignal;

  void Read();
  TTakenSources::TVerdict Judge(std::uint16_t SourcePort);  // under FMutex
  // For a datagram from Port that waits on the end of its possible senders: learns of those that
  // have ended, or waits a moment for them. False once Deadline has passed. Under Lock, on FMutex.
  bool AwaitSenders(std::unique_lock<std::mutex>& Lock, std::uint16_t Port,
                    std::chrono::steady_clock::time_point Deadline);
  // Linux, where processes are named. Queues what the reading thread read, with what /proc shows
  // of its unknown ports.
  void Queue(std::vector<TDatagram> Arrived);
  // Linux: the ports of Datagrams that no named source is known to hold. Under FMutex.
  template <class TDatagrams>
  std::set<std::uint16_t> UnknownPorts(const TDatagrams& Datagrams) const;
  // Linux: what /proc shows of the Unknown ports, learnt while the named processes that have not
  // sent yet most likely still hold them: their sockets, and which ports no socket holds any more.
  // Under Lock, on FMutex, which it gives up while it reads.
  void LearnFromUnknownPorts(std::unique_lock<std::mutex>& Lock, const std::set<std::uint16_t>& Unknown);
  // Linux: returns once every datagram that came before it has been read and learnt from.
  void Fence();

  TSocketHandle FSocket;
  std::uint16_t FPort;
  std::unique_ptr<TEndSignal> FEnd;

  mutable std::mutex FMutex;
  std::condition_variable FArrival;
  std::deque<TDatagram> FArrived;        // guarded by FMutex: read from the socket, not yet received
  TTakenSources FSources;                // guarded by FMutex
  std::uint16_t FProbePort = 0;          // guarded by FMutex: the probe's port while it is under way
  std::set<std::uint16_t> FFencePorts;   // guarded by FMutex: the fences under way
  std::size_t FDropped = 0;              // guarded by FMutex
  std::set<pid_t> FLookedAgainFor;       // guarded by FMutex: ended processes whose ports were looked at again
  std::thread FReader;                   // started last, joined first
};
