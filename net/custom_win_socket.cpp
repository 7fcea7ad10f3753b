#include "custom_win_socket.h"

#include <netinet/tcp.h>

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
    const int result = shutdown(FHandle, SD_BOTH);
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

void TCustomWinSocket::SetCork(bool On) {
  const int value = On ? 1 : 0;
  setsockopt(FHandle, IPPROTO_TCP, TCP_CORK, &value, sizeof value);
}

void TCustomWinSocket::DoConnect() {
  if (OnConnect) OnConnect(this);
}

void TCustomWinSocket::DoDisconnect() {
  if (OnDisconnect) OnDisconnect(this);
}
