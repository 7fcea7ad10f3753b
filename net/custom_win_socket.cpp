#include "custom_win_socket.h"

#include <chrono>

#include "server_lifetime.h"

TCustomWinSocket::TCustomWinSocket(TComponent* AOwner) : TCustomSocket(AOwner) {}

TCustomWinSocket::~TCustomWinSocket() { CloseQuietly(); }

void TCustomWinSocket::Open() {
  TCustomSocket::Open();
  if (!FActive || FConnected) return;
  sockaddr_in address{};
  MakeAddress(RemoteHost, RemotePort, address);
  FConnected = Check(connect(FHandle, reinterpret_cast<const sockaddr*>(&address), sizeof address)) == 0;
  if (FConnected) DoConnect();
}

void TCustomWinSocket::Close() {
  if (FConnected) {
    const int result = shutdown(FHandle, ShutBoth);
    FConnected = false;  // also when the OnError handler raises, so that a later Close closes the handle
    Check(result);
    DoDisconnect();
  }
  if (FServedFor) {
    FServedFor->Deregister(FHandle);
    FServedFor.reset();
  }
  TCustomSocket::Close();
}

void TCustomWinSocket::SetReceiveTimeOut(std::int32_t Milliseconds) {
  // Ignored on purpose: a refused value leaves the receives waiting as before.
  SetSocketReceiveTimeOut(FHandle, Milliseconds);
}

void TCustomWinSocket::MarkIdle() { FIdleMark.IdleSince.store(TIdleMark::TClock::now().time_since_epoch().count()); }

void TCustomWinSocket::MarkBusy() { FIdleMark.IdleSince.store(TIdleMark::Busy); }

void TCustomWinSocket::ShutdownSendAndDrain(std::int32_t TimeOut) {
  shutdown(FHandle, ShutSend);
  // One that gave way leaves at once: its worker is wanted elsewhere.
  if (GiveWayAsked()) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeOut);
  char scratch[16384];
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Through SelectSocket, so that the end's cut of the connection ends this wait too.
    bool readable = false;
    if (left.count() <= 0 || SelectSocket(FHandle, &readable, nullptr, nullptr, static_cast<std::int32_t>(left.count())) != 1) return;
    // Readable: the receive takes what waits, or sees the end, without waiting.
    if (recv(FHandle, scratch, sizeof scratch, 0) <= 0) return;
  }
}

void TCustomWinSocket::SetCork(bool On) {
  SetSocketCork(FHandle, On);
}

void TCustomWinSocket::DoConnect() {
  if (OnConnect) OnConnect(this);
}

void TCustomWinSocket::DoDisconnect() {
  if (OnDisconnect) OnDisconnect(this);
}
