#include "notifier_loop.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <poll.h>

#include "loop_backend.h"

// A poll over the watched descriptors of the thread's notifiers.
struct TNotifierLoop::TState final : TLoopBackend {
  TState() { Install(); }
  ~TState() override { Uninstall(); }

  void Watch(TLoopNotifier::TState& Notifier) override { Entries.push_back({&Notifier, ++NextSerial}); }
  void Unwatch(TLoopNotifier::TState& Notifier) override {
    std::erase_if(Entries, [&](const TEntry& entry) { return entry.Notifier == &Notifier; });
  }
  using TLoopBackend::Notify;

  struct TEntry {
    TLoopNotifier::TState* Notifier;
    std::uint64_t Serial;  // tells a watch apart from a later one of a notifier at the same address
  };
  std::vector<TEntry> Entries;
  std::uint64_t NextSerial = 0;
};

TNotifierLoop::TNotifierLoop() : FState(std::make_unique<TState>()) {}

TNotifierLoop::~TNotifierLoop() = default;

int TNotifierLoop::Serve(int TimeoutMs) {
  std::vector<pollfd> fds;
  fds.reserve(FState->Entries.size());
  for (const TState::TEntry& entry : FState->Entries) fds.push_back({entry.Notifier->Fd, POLLIN, 0});
  if (poll(fds.data(), fds.size(), TimeoutMs) <= 0) return 0;

  std::vector<TState::TEntry> ready;
  for (std::size_t i = 0; i < fds.size(); ++i)
    if ((fds[i].revents & (POLLIN | POLLERR | POLLHUP)) != 0) ready.push_back(FState->Entries[i]);
  int ran = 0;
  for (const TState::TEntry& entry : ready) {
    // An earlier handler of this round may have ended this watch or destroyed the notifier.
    const bool stillWatched = std::any_of(FState->Entries.begin(), FState->Entries.end(), [&](const TState::TEntry& current) {
      return current.Notifier == entry.Notifier && current.Serial == entry.Serial;
    });
    if (!stillWatched) continue;
    TState::Notify(*entry.Notifier);
    ++ran;
  }
  return ran;
}
