#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Ends every wait on a socket at a deadline: a thread of its own shuts the socket's receiving side
// down when the deadline passes, which wakes a poll or a read blocked on it in any other thread (the
// read then sees the end of the stream). Made for libraries that wait on a descriptor without a time
// limit of their own. The object holds a duplicate of the descriptor, so the shutdown never reaches
// a descriptor number that its owner has closed and that was reused meanwhile. Non-copyable.
class TSocketDeadline {
public:
  // Socket stays owned by the caller. Starts the thread; throws std::system_error when the
  // descriptor cannot be duplicated or the thread cannot start.
  TSocketDeadline(int Socket, std::chrono::steady_clock::time_point Deadline);
  // Stops the thread and waits for it, whether or not the deadline has passed.
  ~TSocketDeadline();
  TSocketDeadline(const TSocketDeadline&) = delete;
  TSocketDeadline& operator=(const TSocketDeadline&) = delete;

private:
  void Watch();

  const int FSocket;  // the duplicate, closed after the thread has ended
  const std::chrono::steady_clock::time_point FDeadline;
  std::mutex FMutex;
  std::condition_variable FWake;
  bool FStopping = false;  // guarded by FMutex
  std::thread FThread;
};
