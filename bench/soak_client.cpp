// The soak run's client: many connections to the command port on 127.0.0.1, a tenth of them malformed,
// a fixed number at a time. Every well-formed connection must get the whole reply; what the malformed
// ones got is counted by kind.
//
//   bench_soak_client PORT CONNECTIONS CONCURRENCY [MAX_SECONDS]
//
// Each connection follows a script chosen by its number: steps of bytes to send, each after a pause,
// then either a half-close and a read of the reply up to the end, or an abrupt leave. Every wait has a
// deadline, and the whole run stops after MAX_SECONDS (default 600) even if connections are left.
// Prints one line per kind and a last line "failed N" (well-formed connections without their whole
// reply); exits 1 when N is not 0.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "reply_text.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct TStep {
  std::chrono::milliseconds Pause;
  std::string Bytes;
};

// How a connection ends: half-close and read the reply, read the reply without a half-close (the server
// then answers only when its own wait runs out), or leave without reading, plainly or with a reset.
enum class TEnd { ReadReply, AwaitReply, Leave, LeaveWithReset };

struct TScript {
  const char* Kind;
  bool WellFormed;
  std::vector<TStep> Steps;
  TEnd End;
};

// The connection kinds. Well-formed ones carry whole lines ended by the empty line; the malformed ones
// are those a controller on a real network may send.
TScript MakeScript(unsigned long Number, std::mt19937& Random) {
  if (Number % 10 != 9) {
    switch ((Number / 10) % 20) {
      case 0: return {"open-started", true, {{0ms, "OPEN talk.ppt\r\n\r\n"}}, TEnd::ReadReply};
      case 1: return {"open-unknown", true, {{0ms, "OPEN clip.xyz\r\n\r\n"}}, TEnd::ReadReply};
      case 2: return {"close", true, {{0ms, "CLOSE x\r\n\r\n"}}, TEnd::ReadReply};
      case 3: return {"two-lines", true, {{0ms, "NOTE one\r\nNOTE two\r\n\r\n"}}, TEnd::ReadReply};
      default:
        return {"http-get", true, {{0ms, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"}},
                TEnd::ReadReply};
    }
  }
  std::string bytes;
  switch ((Number / 10) % 10) {
    case 0:
      for (int i = 0; i < 300; ++i) bytes += static_cast<char>(Random() & 0xFF);
      return {"garbage", false, {{0ms, bytes}}, TEnd::ReadReply};
    case 1: {
      static const char withNul[] = "OPEN a\0b.ppt\r\n\0 \0\r\n\r\n";
      return {"nul", false, {{0ms, std::string(withNul, sizeof withNul - 1)}}, TEnd::ReadReply};
    }
    case 2:
      for (int i = 0; i < 200; ++i) bytes += static_cast<char>(Random() % 32);
      return {"control", false, {{0ms, bytes + "\r\n\r\n"}}, TEnd::ReadReply};
    case 3:
      return {"long-line", false, {{0ms, "OPEN " + std::string(1 << 20, 'A') + ".ppt\r\n\r\n"}}, TEnd::ReadReply};
    case 4:
      return {"pieces", false, {{0ms, "OP"}, {2ms, "EN talk"}, {2ms, ".ppt\r\n"}, {30ms, "\r\n"}}, TEnd::ReadReply};
    case 5: return {"leave-at-once", false, {}, TEnd::Leave};
    case 6: return {"reset-at-once", false, {{0ms, "OPEN talk"}}, TEnd::LeaveWithReset};
    case 7:
      // Silent until the server's own wait of five seconds runs out: rare, since each holds a worker.
      if ((Number / 100) % 25 == 0) return {"silent-held", false, {}, TEnd::AwaitReply};
      return {"silent-half-closed", false, {{50ms, ""}}, TEnd::ReadReply};
    case 8: return {"lone-lf", false, {{0ms, "OPEN talk.ppt\nCLOSE x\n"}, {30ms, ""}}, TEnd::ReadReply};
    default: return {"split-delimiter", false, {{0ms, "CLOSE x\r"}, {30ms, "\n\r\n"}}, TEnd::ReadReply};
  }
}

struct TOutcome {
  unsigned long Count = 0, Whole = 0, Broken = 0;
};

bool WaitFor(int Socket, short Events, Clock::time_point Deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd watch {Socket, Events, 0};
    const int ready = poll(&watch, 1, static_cast<int>(left));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

bool SendAll(int Socket, const std::string& Bytes, Clock::time_point Deadline) {
  std::size_t sent = 0;
  while (sent < Bytes.size()) {
    const ssize_t n = send(Socket, Bytes.data() + sent, Bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      if (!WaitFor(Socket, POLLOUT, Deadline)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// Runs one script; the result is whether the whole reply came back.
bool Run(const TScript& Script, const sockaddr_in& Address) {
  // The server waits five seconds for a silent peer; the deadline leaves room for a busy pool.
  const auto deadline = Clock::now() + 20s;
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  bool whole = false;
  if (connect(s, reinterpret_cast<const sockaddr*>(&Address), sizeof Address) == 0 ||
      (errno == EINPROGRESS && WaitFor(s, POLLOUT, deadline))) {
    bool sent = true;
    for (const TStep& step : Script.Steps) {
      std::this_thread::sleep_for(step.Pause);
      if (!(sent = SendAll(s, step.Bytes, deadline))) break;
    }
    if (Script.End == TEnd::LeaveWithReset) {
      const linger reset {1, 0};
      setsockopt(s, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    } else if (Script.End != TEnd::Leave && sent) {
      if (Script.End == TEnd::ReadReply) shutdown(s, SHUT_WR);
      std::string reply;
      char chunk[1024];
      for (;;) {
        const ssize_t n = recv(s, chunk, sizeof chunk, 0);
        if (n > 0) {
          reply.append(chunk, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EAGAIN && WaitFor(s, POLLIN, deadline)) {
          continue;
        } else {
          break;
        }
      }
      whole = BenchReply::IsWhole(reply);
    }
  }
  close(s);
  return whole;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s PORT CONNECTIONS CONCURRENCY [MAX_SECONDS]\n", argv[0]);
    return 2;
  }
  sockaddr_in address {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[1])));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const unsigned long connections = std::strtoul(argv[2], nullptr, 10);
  const int concurrency = std::atoi(argv[3]);
  const auto stopAt = Clock::now() + std::chrono::seconds(argc > 4 ? std::atoi(argv[4]) : 600);

  std::atomic<unsigned long> next {0};
  std::mutex tally;
  std::vector<std::pair<std::string, TOutcome>> outcomes;
  unsigned long failed = 0;
  std::vector<std::thread> clients;
  for (int i = 0; i < concurrency; ++i) {
    clients.emplace_back([&, i] {
      std::mt19937 random(static_cast<unsigned>(i) * 7919u + 1u);
      for (unsigned long number; (number = next++) < connections && Clock::now() < stopAt;) {
        const TScript script = MakeScript(number, random);
        const bool whole = Run(script, address);
        const std::lock_guard<std::mutex> hold(tally);
        auto kind = outcomes.begin();
        while (kind != outcomes.end() && kind->first != script.Kind) ++kind;
        if (kind == outcomes.end()) kind = outcomes.insert(kind, {script.Kind, {}});
        ++kind->second.Count;
        ++(whole ? kind->second.Whole : kind->second.Broken);
        if (script.WellFormed && !whole) ++failed;
      }
    });
  }
  for (std::thread& client : clients) client.join();

  unsigned long done = 0;
  for (const auto& [kind, outcome] : outcomes) {
    std::printf("kind %-20s %7lu connections %7lu whole replies\n", kind.c_str(), outcome.Count, outcome.Whole);
    done += outcome.Count;
  }
  std::printf("done %lu of %lu\nfailed %lu\n", done, connections, failed);
  return failed == 0 && done == connections ? 0 : 1;
}
