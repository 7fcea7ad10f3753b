// A signal storm: sends SIGTERM, SIGINT and SIGHUP in turn to one process, at a given rate, until
// that process ends or the time is up. The signals go through a process descriptor, so a process
// id that is reused once the target has ended and been reaped is never hit.
//
//     quelt_signal_storm PID RATE_PER_SECOND LIMIT_MS
//
// Prints one line: "sent N signals; ended E ms after the first", or "sent N signals in E ms; still
// running". Exit code 0 when the target ended, 1 when it still ran, 2 on a usage or system error.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

bool Ended(int Process) {
  pollfd watch{Process, POLLIN, 0};
  return poll(&watch, 1, 0) == 1;
}

double Milliseconds(Clock::duration Span) { return std::chrono::duration<double, std::milli>(Span).count(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s PID RATE_PER_SECOND LIMIT_MS\n", argv[0]);
    return 2;
  }
  const pid_t target = static_cast<pid_t>(std::atol(argv[1]));
  const double rate = std::atof(argv[2]);
  const auto limit = std::chrono::milliseconds(std::atol(argv[3]));
  const int process = static_cast<int>(syscall(SYS_pidfd_open, target, 0));
  if (process < 0 || rate <= 0) {
    std::fprintf(stderr, "%s: cannot watch process %d: %s\n", argv[0], target, std::strerror(errno));
    return 2;
  }
  constexpr int Signals[] = {SIGTERM, SIGINT, SIGHUP};
  // Sent in bursts of a hundred, each burst due at its place on the rate's time line, so that the
  // rate holds on average however the scheduler cuts the sending up.
  constexpr long Burst = 100;
  const Clock::time_point first = Clock::now();
  long sent = 0;
  bool ended = false;
  Clock::time_point end{};
  while (Clock::now() - first < limit) {
    if (Ended(process)) {
      ended = true;
      end = Clock::now();
      break;
    }
    const auto due = first + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(static_cast<double>(sent) / rate));
    if (Clock::now() < due) continue;
    for (long i = 0; i < Burst; ++i, ++sent)
      if (syscall(SYS_pidfd_send_signal, process, Signals[sent % 3], nullptr, 0) != 0) break;
  }
  const double span = Milliseconds((ended ? end : Clock::now()) - first);
  if (ended)
    std::printf("sent %ld signals; ended %.0f ms after the first\n", sent, span);
  else
    std::printf("sent %ld signals in %.0f ms; still running\n", sent, span);
  return ended ? 0 : 1;
}
