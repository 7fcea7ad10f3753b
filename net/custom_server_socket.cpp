#include "custom_server_socket.h"

#include <string>

#include "server_socket_thread.h"

TCustomServerSocket::TCustomServerSocket(TComponent* AOwner) : TCustomSocket(AOwner) {
  SetBlockMode(bmThreadBlocking);
}

TCustomServerSocket::~TCustomServerSocket() { EndServing(); }

void TCustomServerSocket::EndServing() {
  CloseQuietly();
  FLifetime->CutAndWaitForWorkers();
}

void TCustomServerSocket::Open() {
  TCustomSocket::Open();
  if (FActive) {
    AllowRebindAfterEnd(FHandle);
  }
  if (!Bind()) return;
  if (!Listen(ListenBacklog)) return;
  if (FBlockMode != bmThreadBlocking) return;
  TServerSocketThread* thread = GetServerThread();
  if (thread != nullptr && thread->Suspended()) thread->Resume();
}

void TCustomServerSocket::Close() {
  const bool threaded = FBlockMode == bmThreadBlocking && FServerThread != nullptr;
  // Through the guard: the accept thread may have ended on its own (an exception ends its loop).
  if (threaded) FLifetime->TerminateAcceptThread();
  if (FLifetime->EndPeriod()) {
    // Closing a handle does not wake a thread blocked on it. The handle is closed only after the
    // threads have left, so none of them can use its number once reused.
    if (FActive) WakeSocketWaiters(FHandle);
    FLifetime->WaitUntilLeft();
  }
  // Forgotten once no handler of the period can be reading it any more.
  if (threaded) FServerThread = nullptr;
  FListening = false;
  TCustomSocket::Close();
}

bool TCustomServerSocket::Listen(std::int32_t Backlog) {
  if (FActive && !FListening) FListening = Check(listen(FHandle, Backlog)) == 0;
  return FListening;
}

bool TCustomServerSocket::Accept(TCustomWinSocket& ClientSocket) {
  sockaddr_in peer{};
  TAcceptError failure;
  const SOCKET handle = TakeConnection(peer, failure);
  if (handle == INVALID_SOCKET) return false;
  HandOver(ClientSocket, handle, peer, nullptr, nullptr);
  return true;
}

SOCKET TCustomServerSocket::TakeConnection(sockaddr_in& Peer, TAcceptError& Failure) {
  Peer = sockaddr_in{};
  socklen_t length = sizeof Peer;
  Failure = TAcceptError::ListenerFailed;
  try {
    // Not inherited, like every handle of ours; non-blocking when the listening handle is, as
    // Winsock hands that mode on to accepted sockets.
    const SOCKET handle = AcceptSocket(FHandle, reinterpret_cast<sockaddr*>(&Peer), &length, FBaseBlockMode == bmNonBlocking);
    if (handle == INVALID_SOCKET) Failure = AcceptErrorKind(WSAGetLastError());
    return CheckHandle(handle);
  } catch (...) {
    // Only a failed accept reaches the OnError handler that raised.
    return INVALID_SOCKET;
  }
}

void TCustomServerSocket::HandOver(TCustomWinSocket& ClientSocket, SOCKET Handle, const sockaddr_in& Peer,
                                   TLifetimeEntry* Entry, const void* Pool) {
  ClientSocket.FActive = true;
  ClientSocket.FConnected = true;
  ClientSocket.FHandle = Handle;
  ClientSocket.FAddressFamily = FAddressFamily;
  ClientSocket.FProtocol = FProtocol;
  ClientSocket.FBaseBlockMode = FBaseBlockMode;
  ClientSocket.SetSocketType(FSocketType);
  char host[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &Peer.sin_addr, host, sizeof host);
  ClientSocket.RemoteHost = host;
  ClientSocket.RemotePort = std::to_string(ntohs(Peer.sin_port));

  if (Entry != nullptr) {
    // Registered only while open: a socket type that differs has just closed it again.
    if (ClientSocket.FActive) {
      ClientSocket.FIdleMark.Pool = Pool;
      FLifetime->Register(ClientSocket.FHandle, &ClientSocket.FIdleMark);
      ClientSocket.FServedFor = FLifetime;
    }
    // From here the worker counts only as serving: Close no longer waits for it, the destructor does.
    Entry->Leave();
  }
  DoAccept(&ClientSocket);
}

void TCustomServerSocket::DoAccept(TCustomWinSocket* ClientSocket) {
  if (OnAccept) OnAccept(this, ClientSocket);
}

void TCustomServerSocket::DoError() {
  if (FLifetime->DropsErrorOfCallingThread()) return;
  // While it listens, the calls on the handle are the waits for a connection and the accepts. What
  // fails there for one connection's sake, or for a while, leaves the socket listening.
  std::int32_t errorCode = WSAGetLastError();
  if (FListening && AcceptErrorKind(errorCode) != TAcceptError::ListenerFailed) {
    if (OnAcceptError) OnAcceptError(this, errorCode);
    return;
  }
  TCustomSocket::DoError();
}

TServerSocketThread* TCustomServerSocket::GetServerThread() {
  if (FServerThread == nullptr) {
    FServerThread = new TServerSocketThread(this);
    // Bound once, when the thread is made: binding the same relay again would change nothing, and
    // writing the event while the running accept thread reads it would be a data race.
    FServerThread->OnGetThread = [this](TObject* Sender, TClientSocketThread*& ClientSocketThread) {
      DoGetThread(Sender, ClientSocketThread);
    };
  }
  return FServerThread;
}

void TCustomServerSocket::DoGetThread(TObject*, TClientSocketThread*& ClientSocketThread) {
  if (OnGetThread) OnGetThread(this, ClientSocketThread);
}

void TCustomServerSocket::SetBlockMode(TServerSocketBlockMode Value) {
  if (Value == FBlockMode) return;
  if (!Loading()) Close();
  FBlockMode = Value;
  SetBaseBlockMode(Value == bmThreadBlocking ? bmBlocking : Value);
}
