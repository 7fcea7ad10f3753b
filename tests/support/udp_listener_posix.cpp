#include "udp_listener.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <set>
#include <stdexcept>
#include <thread>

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

// The ports of Unknown that no socket holds any more. A process's sockets outlive it by a moment:
// the system releases them after the process has ended, on a busy machine some milliseconds later.
// So while one of the processes that may have sent them has ended, the ports still held are looked
// at again for a while; a socket of a live program stays and is no suspect.
std::set<std::uint16_t> VanishedPorts(const std::set<std::uint16_t>& Unknown, bool ASenderHasEnded) {
  const auto until = std::chrono::steady_clock::now() + 200ms;
  std::set<std::uint16_t> held = Unknown;
  for (;;) {
    const std::set<std::uint16_t> inUse = UdpPortsInUse();
    std::erase_if(held, [&](std::uint16_t Port) { return !inUse.contains(Port); });
    if (held.empty() || !ASenderHasEnded || std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(2ms);
  }
  std::set<std::uint16_t> vanished;
  std::set_difference(Unknown.begin(), Unknown.end(), held.begin(), held.end(), std::inserter(vanished, vanished.end()));
  return vanished;
}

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
  std::set<std::uint16_t> ports = UdpPortsOf(Pid);
  std::unique_lock lock(FMutex);
  FSources.AddProcess(Pid, {});
  // What it sent before it was named came from a socket it may still hold, or, when it ended as
  // fast as it sent (a start that fails at once), from one that no socket holds any more: what has
  // arrived is learnt from as if it came now.
  LearnFromUnknownPorts(lock, UnknownPorts(FArrived));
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

template <class TDatagrams>
std::set<std::uint16_t> TUdpListener::UnknownPorts(const TDatagrams& Datagrams) const {
  std::set<std::uint16_t> unknown;
  for (const TDatagram& datagram : Datagrams)
    if (datagram.SourcePort != FProbePort && !FSources.IsKnown(datagram.SourcePort)) unknown.insert(datagram.SourcePort);
  return unknown;
}

// /proc is read outside the lock, so that a test that waits for a datagram is not held up by it.
// The ports are looked at again for an ended process once only: its socket is gone after that
// while, and a flood from another program's live socket must not hold up every batch.
void TUdpListener::LearnFromUnknownPorts(std::unique_lock<std::mutex>& Lock, const std::set<std::uint16_t>& Unknown) {
  const std::vector<pid_t> silent = Unknown.empty() ? std::vector<pid_t>() : FSources.SilentProcesses();
  if (silent.empty()) return;
  const std::set<pid_t> lookedAgainFor = FLookedAgainFor;
  Lock.unlock();
  std::map<pid_t, std::set<std::uint16_t>> held;
  std::set<pid_t> endedNow;
  for (const pid_t pid : silent) {
    held[pid] = UdpPortsOf(pid);
    if (held[pid].empty() && !lookedAgainFor.contains(pid) && HasEnded(pid)) endedNow.insert(pid);
  }
  const std::set<std::uint16_t> vanished = VanishedPorts(Unknown, !endedNow.empty());
  Lock.lock();
  FLookedAgainFor.merge(endedNow);
  FSources.Learn(held, Unknown, vanished);
}

// Queues what has just arrived, after learning of its unknown ports while their senders are most
// likely still to hold them; /proc is read once for the whole batch.
void TUdpListener::Queue(std::vector<TDatagram> Arrived) {
  std::unique_lock lock(FMutex);
  // A fence is not queued: that it was read is all it tells, and its port is struck off as it is.
  std::erase_if(Arrived, [this](const TDatagram& Datagram) { return FFencePorts.erase(Datagram.SourcePort) == 1; });
  LearnFromUnknownPorts(lock, UnknownPorts(Arrived));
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
