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
      if (!Terminated() && !ConnectionWaiting()) Suspend();
    }
  } catch (...) {
    LeavePool();
    throw;
  }
  LeavePool();
}

void TClientSocketThread::ServeConnection() {
  TServerSocketThread* server = FServerSocketThread;
  if (server == nullptr || server->Terminated()) return;
  // Serving from here until the connection object is freed: freeing the listening socket waits.
  TLifetimeEntry entry(*server->FLifetime, server->FPeriod, true);
  if (!entry) return;  // the listening socket has closed
  FClientSocket = std::make_unique<TCustomWinSocket>(nullptr);
  // Freed however Accept ends: a connection still open is shut down and closed with it.
  try {
    server->ServerSocket()->AcceptConnection(*FClientSocket, &entry);
  } catch (...) {
    FClientSocket.reset();
    throw;
  }
  FClientSocket.reset();
}

bool TClientSocketThread::ConnectionWaiting() const {
  TServerSocketThread* server = FServerSocketThread;
  if (server == nullptr || server->Terminated()) return false;
  TLifetimeEntry entry(*server->FLifetime, server->FPeriod);
  if (!entry) return false;
  pollfd pending{server->ServerSocket()->Handle(), POLLIN, 0};
  return WSAPoll(&pending, 1, 0) == 1 && (pending.revents & POLLIN) != 0;
}

void TClientSocketThread::SuspendedSet() {
  if (FServerSocketThread != nullptr) FServerSocketThread->PoolChanged();
}
