#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// A log listener: a UDP socket bound to 127.0.0.1 on a port, collecting datagrams as they come.
class TUdpListener {
public:
  explicit TUdpListener(unsigned short Port);
  ~TUdpListener();
  TUdpListener(const TUdpListener&) = delete;
  TUdpListener& operator=(const TUdpListener&) = delete;

  // The next datagram within the time, or nothing.
  std::optional<std::string> Receive(std::chrono::milliseconds TimeOut);

  // Datagrams until one equals or begins with Prefix (included), within the time.
  std::vector<std::string> ReceiveUntil(const std::string& Prefix, std::chrono::milliseconds TimeOut);

private:
  int FSocket;
};

// A controller: connects to 127.0.0.1:Port, sends Request (in one piece), and reads until the peer
// closes or the time is up. Returns what arrived.
std::string Converse(unsigned short Port, const std::string& Request, std::chrono::milliseconds TimeOut);
