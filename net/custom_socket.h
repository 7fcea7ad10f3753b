#pragma once

#include <cstdint>

#include "base_socket.h"

// A socket with local and remote address texts, the resolution of host and port texts into an IPv4
// socket address, and binding. Every socket made from it is an IPv4 socket (AF_INET, protocol 0).
class TCustomSocket : public TBaseSocket {
public:
  explicit TCustomSocket(TComponent* AOwner);

  // Binds the open handle to LocalHost and LocalPort; false when inactive or when bind fails
  // (reported through OnError). A port text that is no service and no number raises EConvertError.
  bool Bind();

  // A dotted quad for a host text: "0.0.0.0" for the empty text, the text itself when it already is
  // an address, else the name's first IPv4 address; the empty text when the name does not resolve
  // (not reported).
  TSocketHost ResolveHost(const TSocketHost& Host);

  // The port number, in host byte order, of a port text: 0 for the empty text, a service's port when
  // the text names one (for Protocol, or any protocol when null), else the text as an integer.
  // Raises EConvertError for a text that is neither.
  std::int32_t ResolvePort(const TSocketPort& Port, const char* Protocol = nullptr);

  // Fills Address (family, address and port; nothing else) from a host and a port text. Only the
  // low 16 bits of the port number are used. Lets EConvertError of the port text through.
  void MakeAddress(const TSocketHost& Host, const TSocketPort& Port, sockaddr_in& Address);

  // These close an open socket when the text changes (compared byte for byte).
  void SetLocalHost(const TSocketHost& Value);
  void SetLocalPort(const TSocketPort& Value);
  const TSocketHost& LocalHost() const { return FLocalHost; }
  const TSocketPort& LocalPort() const { return FLocalPort; }

  // The peer: set by the listening socket's Accept; a connection's Open connects to it.
  TSocketHost RemoteHost;
  TSocketPort RemotePort;

private:
  TSocketHost FLocalHost;
  TSocketPort FLocalPort;
};
