#include "window_session.h"

#include <chrono>

#include "x11_connection.h"

namespace {

using namespace std::chrono_literals;

// The longest a session may wait on the X server, for all its calls together. A local server
// answers a whole run of look-ups in about a millisecond, and even one that is busy (a mode switch
// as a player goes full screen can hold it for some hundreds of milliseconds) within this; one that
// has not answered by then is not going to soon, and the thread is needed back: a controller's
// connection is served on a pool worker, and each CLOSE or OPEN line runs one session.
constexpr auto SessionLimit = 1000ms;

thread_local TWindowSession* current = nullptr;

}  // namespace

TWindowSession::TWindowSession()
    : FConnection(std::make_unique<TXConnection>(std::chrono::steady_clock::now() + SessionLimit)), FOuter(current) {
  current = this;
}

TWindowSession::~TWindowSession() { current = FOuter; }

TWindowSession* TWindowSession::Current() { return current; }
