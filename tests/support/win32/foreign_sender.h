#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

// Another program's run log on the same machine, for the tests on Windows: datagrams shaped as the
// run log's (start markers, log lines, stop lines, and the listener's own probe text) sent to
// 127.0.0.1 at Port, a burst every millisecond, until the object goes. The Windows log listener
// tells sources by their ports only, so a socket of its own on a thread of this process stands
// for the other program (the Linux form is a process, because its listener also tells processes).
class TForeignSender {
public:
  // Returns once the first burst is sent. Throws std::runtime_error when no socket can be made.
  explicit TForeignSender(std::uint16_t Port);
  ~TForeignSender();  // ends the sending thread and waits for it
  TForeignSender(const TForeignSender&) = delete;
  TForeignSender& operator=(const TForeignSender&) = delete;

private:
  std::atomic<bool> FEnding{false};
  std::thread FSender;
};

// Who else sends to the port while a test case runs, for the cases that run both ways.
enum class TNeighbours { Alone, ForeignSender };

// "Alone" or "BesideAForeignSender": the part of a case's name that tells which way it runs.
const char* NeighboursName(TNeighbours Neighbours);
