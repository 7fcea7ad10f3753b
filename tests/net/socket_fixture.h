#pragma once

// What the socket component tests share: a record of fired events, and a component connection with
// a plain peer socket at the other end.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "custom_win_socket.h"
#include "server_socket.h"
#include "loopback.h"
#include "process_threads.h"
#include "wait_until.h"

// Records events by name, from any thread. The handlers share the record, so it outlives the
// sockets it watches whatever the order of destruction.
class TEventLog {
public:
  void Add(const std::string& Event) { FRecord->Add(Event); }
  std::vector<std::string> Events() const { return FRecord->Events(); }

  // Assigns the socket's notify and error events so that they record here.
  void Watch(TBaseSocket& Socket) {
    auto record = FRecord;
    Socket.OnCreateHandle = [record](TObject*) { record->Add("create"); };
    Socket.OnDestroyHandle = [record](TObject*) { record->Add("destroy"); };
    Socket.OnError = [record](TObject*, std::int32_t& Code) { record->Add("error " + std::to_string(Code)); };
  }
  void Watch(TCustomWinSocket& Socket) {
    Watch(static_cast<TBaseSocket&>(Socket));
    auto record = FRecord;
    Socket.OnConnect = [record](TObject*) { record->Add("connect"); };
    Socket.OnDisconnect = [record](TObject*) { record->Add("disconnect"); };
  }

private:
  class TRecord {
  public:
    void Add(const std::string& Event) {
      std::lock_guard lock(FMutex);
      FEvents.push_back(Event);
    }
    std::vector<std::string> Events() const {
      std::lock_guard lock(FMutex);
      return FEvents;
    }

  private:
    mutable std::mutex FMutex;
    std::vector<std::string> FEvents;
  };
  std::shared_ptr<TRecord> FRecord = std::make_shared<TRecord>();
};

using TEvents = std::vector<std::string>;

inline std::string ErrorEvent(int Code) { return "error " + std::to_string(Code); }

// A TCustomWinSocket that exposes the settings that only the family itself reads.
class TProbeWinSocket : public TCustomWinSocket {
public:
  using TCustomWinSocket::TCustomWinSocket;
  TServerSocketBlockMode BaseBlockMode() const { return FBaseBlockMode; }
  std::uint8_t AddressFamily() const { return FAddressFamily; }
  std::uint16_t Protocol() const { return FProtocol; }
  std::uint8_t SocketType() const { return FSocketType; }
};

// A component socket connected by its own Open to a plain peer on loopback.
struct TConnection {
  loopback::TListener Listener;
  std::unique_ptr<TProbeWinSocket> Socket = std::make_unique<TProbeWinSocket>(nullptr);
  loopback::TFd Peer;

  TConnection() {
    Socket->RemoteHost = "127.0.0.1";
    Socket->RemotePort = std::to_string(Listener.Port());
    Socket->Open();
    Peer = Listener.Accept();
  }
  // The handlers of a test may use its locals, which are gone by the time the socket closes here.
  ~TConnection() {
    if (!Socket) return;
    Socket->OnCreateHandle = Socket->OnDestroyHandle = Socket->OnConnect = Socket->OnDisconnect = nullptr;
    Socket->OnError = nullptr;
    Socket->OnReceive = Socket->OnSend = nullptr;
  }
  bool Ok() const { return Socket->Connected() && Peer.Valid(); }
  // Sends from the peer and waits until every byte has arrived at the component's end.
  bool PeerSends(const std::string& Bytes) {
    const int before = loopback::Pending(Socket->Handle());
    loopback::SendAll(Peer.Get(), Bytes);
    return WaitUntil([&] { return loopback::Pending(Socket->Handle()) == before + static_cast<int>(Bytes.size()); });
  }
  // What is left unread at the component's end.
  std::string Left() {
    std::string left(static_cast<std::size_t>(loopback::Pending(Socket->Handle())), '\0');
    if (!left.empty()) left.resize(static_cast<std::size_t>(recv(Socket->Handle(), left.data(), static_cast<int>(left.size()), 0)));
    return left;
  }
};

// Holds handlers until the test lets them go, one at a time or all at once.
class TGate {
public:
  // Called by a handler: waits for a release (at most Limit, so that a fault cannot hang a test).
  void Pass(std::chrono::milliseconds Limit = std::chrono::seconds(20)) {
    std::unique_lock lock(FMutex);
    ++FWaiting;
    FChanged.notify_all();
    FChanged.wait_for(lock, Limit, [this] { return FOpen || FReleases > 0; });
    if (FReleases > 0) --FReleases;
    --FWaiting;
  }
  void Release(int Count = 1) {
    std::lock_guard lock(FMutex);
    FReleases += Count;
    FChanged.notify_all();
  }
  void Open() {
    std::lock_guard lock(FMutex);
    FOpen = true;
    FChanged.notify_all();
  }
  int Waiting() {
    std::lock_guard lock(FMutex);
    return FWaiting;
  }

private:
  std::mutex FMutex;
  std::condition_variable FChanged;
  int FWaiting = 0;
  int FReleases = 0;
  bool FOpen = false;
};

// The port a listening component got from the system.
inline int ServerPort(const TBaseSocket& Server) { return LocalPort(Server.Handle()); }

// True once no accept thread or worker of this process is left.
inline bool PoolThreadsGone(std::chrono::milliseconds Limit = std::chrono::seconds(10)) {
  return WaitUntil([] { return ThreadsNamed("quelt-accept").empty() && ThreadsNamed("quelt-worker").empty(); }, Limit);
}

// A listening component on 127.0.0.1 with a port chosen by the system, opened by the caller.
inline void ListenOnLoopback(TCustomServerSocket& Server) {
  Server.SetLocalHost("127.0.0.1");
  Server.SetLocalPort("0");
}
