#include "custom_server_socket.h"

#include <string>

#include "server_socket_thread.h"

namespace {

// Set on a thread while it waits for a connection or accepts one: the calls whose failures may
// pass (DoError).
thread_local bool takingConnection = false;

class TTakingConnection {
public:
  TTakingConnection() { takingConnection = true; }
  ~TTakingConnection() { takingConnection = false; }
  TTakingConnection(const TTakingConnection&) = delete;
  TTakingConnection& operator=(const TTakingConnection&) = delete;
};

}  // namespace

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

bool TCustomServerSocket::WaitForConnection() {
  const TTakingConnection taking;
  return WaitReadable();
}

bool TCustomServerSocket::Listen(std::int32_t Backlog) {
  if (FActive && !FListening) FListening = Check(listen(FHandle, Backlog)) == 0;
  return FListening;
}

bool TCustomServerSocket::Accept(TCustomWinSocket& ClientSocket) {
  sockaddr_in peer{};
  TAcceptError failure;
  const TSocketHandle handle = TakeConnection(peer, failure);
  if (handle == NoSocket) return false;
  HandOver(ClientSocket, handle, peer, nullptr, nullptr);
  return true;
}

TSocketHandle TCustomServerSocket::TakeConnection(sockaddr_in& Peer, TAcceptError& Failure) {
  Peer = sockaddr_in{};
  socklen_t length = sizeof Peer;
  Failure = TAcceptError::ListenerFailed;
  const TTakingConnection taking;
  try {
    // Not inherited, like every handle of ours; non-blocking when the listening handle is, as
    // Winsock hands that mode on to accepted sockets.
    const TSocketHandle handle = AcceptSocket(FHandle, reinterpret_cast<sockaddr*>(&Peer), &length, FBaseBlockMode == bmNonBlocking);
    if (handle == NoSocket) Failure = FailureKind(LastSocketError());
    return CheckHandle(handle);
  } catch (...) {
    // Only a failed accept reaches the OnError handler that raised.
    return NoSocket;
  }
}

void TCustomServerSocket::HandOver(TCustomWinSocket& ClientSocket, TSocketHandle Handle, const sockaddr_in& Peer,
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

TAcceptError TCustomServerSocket::FailureKind(int Error) const {
  const TAcceptError kind = AcceptErrorKind(Error);
  // An error of no known kind is the listening socket's own only once it no longer listens.
  // (Under wine, an accept at the wineserver's descriptor limit fails with WSAEINVAL.) One that
  // it does survive is paced like an exhaustion, lest it repeat at full speed. A non-blocking
  // accept that finds nothing tells its owner through OnError, as ever.
  if (kind != TAcceptError::ListenerFailed || Error == SocketWouldBlock || !SocketListens(FHandle)) return kind;
  return TAcceptError::Exhausted;
}

void TCustomServerSocket::DoError() {
  if (FLifetime->DropsErrorOfCallingThread()) return;
  // What fails in a wait for a connection or an accept for one connection's sake, or for a while,
  // leaves the socket listening.
  std::int32_t errorCode = LastSocketError();
  const bool taking = takingConnection;
  // Put back: on Windows a thread-local variable is read through TlsGetValue, which clears it.
  SetLastSocketError(errorCode);
  if (taking && FListening && FailureKind(errorCode) != TAcceptError::ListenerFailed) {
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
