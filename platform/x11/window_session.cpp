#include "top_level_windows.h"

#include <chrono>

#include "session_connection.h"
#include "x11_connection.h"

namespace {

// The longest a session may wait on the X server, for all its calls together: the thread is needed
// back, since a controller's connection is served on a pool worker, and each CLOSE or OPEN line runs
// one session.
constexpr auto SessionLimit = XAnswerLimit;

thread_local TXConnection* current = nullptr;

}  // namespace

// One X connection for the run; it gives up once the session is older than the limit, so that from
// then on the session's calls find nothing and ask nothing.
struct TWindowSession::TState {
  TXConnection Connection{std::chrono::steady_clock::now() + SessionLimit};
  TXConnection* const Outer = current;  // the thread's session before this one, made current again at the end
};

TWindowSession::TWindowSession() : FState(std::make_unique<TState>()) { current = &FState->Connection; }

TWindowSession::~TWindowSession() { current = FState->Outer; }

TXConnection* SessionConnection() { return current; }
