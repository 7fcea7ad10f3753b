#include "own_sender.h"

#include <stdexcept>

#include "loopback.h"

TOwnSender::TOwnSender() : FSocket(OpenSocket(AF_INET, SOCK_DGRAM, 0)) {
  const sockaddr_in local = loopback::Address(0);
  if (FSocket == NoSocket || bind(FSocket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    if (FSocket != NoSocket) CloseSocket(FSocket);
    throw std::runtime_error("cannot bind a socket for the listener's own datagrams");
  }
}

TOwnSender::~TOwnSender() { CloseSocket(FSocket); }

std::uint16_t TOwnSender::Port() const { return LocalPort(FSocket); }

void TOwnSender::Send(std::uint16_t TargetPort, const std::string& Text) const {
  const sockaddr_in target = loopback::Address(TargetPort);
  (void)sendto(FSocket, Text.data(), static_cast<int>(Text.size()), 0, reinterpret_cast<const sockaddr*>(&target),
               sizeof target);
}
