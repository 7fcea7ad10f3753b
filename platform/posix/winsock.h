#pragma once

// The socket calls the system was designed on, over BSD sockets. A thin layer: the same names and
// results, no features of its own.

#include <cerrno>
#include <cstdint>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

using SOCKET = int;
inline constexpr SOCKET INVALID_SOCKET = -1;
inline constexpr int SOCKET_ERROR = -1;
inline constexpr int SD_BOTH = SHUT_RDWR;
inline constexpr int WSAEADDRINUSE = EADDRINUSE;

struct WSADATA {
  std::uint16_t wVersion;
  std::uint16_t wHighVersion;
};

// Keeps a start count as Winsock does: every WSAStartup is matched by one WSACleanup, and a clean-up
// with no start left fails (returns SOCKET_ERROR). Thread-safe.
int WSAStartup(std::uint16_t VersionRequested, WSADATA* Data);
int WSACleanup();

// The calling thread's last socket error.
inline int WSAGetLastError() { return errno; }

inline int closesocket(SOCKET S) { return close(S); }

// The thread-safe look-ups in place of gethostbyname and getservbyname, which share static result
// buffers. inet_addr is used as the C library has it: it keeps no state, and it parses the same forms
// as Winsock's (a.b.c.d, a.b.c, a.b and a, each part decimal, octal or hex).

// The first IPv4 address that the name resolves to (getaddrinfo), as the first entry of
// gethostbyname. False when the name does not resolve.
bool LookUpHost(const char* Name, in_addr* Address);

// The port of a service name, in network byte order, for the protocol or for any protocol when
// Protocol is null (getservbyname_r). False when no such service is known.
bool LookUpService(const char* Name, const char* Protocol, std::uint16_t* NetworkPort);
inline int ioctlsocket(SOCKET S, unsigned long Command, std::uint32_t* Argument) {
  int value = static_cast<int>(*Argument);
  return ioctl(S, Command, &value);
}
