#include "foreign_sender.h"

#include <future>
#include <stdexcept>
#include <string_view>

#include "loopback.h"

namespace {

using namespace std::string_view_literals;

// What a listener that took them would mistake for a run of its own: each kind of the run log's
// datagrams, for quelt and for the run-log tests, and the text of the listener's probe.
constexpr std::string_view Burst[] = {
    "<!>\r\n"sv,
    "[2000-01-01 00:00:00] OPEN foreign.ppt\r\n"sv,
    "\r\n"sv,
    "probe"sv,
    "[quelt.exe] stop @ 2000-01-01 00:00:00\r\n"sv,
    "[runlog_tests] stop @ 2000-01-01 00:00:00\r\n"sv,
};
constexpr int BurstRounds = 4;

}  // namespace

TForeignSender::TForeignSender(std::uint16_t Port) {
  loopback::TFd socket(OpenSocket(AF_INET, SOCK_DGRAM, 0));
  if (!socket.Valid()) throw std::runtime_error("the foreign sender has no socket");
  std::promise<void> firstBurst;
  std::future<void> sent = firstBurst.get_future();
  FSender = std::thread([this, Port, owned = std::move(socket), firstBurst = std::move(firstBurst)]() mutable {
    const sockaddr_in target = loopback::Address(Port);
    for (bool first = true; !FEnding.load(); first = false) {
      for (int round = 0; round < BurstRounds; ++round)
        for (const std::string_view text : Burst)
          // A send the listener's full queue refuses is dropped on purpose: the next burst tries again.
          (void)sendto(owned.Get(), text.data(), static_cast<int>(text.size()), 0,
                       reinterpret_cast<const sockaddr*>(&target), sizeof target);
      if (first) firstBurst.set_value();
      Sleep(1);
    }
  });
  sent.wait();
}

TForeignSender::~TForeignSender() {
  FEnding = true;
  FSender.join();
}

const char* NeighboursName(TNeighbours Neighbours) {
  return Neighbours == TNeighbours::Alone ? "Alone" : "BesideAForeignSender";
}
