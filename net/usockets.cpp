#include "usockets.h"

namespace {

// Unit data: a plain value, so that nothing is torn down at exit under threads still running.
int StartCount = 0;

}  // namespace

void StartWinsock() {
  if (!StartSockets()) throw ESocketError("WSAStartup");
}

void StopWinsock() {
  if (!StopSockets()) throw ESocketError("WSACleanup");
}

void USocketsStart() {
  if (--StartCount == -1) StartWinsock();
}

void USocketsStop() {
  if (++StartCount == 0) StopWinsock();
}
