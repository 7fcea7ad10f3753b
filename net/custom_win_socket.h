#pragma once

#include <memory>

#include "custom_socket.h"
#include "server_lifetime.h"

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

  // Ends each receive that waits longer than Milliseconds for data (SO_RCVTIMEO): a receive then
  // fails, so ReceiveLine returns what it has. Left unchanged when the system refuses the value.
  void SetReceiveTimeOut(std::int32_t Milliseconds);

  // Closing a connection whose peer is still sending makes the system answer with a reset, and a
  // reset can destroy data the peer has not read yet. So this shuts the sending half down (the peer
  // reads everything sent, then the end) and reads and drops whatever still arrives until the peer
  // closes its half too (a peer that has what it waited for does so at once), for TimeOut
  // milliseconds at most; not at all once it was asked to give way. Follow with Close.
  void ShutdownSendAndDrain(std::int32_t TimeOut);

  // What the connection tells the pool that serves it. It is idle from MarkIdle until MarkBusy:
  // waiting without doing anything its owner counts as work. While every worker of the pool is
  // busy and a connection waits to be accepted, the served connection idle longest, for
  // TCustomServerSocket::GiveWayAfterMs at least, is asked to give way: GiveWayAsked turns true and
  // its receiving is shut down, which ends its waits (its owner then winds it up; sending goes
  // on). A connection that never calls MarkIdle, or is not served by a pool, is never asked.
  // Serving thread.
  void MarkIdle();
  void MarkBusy();
  bool GiveWayAsked() const { return FIdleMark.GiveWay.load(); }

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
  TIdleMark FIdleMark;  // read by the pool while registered
};
