#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include <sys/types.h>

// Which sources a log listener takes datagrams from, and what it has learnt of them: ports named
// outright, and the UDP sockets of named processes as /proc showed them when their datagrams came.
// Plain state without input or output: the listener reads /proc and tells it what it saw. Not
// thread-safe; the listener guards it.
//
// A process under test may close its socket within microseconds of its last send (a second
// instance, a start without display), before /proc can be read. A datagram from a port that no
// socket holds any more by then ("vanished") is taken only when nobody else can have sent it: the
// process ended without a live socket of its own having been seen, and this was the one vanished
// port while it ran. Should another program send from sockets it closes as fast while such a
// process runs, the two ports cannot be told apart and both are dropped: the test then misses that
// run, and never takes the other program's datagrams. This relies on a process sending from one
// UDP socket, as the run log does.
class TTakenSources {
public:
  enum class TVerdict { Take, Drop, Wait };

  // From the first source named on, only the named sources are taken; before, everything is.
  void AddPort(std::uint16_t Port);
  void AddProcess(pid_t Pid, std::set<std::uint16_t> PortsNow);

  // Whether a datagram from Port is taken without looking anything up.
  bool IsKnown(std::uint16_t Port) const;
  // The named processes that have not been seen to send yet and have not ended: those whose sockets
  // are read when a datagram from an unknown port comes. One that has sent has shown its socket.
  std::vector<pid_t> SilentProcesses() const;

  // What /proc showed when datagrams from the Unknown ports came: the UDP ports that each silent
  // process held then, and which of the Unknown ports no socket held any more.
  void Learn(const std::map<pid_t, std::set<std::uint16_t>>& PortsHeld, const std::set<std::uint16_t>& Unknown,
             const std::set<std::uint16_t>& Vanished);

  // Whether a datagram from Port is taken now, dropped, or cannot be judged before the processes of
  // Awaited(Port) have ended.
  TVerdict Judge(std::uint16_t Port);
  std::vector<pid_t> Awaited(std::uint16_t Port) const;
  // Process Pid has ended, and every datagram it sent has been read and learnt from.
  void Ended(pid_t Pid);

private:
  struct TProcess {
    bool Sent = false;  // a datagram came from a live socket of its own
    bool Ended = false;
  };

  bool FNamed = false;
  std::set<std::uint16_t> FPorts;  // the ports taken from
  std::map<pid_t, TProcess> FProcesses;
  // Each vanished port with the processes that may have sent from it.
  std::map<std::uint16_t, std::vector<pid_t>> FVanished;
};
