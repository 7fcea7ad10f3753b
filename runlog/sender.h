#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "component.h"
#include "loop_notifier.h"
#include "sockets.h"

// What one receive notification delivers: the datagrams that were waiting, joined, and the sender
// of the last of them.
struct TSenderItem {
  std::string Host;  // dotted decimal IPv4 address
  std::string Port;  // decimal port number
  std::string Data;
};

// Fired on the endpoint's owning thread; Sender is the endpoint, Item the handler's own copy.
using TSenderReceiveEvent = std::function<void(TObject* Sender, TSenderItem Item)>;

// A small UDP endpoint: one datagram socket bound to a local port on all local addresses. It sends a
// text as one datagram and reports the datagrams that arrive through OnReceive, on the thread that
// created it, inside that thread's message loop. It never throws and never shows anything: failures
// are recorded in LastError and StatusText.
//
// Create, Destroy, Open and Close run on the owning thread; SendText, SendTo and TimeStamp may be
// called from any thread, also from several at once, but not while Open or Close runs.
class TSender : public TObject {
public:
  // Create: the endpoint starts closed. DefaultPort is the local port that Open(0) binds.
  explicit TSender(std::uint16_t ADefaultPort);
  // Destroy: OnReceive is unassigned first, so that nothing fires while the endpoint goes away.
  ~TSender() override;

  // Binds a new UDP socket on 0.0.0.0 to Port, or DefaultPort when Port is 0, or a port the system
  // picks when both are 0, and starts the receive notifications. An earlier socket is closed first.
  // On failure LastError is -1 and the endpoint stays closed. Winsock must have been started.
  void Open(std::uint16_t Port);
  // As Open, but for the target alone: the socket is bound to TargetHost, which must be an address
  // of this machine (the run log's is loopback), and connected to TargetHost at TargetPort, so that
  // the system drops every datagram from any other address or port before it reaches the endpoint;
  // what the target itself sends is still read and delivered. A send to any other address fails.
  void OpenForTarget(std::uint16_t Port);
  void Close();

  // Sends Text to TargetHost, at TargetPort read as a decimal number (19800 when it is none, modulo
  // 65536 when it is larger).
  void SendText(const std::string& Text);
  // Sends Text as one datagram to Host, a dotted decimal IPv4 address, at the low 16 bits of Port.
  // Nothing happens while closed; a send that fails or is incomplete sets StatusText to "NOT ALL".
  void SendTo(const std::string& Host, int Port, const std::string& Text);

  // The current local time as "yyyy-MM-dd HH:nn:ss".
  static std::string TimeStamp();
  // Appends TimeStamp to Text, without a string of its own.
  static void AppendTimeStamp(std::string& Text);

  // "NOT ALL" once a send did not send its whole text; empty before. Any thread.
  std::string StatusText() const;

  TSocketHandle Handle = NoSocket;
  std::uint16_t DefaultPort;
  std::int32_t LastError = 0;  // -1 once an Open failed; nothing clears it
  bool Opened = false;
  TSenderReceiveEvent OnReceive;
  std::string TargetPort;
  std::string TargetHost;

protected:
  // Fires OnReceive with a copy of Item, when assigned.
  void DoReceive(const TSenderItem& Item);

private:
  // Open's steps: a socket bound to Local and, when Peer is given, connected to it.
  void OpenOn(const sockaddr_in& Local, const sockaddr_in* Peer);
  // StatusText becomes "NOT ALL".
  void RecordIncompleteSend();
  // Reads every datagram waiting on the socket and delivers them joined as one item.
  void WndProc();

  std::unique_ptr<TLoopNotifier> Window;
  // The target of OpenForTarget, set while the socket is connected to it; written by Open and
  // Close only, so the sends read it without a lock.
  bool FConnected = false;
  sockaddr_in FPeer{};
  // Sends of several threads may fail at once and each then writes the status: the lock makes the
  // write safe. Only a failing send takes it, so the sends themselves stay lock-free.
  mutable std::mutex FStatusLock;
  std::string FStatusText;
};
