// The benchmark's second reference peer: quelt's work in the shape of quelt's own server, done the
// plain way. One accept thread takes each connection and hands it through a queue and a condition
// variable to a pool of at most ten workers, made when the first connections find none idle; an
// idle worker sleeps on the condition variable. Each worker serves what it takes
// (reference_protocol.h).
//
//   bench_handoff_server PORT [BACKLOG]
//
// Listens on 127.0.0.1 only and runs until it is killed. Prints "listening PORT" once it accepts.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "reference_protocol.h"

namespace {

constexpr int MostWorkers = 10;

std::mutex lock;
std::condition_variable handed;  // a connection was queued
std::deque<int> queue;           // accepted, not yet taken; guarded by lock
int idle = 0;                    // workers waiting for a connection; guarded by lock
int workers = 0;                 // guarded by lock

void Work() {
  std::unique_lock hold(lock);
  for (;;) {
    ++idle;
    handed.wait(hold, [] { return !queue.empty(); });
    --idle;
    const int connection = queue.front();
    queue.pop_front();
    hold.unlock();
    ReferenceProtocol::Serve(connection);
    hold.lock();
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int listener = ReferenceProtocol::Listen(argc, argv);
  ReferenceProtocol::SayListening(argv[1]);
  for (;;) {
    const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    {
      const std::lock_guard hold(lock);
      queue.push_back(connection);
      // A new worker only while none is idle for what waits, as quelt's pool grows.
      if (idle < static_cast<int>(queue.size()) && workers < MostWorkers) {
        ++workers;
        std::thread(Work).detach();
      }
    }
    handed.notify_one();
  }
}
