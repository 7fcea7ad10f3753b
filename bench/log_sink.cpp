// The benchmark's log listener: receives the run-log datagrams on 127.0.0.1:19800 and counts them, so
// that every server under test sends to a port that is read, as in the field.
//
//   bench_log_sink
//
// Prints "listening" once bound; on SIGTERM or SIGINT prints "datagrams N bytes M" and ends.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <vector>

namespace {

volatile std::sig_atomic_t stopping = 0;

void Stop(int) { stopping = 1; }

}  // namespace

int main() {
  struct sigaction action {};
  action.sa_handler = Stop;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);

  const int sink = socket(AF_INET, SOCK_DGRAM, 0);
  const int buffer = 8 << 20;
  setsockopt(sink, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  sockaddr_in address {};
  address.sin_family = AF_INET;
  address.sin_port = htons(19800);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(sink, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::perror("bench_log_sink: bind 127.0.0.1:19800");
    return 1;
  }
  std::printf("listening\n");
  std::fflush(stdout);

  constexpr unsigned Batch = 64;
  std::vector<char> storage(Batch * 65536);
  std::vector<iovec> pieces(Batch);
  std::vector<mmsghdr> messages(Batch);
  for (unsigned i = 0; i < Batch; ++i) {
    pieces[i] = {storage.data() + i * 65536, 65536};
    messages[i].msg_hdr.msg_iov = &pieces[i];
    messages[i].msg_hdr.msg_iovlen = 1;
  }
  unsigned long long datagrams = 0, bytes = 0;
  while (!stopping) {
    pollfd watch {sink, POLLIN, 0};
    // The time limit only lets a signal that arrives between the test and the wait end the loop.
    if (poll(&watch, 1, 200) <= 0) continue;
    const int n = recvmmsg(sink, messages.data(), Batch, MSG_DONTWAIT, nullptr);
    for (int i = 0; i < n; ++i) bytes += messages[i].msg_len;
    if (n > 0) datagrams += static_cast<unsigned>(n);
  }
  std::printf("datagrams %llu bytes %llu\n", datagrams, bytes);
}
