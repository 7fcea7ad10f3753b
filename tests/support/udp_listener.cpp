// The log listener's part that is the same on every system: the sources it takes, and what a test
// reads over Receive.

#include "udp_listener.h"

#include <algorithm>
#include <stdexcept>

#include "own_sender.h"

void TUdpListener::TakeOnlyFromPort(std::uint16_t SourcePort) {
  const std::lock_guard lock(FMutex);
  FSources.AddPort(SourcePort);
}

std::size_t TUdpListener::Dropped() const {
  const std::lock_guard lock(FMutex);
  return FDropped;
}

TTakenSources::TVerdict TUdpListener::Judge(std::uint16_t SourcePort) {
  return SourcePort != 0 && SourcePort == FProbePort ? TTakenSources::TVerdict::Take : FSources.Judge(SourcePort);
}

std::optional<TUdpListener::TDatagram> TUdpListener::Receive(int TimeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  std::unique_lock lock(FMutex);
  for (;;) {
    if (!FArrival.wait_until(lock, deadline, [this] { return !FArrived.empty(); })) return std::nullopt;
    const std::uint16_t port = FArrived.front().SourcePort;
    const TTakenSources::TVerdict verdict = Judge(port);
    if (verdict == TTakenSources::TVerdict::Take) {
      TDatagram datagram = std::move(FArrived.front());
      FArrived.pop_front();
      return datagram;
    }
    if (verdict == TTakenSources::TVerdict::Drop) {
      FArrived.pop_front();
      ++FDropped;
      // Others' datagrams that keep coming must not stretch the wait past its time.
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      continue;
    }
    // The order of the datagrams is kept, so the ones after it wait too.
    if (!AwaitSenders(lock, port, deadline)) return std::nullopt;
  }
}

std::vector<TUdpListener::TDatagram> TUdpListener::ReceiveUntilProbe() {
  const TOwnSender prober;
  const std::uint16_t probePort = prober.Port();
  {
    const std::lock_guard lock(FMutex);
    FProbePort = probePort;
  }
  const std::string probe = "probe";
  prober.Send(FPort, probe);
  std::vector<TDatagram> before;
  bool probed = false;
  while (std::optional<TDatagram> datagram = Receive()) {
    if (datagram->SourcePort == probePort && datagram->Data == probe) {
      probed = true;
      break;
    }
    before.push_back(std::move(*datagram));
  }
  const std::lock_guard lock(FMutex);
  FProbePort = 0;
  if (!probed)
    throw std::runtime_error("the probe datagram did not come back (" + std::to_string(FDropped) +
                             " datagrams of other sources were dropped)");
  return before;
}

std::optional<std::string> TUdpListener::ReceiveData(std::chrono::milliseconds TimeOut) {
  std::optional<TDatagram> datagram = Receive(static_cast<int>(TimeOut.count()));
  if (!datagram) return std::nullopt;
  return std::move(datagram->Data);
}

std::vector<std::string> TUdpListener::ReceiveUntil(const std::string& Prefix, std::chrono::milliseconds TimeOut) {
  const auto deadline = std::chrono::steady_clock::now() + TimeOut;
  std::vector<std::string> payloads;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    std::optional<std::string> data = ReceiveData(std::max(left, std::chrono::milliseconds(0)));
    if (!data) break;
    payloads.push_back(std::move(*data));
    if (payloads.back().rfind(Prefix, 0) == 0) break;
  }
  return payloads;
}
