// What a test reads from its log listener, the same on every system over the listener's Receive.

#include <algorithm>
#include <stdexcept>

#include "own_sender.h"
#include "udp_listener.h"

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
