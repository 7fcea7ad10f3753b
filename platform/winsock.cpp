#include "winsock.h"

#include <atomic>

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
