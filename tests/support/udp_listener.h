#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A real UDP listener socket on 127.0.0.1 for the tests: the log listener's part.
class TUdpListener {
public:
  struct TDatagram {
    std::string Data;
    std::uint16_t SourcePort;
  };

  // Binds 127.0.0.1 at Port, 0 for one the system picks, with a receive buffer large enough for the
  // bursts of the tests. Throws std::runtime_error when it cannot.
  explicit TUdpListener(std::uint16_t Port = 0);
  ~TUdpListener();
  TUdpListener(const TUdpListener&) = delete;
  TUdpListener& operator=(const TUdpListener&) = delete;

  std::uint16_t Port() const { return FPort; }

  // The next datagram, waiting up to TimeoutMs for it; none when nothing came in time.
  std::optional<TDatagram> Receive(int TimeoutMs = 5000);

  // Sends a probe datagram of its own and returns everything that arrived before it, so that a test
  // can tell what was sent and that nothing else was. Throws std::runtime_error when the probe does
  // not come back.
  std::vector<TDatagram> ReceiveUntilProbe();

  // The payload of the next datagram within the time, or nothing.
  std::optional<std::string> ReceiveData(std::chrono::milliseconds TimeOut);

  // Payloads until one begins with Prefix (included), within the time.
  std::vector<std::string> ReceiveUntil(const std::string& Prefix, std::chrono::milliseconds TimeOut);

private:
  int FSocket;
  std::uint16_t FPort;
};
