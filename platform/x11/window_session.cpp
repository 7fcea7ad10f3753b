#include "window_session.h"

#include <chrono>

#include "x11_connection.h"

namespace {

// The longest a session may wait on the X server, for all its calls together: the thread is needed
// back, since a controller's connection is served on a pool worker, and each CLOSE or OPEN line runs
// one session.
constexpr auto SessionLimit = XAnswerLimit;

thread_local TWindowSession* current = nullptr;

}  // namespace

TWindowSession::TWindowSession()
    : FConnection(std::make_unique<TXConnection>(std::chrono::steady_clock::now() + SessionLimit)), FOuter(current) {
  current = this;
}

TWindowSession::~TWindowSession() { current = FOuter; }

TWindowSession* TWindowSession::Current() { return current; }
