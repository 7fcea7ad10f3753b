#include "winsock.h"

#include <atomic>
#include <vector>

#include <netdb.h>

namespace {
std::atomic<int> startCount{0};
}

int WSAStartup(std::uint16_t VersionRequested, WSADATA* Data) {
  if (Data != nullptr) {
    Data->wVersion = VersionRequested;
    Data->wHighVersion = 0x0202;
  }
  startCount.fetch_add(1);
  return 0;
}

int WSACleanup() {
  int count = startCount.load();
  while (count > 0 && !startCount.compare_exchange_weak(count, count - 1)) {
  }
  if (count > 0) return 0;
  errno = EINVAL;  // Winsock's WSANOTINITIALISED has no POSIX counterpart
  return SOCKET_ERROR;
}

bool LookUpHost(const char* Name, in_addr* Address) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;  // one entry per address, not one per socket type
  addrinfo* found = nullptr;
  if (getaddrinfo(Name, nullptr, &hints, &found) != 0 || found == nullptr) return false;
  *Address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return true;
}

bool LookUpService(const char* Name, const char* Protocol, std::uint16_t* NetworkPort) {
  servent entry{};
  servent* found = nullptr;
  std::vector<char> buffer(1024);
  while (getservbyname_r(Name, Protocol, &entry, buffer.data(), buffer.size(), &found) == ERANGE)
    buffer.resize(buffer.size() * 2);
  if (found == nullptr) return false;
  *NetworkPort = static_cast<std::uint16_t>(found->s_port);
  return true;
}
