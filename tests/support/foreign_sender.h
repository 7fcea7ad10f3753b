#pragma once

#include <cstdint>
#include <memory>

// Another program's run log on the same machine, as another quelt or another test run would send
// it: datagrams shaped as the run log's (start markers, log lines, stop lines, and the listener's
// own probe text) sent to 127.0.0.1 at Port, a burst every millisecond, until the object goes. A
// test runs one beside the process under test to show that its listener takes that process's
// datagrams only. On Linux it is a process of its own, since the listener tells processes apart
// there; on Windows, whose listener tells sources by their ports only, a socket of its own on a
// thread of this process stands for the other program.
class TForeignSender {
public:
  // Returns once the first burst is sent. Throws std::runtime_error when it cannot start. On Linux
  // the thread that makes it must outlive it: the process ends when that thread ends.
  explicit TForeignSender(std::uint16_t Port);
  ~TForeignSender();  // ends the sending and waits for it
  TForeignSender(const TForeignSender&) = delete;
  TForeignSender& operator=(const TForeignSender&) = delete;

private:
  struct TSender;  // each system's (foreign_sender_posix.cpp, foreign_sender_win.cpp)
  std::unique_ptr<TSender> FSender;
};

// Who else sends to the port while a test case runs, for the cases that run both ways.
enum class TNeighbours { Alone, ForeignSender };

// "Alone" or "BesideAForeignSender": the part of a case's name that tells which way it runs.
const char* NeighboursName(TNeighbours Neighbours);
