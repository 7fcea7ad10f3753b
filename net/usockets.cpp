#include "usockets.h"

namespace {

// Unit data: plain values, so that nothing is torn down at exit under threads still running.
WSADATA WinsockData;
int StartCount = 0;

}  // namespace

void StartWinsock() {
  if (WSAStartup(0x0101, &WinsockData) != 0) throw ESocketError("WSAStartup");
}

void StopWinsock() {
  if (WSACleanup() != 0) throw ESocketError("WSACleanup");
}

void USocketsStart() {
  if (--StartCount == -1) StartWinsock();
}

void USocketsStop() {
  if (++StartCount == 0) StopWinsock();
}
