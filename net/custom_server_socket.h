#pragma once

#include <cstdint>
#include <memory>

#include "custom_socket.h"
#include "custom_win_socket.h"
#include "server_lifetime.h"

class TServerSocketThread;
class TClientSocketThread;

// The listening socket. In bmThreadBlocking mode (the default) an accept thread waits for
// connections and wakes a worker from a pool of at most 10; the worker accepts the connection into
// a new TCustomWinSocket and fires OnAccept with it on its own thread. In the other modes nothing
// accepts unless the owner calls Accept.
//
// Threads: Open, Close, the setters and freeing belong to the owner's thread. OnAccept runs on the
// workers, several at a time; OnError and OnAcceptError on the owner's thread, the accept thread
// and the workers;
// OnGetThread on the accept thread. Handlers must be safe there, must not close or free the
// socket, and must be assigned before Open. Close returns once the accept thread and the workers no
// longer touch the socket (handlers already running go on); freeing it also cuts the connections
// being served and waits for their handlers, so that the owner may free what the handlers use.
class TCustomServerSocket : public TCustomSocket {
public:
  explicit TCustomServerSocket(TComponent* AOwner);
  ~TCustomServerSocket() override;

  // Makes the handle (with SO_REUSEADDR), binds to LocalHost and LocalPort, listens with ListenBacklog
  // and, in bmThreadBlocking mode, starts the accept thread. Stops at the first failure (reported).
  void Open() override;
  // Stops the accept thread and its waits, then closes the handle. Does not wait for handlers.
  void Close() override;

  // The listen queue the system may hold. A short queue (5) overflows under a burst of controllers,
  // and the system then resets connections whose requests it has already acknowledged: commands
  // are lost. The system's own limit (somaxconn) caps it.
  static constexpr std::int32_t ListenBacklog = SOMAXCONN;

  bool Listen(std::int32_t Backlog);

  // WaitReadable for the accept thread: waits without limit until a connection is pending; a
  // failure that passes goes to OnAcceptError.
  bool WaitForConnection();

  // Accepts a pending connection into ClientSocket (newly created, not opened), fills in its peer
  // and fires OnAccept with it on the calling thread. False when accept fails; ClientSocket is left
  // as it was. An exception from the handler passes out.
  bool Accept(TCustomWinSocket& ClientSocket);

  // The accept thread of this open period; created (suspended) when there is none. The accept
  // thread frees itself when its loop ends.
  TServerSocketThread* GetServerThread();

  // Closes the socket when the mode changes (not while loading or designing).
  void SetBlockMode(TServerSocketBlockMode Value);
  TServerSocketBlockMode BlockMode() const { return FBlockMode; }

  bool Listening() const { return FListening; }

  // The relay of the accept thread's OnGetThread: fires this socket's OnGetThread.
  void DoGetThread(TObject* Sender, TClientSocketThread*& ClientSocketThread);

  TSocketAcceptEvent OnAccept;
  // In place of OnError while the socket listens, for a failed wait or accept that leaves it
  // working: one connection's failure, an interruption, descriptors or memory run out for a while,
  // or any error after which the socket still listens. On the thread that made the call, as
  // OnError.
  TSocketErrorEvent OnAcceptError;
  TGetThreadEvent OnGetThread;
  TNotifyEvent OnListening;  // stored; as designed, no operation fires it

protected:
  virtual void DoAccept(TCustomWinSocket* ClientSocket);
  // An error that a serving thread meets after Close has begun goes nowhere.
  void DoError() override;
  // What a failed wait's or accept's error says (AcceptErrorKind), asking the socket itself
  // whether it still listens when the error is of no kind that passes. Keeps the last error.
  TAcceptError FailureKind(int Error) const;

  // Close, then cut the connections being served and wait for their workers. The destructor of
  // the most derived class calls it first, before any part of the object is torn down under the
  // threads that still use it.
  void EndServing();

private:
  friend class TServerSocketThread;
  friend class TClientSocketThread;

  // The two halves of Accept. TakeConnection accepts a pending connection (through Check):
  // its handle, or NoSocket with Failure telling what the error was. HandOver fills
  // ClientSocket in with it and fires OnAccept. For a pool worker inside the lifetime guard
  // (Entry), it registers the connection, served by Pool, so that freeing the socket can cut it,
  // and leaves the guard before the hand-off.
  TSocketHandle TakeConnection(sockaddr_in& Peer, TAcceptError& Failure);
  void HandOver(TCustomWinSocket& ClientSocket, TSocketHandle Handle, const sockaddr_in& Peer, TLifetimeEntry* Entry,
                const void* Pool);

  TServerSocketBlockMode FBlockMode = bmBlocking;  // the constructor sets bmThreadBlocking
  bool FListening = false;
  TServerSocketThread* FServerThread = nullptr;
  const std::shared_ptr<TServerLifetime> FLifetime = std::make_shared<TServerLifetime>();
};
