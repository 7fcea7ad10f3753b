#include "foreign_sender.h"

#include <atomic>
#include <future>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "foreign_burst.h"
#include "loopback.h"

// The sending thread, and the flag that ends it.
struct TForeignSender::TSender {
  std::atomic<bool> Ending{false};
  std::thread Thread;
};

TForeignSender::TForeignSender(std::uint16_t Port) : FSender(std::make_unique<TSender>()) {
  loopback::TFd socket(OpenSocket(AF_INET, SOCK_DGRAM, 0));
  if (!socket.Valid()) throw std::runtime_error("the foreign sender has no socket");
  std::promise<void> firstBurst;
  std::future<void> sent = firstBurst.get_future();
  FSender->Thread = std::thread([sender = FSender.get(), Port, owned = std::move(socket),
                                 firstBurst = std::move(firstBurst)]() mutable {
    const sockaddr_in target = loopback::Address(Port);
    for (bool first = true; !sender->Ending.load(); first = false) {
      for (int round = 0; round < foreign_burst::Rounds; ++round)
        for (const std::string_view text : foreign_burst::Texts)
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
  FSender->Ending = true;
  FSender->Thread.join();
}
