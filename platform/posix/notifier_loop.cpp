#include "poll_message_loop.h"

#include <algorithm>

#include <poll.h>

TPollMessageLoop::TPollMessageLoop() { Install(); }

TPollMessageLoop::~TPollMessageLoop() { Uninstall(); }

void TPollMessageLoop::Watch(TMessageWindow& Window) { FEntries.push_back({&Window, ++FNextSerial}); }

void TPollMessageLoop::Unwatch(TMessageWindow& Window) {
  std::erase_if(FEntries, [&](const TEntry& entry) { return entry.Window == &Window; });
}

int TPollMessageLoop::ProcessMessages(int TimeoutMs) {
  std::vector<pollfd> fds;
  fds.reserve(FEntries.size());
  for (const TEntry& entry : FEntries) fds.push_back({entry.Window->Fd(), POLLIN, 0});
  if (poll(fds.data(), fds.size(), TimeoutMs) <= 0) return 0;

  std::vector<TEntry> ready;
  for (std::size_t i = 0; i < fds.size(); ++i)
    if ((fds[i].revents & (POLLIN | POLLERR | POLLHUP)) != 0) ready.push_back(FEntries[i]);
  int ran = 0;
  for (const TEntry& entry : ready) {
    // An earlier procedure of this round may have ended this watch or destroyed the window.
    const bool stillWatched = std::any_of(FEntries.begin(), FEntries.end(), [&](const TEntry& current) {
      return current.Window == entry.Window && current.Serial == entry.Serial;
    });
    if (!stillWatched) continue;
    Notify(*entry.Window);
    ++ran;
  }
  return ran;
}
