#pragma once

#include <cstdint>
#include <string>

#include "sockets.h"

// A UDP socket for a datagram of a test listener's own (a probe, a fence, an end), bound to a port
// of 127.0.0.1 before it sends, so that its port is known before the datagram comes. Not inherited
// by programs the test starts. Closes with the object; throws std::runtime_error when it cannot be
// made.
class TOwnSender {
public:
  TOwnSender();
  ~TOwnSender();
  TOwnSender(const TOwnSender&) = delete;
  TOwnSender& operator=(const TOwnSender&) = delete;

  std::uint16_t Port() const;
  // On loopback a datagram is lost only to a full queue; the caller waits for it with a bound.
  void Send(std::uint16_t TargetPort, const std::string& Text) const;

private:
  TSocketHandle FSocket;
};
