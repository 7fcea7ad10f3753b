#include "close_request.h"

#include <atomic>
#include <string>
#include <thread>

#include "end_at_once.h"

namespace {

// The process's, like the requests: posts come from any thread and signal handlers, also while the
// process exits, and lock-free atomics need no clean-up.
std::atomic<bool> pending{false};
std::atomic<bool> endBegun{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read and written in a signal handler");

}  // namespace

void TCloseRequest::Post() {
  // Marked first, so that a watch made after it finds the request.
  pending.store(true);
  WakeWatch();
}

bool TCloseRequest::TakePending() { return pending.exchange(false); }

bool TCloseRequest::IsPending() { return pending.load(); }

bool TCloseRequest::BeginEnd() { return !endBegun.exchange(true); }

void TCloseRequest::EndAtTheDeadline(std::chrono::steady_clock::time_point Begun, const char* Cause) {
  // An absolute time: a sleep cut short goes on toward the same deadline.
  const auto deadline = Begun + std::chrono::milliseconds(EndDeadlineMs);
  while (std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_until(deadline);
  EndAtOnce("the end did not finish within " + std::to_string(EndDeadlineMs / 1000) + " s of " + Cause +
            "; ending at once");
}
