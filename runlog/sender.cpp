#include "sender.h"

#include <chrono>
#include <ctime>
#include <utility>

#include "str_to_int.h"
#include "thread_pause.h"

namespace {

constexpr int NoNumberPort = 19800;
constexpr std::size_t ReceiveBufferSize = 65535;
// How long a send may wait for room in the send buffer: a log call must never hold its caller for
// long.
constexpr std::chrono::milliseconds SendRoomWait{100};

sockaddr_in Address(std::uint32_t NetworkAddress, std::uint16_t Port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(Port);
  address.sin_addr.s_addr = NetworkAddress;
  return address;
}

}  // namespace

TSender::TSender(std::uint16_t ADefaultPort)
    : DefaultPort(ADefaultPort), Window(std::make_unique<TLoopNotifier>([this] { WndProc(); })) {}

TSender::~TSender() {
  OnReceive = nullptr;
  Close();
  Window.reset();
}

void TSender::Open(std::uint16_t Port) { OpenOn(Address(htonl(INADDR_ANY), Port == 0 ? DefaultPort : Port), nullptr); }

void TSender::OpenForTarget(std::uint16_t Port) {
  // A host that is no address gives INADDR_NONE, which no socket binds: the endpoint stays closed.
  const sockaddr_in peer =
      Address(inet_addr(TargetHost.c_str()), static_cast<std::uint16_t>(StrToIntDef(TargetPort, NoNumberPort)));
  OpenOn(Address(peer.sin_addr.s_addr, Port == 0 ? DefaultPort : Port), &peer);
}

void TSender::OpenOn(const sockaddr_in& Local, const sockaddr_in* Peer) {
  Close();
  // The programs that quelt starts must not inherit the run log's socket.
  Handle = OpenSocket(AF_INET, SOCK_DGRAM, 0);
  if (Handle == NoSocket) {
    LastError = -1;
    return;
  }
  if (bind(Handle, reinterpret_cast<const sockaddr*>(&Local), sizeof Local) == SocketCallFailed ||
      (Peer != nullptr && connect(Handle, reinterpret_cast<const sockaddr*>(Peer), sizeof *Peer) == SocketCallFailed)) {
    LastError = -1;
    CloseSocket(Handle);
    Handle = NoSocket;
    return;
  }
  if (Peer != nullptr) {
    FConnected = true;
    FPeer = *Peer;
  }
  Window->WatchReadable(Handle);
  Opened = true;
}

void TSender::Close() {
  if (Handle != NoSocket) {
    // Winsock ends a socket's notifications when it is closed; here the watch must end before the
    // descriptor number is free for reuse.
    Window->WatchReadable(NoSocket);
    CloseSocket(Handle);
  }
  Handle = NoSocket;
  Opened = false;
  FConnected = false;
}

void TSender::SendText(const std::string& Text) { SendTo(TargetHost, StrToIntDef(TargetPort, NoNumberPort), Text); }

void TSender::SendTo(const std::string& Host, int Port, const std::string& Text) {
  if (!Opened) return;
  // inet_addr keeps no state of its own, so it is safe on any thread; a host that is no address gives
  // INADDR_NONE, to which the send fails.
  const sockaddr_in target = Address(inet_addr(Host.c_str()), static_cast<std::uint16_t>(Port));
  if (FConnected && (target.sin_addr.s_addr != FPeer.sin_addr.s_addr || target.sin_port != FPeer.sin_port)) {
    RecordIncompleteSend();
    return;
  }
  // A connected socket sends to its peer without a destination, on the route it keeps.
  const auto send = [&] {
    return sendto(Handle, Text.data(), static_cast<int>(Text.size()), 0,
                  FConnected ? nullptr : reinterpret_cast<const sockaddr*>(&target), FConnected ? 0 : sizeof target);
  };
  auto sent = send();
  // A connected socket hears that an earlier datagram found no listener, and the next send reports
  // it instead of sending: this datagram, the first after a listener came back perhaps, is tried
  // once more.
  if (sent < 0 && EarlierDatagramRefused(LastSocketError())) sent = send();
  // The socket does not block (its receive side is watched), so a send meets a full send buffer
  // when many threads log at once; it waits, a little, until there is room, rather than lose the
  // line.
  const auto deadline = std::chrono::steady_clock::now() + SendRoomWait;
  while (sent < 0 && LastSocketError() == SocketWouldBlock) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    bool writable = false;
    SelectSocket(Handle, nullptr, &writable, nullptr, static_cast<std::int32_t>(left.count()));
    // Winsock may call the socket writable while its send still finds no room; the pause keeps
    // such retries from spinning.
    SleepMilliseconds(1);
    sent = send();
  }
  if (sent < 0 || static_cast<std::size_t>(sent) != Text.size()) RecordIncompleteSend();
}

void TSender::RecordIncompleteSend() {
  const std::lock_guard<std::mutex> lock(FStatusLock);
  FStatusText = "NOT ALL";
}

std::string TSender::TimeStamp() {
  std::string stamp;
  AppendTimeStamp(stamp);
  return stamp;
}

void TSender::AppendTimeStamp(std::string& Text) {
  // Each thread keeps the text of the current second: the time changes once a second, and formatting
  // it takes the C library's time-zone lock, which the threads that log at once would contend for.
  thread_local std::time_t second = -1;
  thread_local char stamp[32];
  thread_local std::size_t length = 0;
  const std::time_t now = std::time(nullptr);
  if (now != second) {
    std::tm local{};
    localtime_r(&now, &local);
    length = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    second = now;
  }
  Text.append(stamp, length);
}

std::string TSender::StatusText() const {
  const std::lock_guard<std::mutex> lock(FStatusLock);
  return FStatusText;
}

void TSender::DoReceive(const TSenderItem& Item) {
  // The handler may free the endpoint, and OnReceive with it; it runs from a copy.
  const TSenderReceiveEvent handler = OnReceive;
  if (handler) handler(this, Item);
}

void TSender::WndProc() {
  sockaddr_in source{};
  source.sin_family = AF_INET;
  socklen_t sourceLength = sizeof source;
  // What can wait in the socket at once is bounded by its receive buffer, so reading stops once that
  // much has been read: datagrams that keep coming while it reads (a flood, from this machine or,
  // when the socket listens on all addresses, from the network) cannot hold the owning thread or
  // grow the item without end. The rest stays waiting and comes with the next notification.
  int waitingLimit = 0;
  socklen_t limitLength = sizeof waitingLimit;
  getsockopt(Handle, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&waitingLimit), &limitLength);
  std::string data;
  char buffer[ReceiveBufferSize];
  bool anyDatagram = false;
  while (data.size() < static_cast<std::size_t>(waitingLimit)) {
    const auto received =
        recvfrom(Handle, buffer, static_cast<int>(sizeof buffer), 0, reinterpret_cast<sockaddr*>(&source), &sourceLength);
    if (received < 0) break;
    anyDatagram = true;
    if (received == 0) break;
    data.append(buffer, static_cast<std::size_t>(received));
  }
  // Winsock notifies again for data that a receive left waiting, also when the same run then read
  // it: such a notification finds nothing, and nothing arrived means no item.
  if (!anyDatagram) return;
  char host[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &source.sin_addr, host, sizeof host);
  DoReceive({host, std::to_string(ntohs(source.sin_port)), std::move(data)});
}
