// The host look-up is the same call on every system: getaddrinfo, which is thread-safe where
// gethostbyname shares one result buffer.

#include "sockets.h"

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
