#pragma once

#include <memory>

#include "custom_socket.h"

class TServerLifetime;

// The socket of one connection: accepted by a listening socket (the usual case), or connected out
// by Open. Used by one thread: the one that accepted or opened it.
class TCustomWinSocket : public TCustomSocket {
public:
  explicit TCustomWinSocket(TComponent* AOwner);
  ~TCustomWinSocket() override;

  // Makes the handle if needed and connects it to RemoteHost and RemotePort; on an active socket
  // that is not connected, tries connect again on the same handle. Lets EConvertError of
  // RemotePort through.
  void Open() override;
  // Shuts a connected socket down in both directions (OnDisconnect), then closes the handle.
  void Close() override;

  // Holds back partial segments (TCP_CORK) while On is true, so that several sends leave as full
  // segments; setting it false, or Close, sends what is held. The bytes and the calls stay as they are.
  void SetCork(bool On);

  bool Connected() const { return FConnected; }

  TSocketNotifyEvent OnConnect;     // after a successful connect
  TSocketNotifyEvent OnDisconnect;  // after the shutdown in Close

protected:
  virtual void DoConnect();
  virtual void DoDisconnect();

private:
  friend class TCustomServerSocket;

  bool FConnected = false;
  // A connection served by a pool worker stays registered with its listening socket until just
  // before its handle is closed, so that freeing the listening socket can cut it (and never cuts a
  // descriptor number that was closed and may be reused).
  std::shared_ptr<TServerLifetime> FServedFor;
};
