#include "client_socket_thread.h"

#include "custom_server_socket.h"
#include "server_socket_thread.h"

TClientSocketThread::TClientSocketThread(TServerSocketThread* ServerSocketThread)
    : TThread("quelt-worker"), FServerSocketThread(ServerSocketThread) {
  FreeOnTerminate = true;
}

TClientSocketThread::~TClientSocketThread() { LeavePool(); }

void TClientSocketThread::LeavePool() {
  if (FInPool && FServerSocketThread != nullptr) FServerSocketThread->RemoveClientThread(this);
  FInPool = false;
}

void TClientSocketThread::Execute() {
  try {
    while (!Terminated()) {
      ServeConnection();
      if (!Terminated() && !ConnectionWaiting()) {
        Arrived();
        Suspend();
      }
    }
  } catch (...) {
    LeavePool();
    throw;
  }
  LeavePool();
}

void TClientSocketThread::Arrived() {
  if (FSent.exchange(false) && FServerSocketThread != nullptr) FServerSocketThread->ArrivedAtConnection();
}

void TClientSocketThread::ServeConnection() {
  TServerSocketThread* server = FServerSocketThread;
  if (server == nullptr || server->Terminated()) return;
  // Serving from here until the connection object is freed: freeing the listening socket waits.
  TLifetimeEntry entry(*server->FLifetime, server->FPeriod, true);
  if (!entry) return;  // the listening socket has closed
  TCustomServerSocket* listening = server->ServerSocket();
  FClientSocket = std::make_unique<TCustomWinSocket>(nullptr);
  sockaddr_in peer{};
  TAcceptError failure;
  const TSocketHandle handle = listening->TakeConnection(peer, failure);
  Arrived();
  if (handle == NoSocket) {
    FClientSocket.reset();
    if (failure == TAcceptError::Exhausted) server->PauseAccepting();
    return;
  }
  // Freed however the hand-off ends: a connection still open is shut down and closed with it.
  try {
    listening->HandOver(*FClientSocket, handle, peer, &entry, server);
  } catch (...) {
    // This worker ends: it goes for no connection, whether its own gave way or not.
    if (FClientSocket->GiveWayAsked()) server->ArrivedAtConnection();
    FClientSocket.reset();
    throw;
  }
  // Sent on for the connection that it gave way to.
  if (FClientSocket->GiveWayAsked()) FSent.store(true);
  FClientSocket.reset();
}

bool TClientSocketThread::ConnectionWaiting() const {
  TServerSocketThread* server = FServerSocketThread;
  return server != nullptr && server->ConnectionPending();
}

void TClientSocketThread::SuspendedSet() {
  if (FServerSocketThread != nullptr) FServerSocketThread->PoolChanged();
}
