#pragma once

#include <chrono>
#include <list>

// Ends every wait on a socket at a deadline: when the deadline passes, the socket's receiving side
// is shut down, which wakes a poll or a read blocked on it in any thread (the read then sees the
// end of the stream). Made for libraries that wait on a descriptor without a time limit of their
// own. One thread of the process watches all deadlines; it starts with the first one and is
// stopped and joined when the program's static objects are destroyed, so every TSocketDeadline
// must have ended by then. The watcher holds a duplicate of the descriptor, so a shutdown never
// reaches a descriptor number that its owner has closed and that was reused meanwhile.
// Any thread; non-copyable.
class TSocketDeadline {
public:
  // Socket stays owned by the caller. Throws std::system_error when the descriptor cannot be
  // duplicated or the watching thread cannot start.
  TSocketDeadline(int Socket, std::chrono::steady_clock::time_point Deadline);
  // From its return on, the socket is not touched for this deadline, whether it had passed or not.
  ~TSocketDeadline();
  TSocketDeadline(const TSocketDeadline&) = delete;
  TSocketDeadline& operator=(const TSocketDeadline&) = delete;

  struct TEntry {
    int Socket;  // the duplicate, closed by the TSocketDeadline that made it
    std::chrono::steady_clock::time_point Deadline;
    bool Passed;  // shut down already
  };

private:
  std::list<TEntry>::iterator FEntry;
};
