#include "udp_listener.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "loopback.h"
#include "own_sender.h"
#include "proc_lookup.h"

using namespace std::chrono_literals;

namespace {

// At most this many datagrams are read before they are queued, so that even a sender that never
// pauses has its datagrams queued, and its port looked up, as they come.
constexpr std::size_t BatchLimit = 1024;

}  // namespace

// An eventfd: its write wakes the reading thread's poll.
struct TUdpListener::TEndSignal {
  int Fd = -1;
};

TUdpListener::TUdpListener(std::uint16_t Port)
    : FSocket(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)), FEnd(std::make_unique<TEndSignal>()) {
  if (FSocket < 0) throw std::runtime_error("socket failed");
  // The system caps this at its own maximum, which still holds hundreds of small datagrams.
  const int size = 4 << 20;
  setsockopt(FSocket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  const sockaddr_in address = loopback::Address(Port);
  if (bind(FSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(FSocket);
    const std::string holders = Port == 0 ? "" : OtherHoldersOf(TTransport::Udp, Port);
    throw std::runtime_error("cannot bind 127.0.0.1:" + std::to_string(Port) + " for the listener" +
                             (holders.empty() ? "" : "; it is held by " + holders));
  }
  FPort = LocalPort(FSocket);
  FEnd->Fd = eventfd(0, EFD_CLOEXEC);
  if (FEnd->Fd < 0) {
    close(FSocket);
    throw std::runtime_error("eventfd failed");
  }
  FReader = std::thread(&TUdpListener::Read, this);
}

TUdpListener::~TUdpListener() {
  const std::uint64_t end = 1;
  // An eventfd counter this far from its limit always takes the write.
  (void)write(FEnd->Fd, &end, sizeof end);
  FReader.join();
  close(FEnd->Fd);
  close(FSocket);
}

void TUdpListener::TakeOnlyFromProcess(pid_t Pid) {
  // What it sent before it was named came from a socket it may still hold.
  std::set<std::uint16_t> ports = UdpPortsOf(Pid);
  const std::lock_guard lock(FMutex);
  FSources.AddProcess(Pid, std::move(ports));
}

// The reading thread: waits for datagrams or the end, and reads whatever waits in one go.
void TUdpListener::Read() {
  pthread_setname_np(pthread_self(), "udp-listener");
  pollfd ready[2] = {{FSocket, POLLIN, 0}, {FEnd->Fd, POLLIN, 0}};
  std::string buffer(65536, '\0');
  for (;;) {
    if (poll(ready, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (ready[1].revents != 0) return;
    std::vector<TDatagram> arrived;
    while (arrived.size() < BatchLimit) {
      sockaddr_in source{};
      socklen_t sourceLength = sizeof source;
      const ssize_t received = recvfrom(FSocket, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                        reinterpret_cast<sockaddr*>(&source), &sourceLength);
      if (received < 0) break;
      arrived.push_back({buffer.substr(0, static_cast<std::size_t>(received)), ntohs(source.sin_port)});
    }
    Queue(std::move(arrived));
  }
}

// Queues what has just arrived, after learning what /proc shows of its unknown ports while their
// senders are most likely still to hold them: the sockets of the named processes that have not
// sent yet, and which ports no socket holds any more. /proc is read once for the whole batch and
// outside the lock, so that a test that waits for a datagram is not held up by it.
void TUdpListener::Queue(std::vector<TDatagram> Arrived) {
  std::unique_lock lock(FMutex);
  // A fence is not queued: that it was read is all it tells, and its port is struck off as it is.
  std::erase_if(Arrived, [this](const TDatagram& Datagram) { return FFencePorts.erase(Datagram.SourcePort) == 1; });
  std::set<std::uint16_t> unknown;
  for (const TDatagram& datagram : Arrived)
    if (datagram.SourcePort != FProbePort && !FSources.IsKnown(datagram.SourcePort))
      unknown.insert(datagram.SourcePort);
  const std::vector<pid_t> silent = unknown.empty() ? std::vector<pid_t>() : FSources.SilentProcesses();
  if (!silent.empty()) {
    lock.unlock();
    std::map<pid_t, std::set<std::uint16_t>> held;
    for (const pid_t pid : silent) held[pid] = UdpPortsOf(pid);
    std::set<std::uint16_t> vanished = unknown;
    for (const std::uint16_t port : UdpPortsInUse()) vanished.erase(port);
    lock.lock();
    FSources.Learn(held, unknown, vanished);
  }
  FArrived.insert(FArrived.end(), std::make_move_iterator(Arrived.begin()), std::make_move_iterator(Arrived.end()));
  FArrival.notify_all();
}

void TUdpListener::Fence() {
  const TOwnSender fence;
  const std::uint16_t port = fence.Port();
  std::unique_lock lock(FMutex);
  FFencePorts.insert(port);
  fence.Send(FPort, "fence");
  const bool read = FArrival.wait_for(lock, 5s, [&] { return !FFencePorts.contains(port); });
  FFencePorts.erase(port);
  if (!read) throw std::runtime_error("the listener's fence datagram did not come back");
}

// The datagram can be judged once the processes that may have sent it have ended.
bool TUdpListener::AwaitSenders(std::unique_lock<std::mutex>& Lock, std::uint16_t Port,
                                std::chrono::steady_clock::time_point Deadline) {
  const std::vector<pid_t> awaited = FSources.Awaited(Port);
  Lock.unlock();
  std::vector<pid_t> ended;
  std::copy_if(awaited.begin(), awaited.end(), std::back_inserter(ended), HasEnded);
  // What they sent came before their end, and so before the fence.
  if (!ended.empty()) Fence();
  Lock.lock();
  for (const pid_t pid : ended) FSources.Ended(pid);
  if (ended.empty()) {
    if (std::chrono::steady_clock::now() >= Deadline) return false;
    // NOTE: Nothing announces a process's end to the listener (the test is the one that waits
    // for its children), so it is looked for every few milliseconds.
    FArrival.wait_until(Lock, std::min(Deadline, std::chrono::steady_clock::now() + 5ms));
  }
  return true;
}
