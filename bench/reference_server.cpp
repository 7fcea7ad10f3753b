// The benchmark's own reference peer: the same work as quelt's command server with no hand-off. Ten
// threads each block in accept() on one listening socket, read lines until the empty line, send three
// 60-byte run-log datagrams per line to 127.0.0.1:19800 and answer with the fixed reply in eight sends.
//
//   bench_reference_server PORT [BACKLOG]
//
// Listens on 127.0.0.1 only and runs until it is killed. Prints "listening PORT" once it accepts.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "reply_text.h"

namespace {

constexpr int Workers = 10;
constexpr std::size_t DatagramSize = 60;
constexpr std::size_t MaxLine = 64 * 1024;

int listener = -1;
int logSocket = -1;
sockaddr_in logTarget {};

void Log(const std::string& Text) {
  char datagram[DatagramSize];
  std::memset(datagram, ' ', sizeof datagram);
  const std::string line = "[" + BenchReply::NowText() + "] " + Text;
  std::memcpy(datagram, line.data(), std::min(line.size(), DatagramSize - 2));
  datagram[DatagramSize - 2] = '\r';
  datagram[DatagramSize - 1] = '\n';
  sendto(logSocket, datagram, sizeof datagram, 0, reinterpret_cast<const sockaddr*>(&logTarget), sizeof logTarget);
}

// Reads lines ended by LF (a CR before it is dropped) until the empty line, the end of the connection
// or a pause of five seconds; a line longer than MaxLine is taken in pieces of that size.
void Serve(int Connection) {
  const timeval wait {5, 0};
  setsockopt(Connection, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  std::string pending;
  char chunk[4096];
  bool ended = false;
  while (!ended) {
    const std::size_t end = pending.find('\n');
    if (end == std::string::npos && pending.size() < MaxLine) {
      const ssize_t n = recv(Connection, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      pending.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    const std::size_t taken = end == std::string::npos ? MaxLine : end + 1;
    std::string line = pending.substr(0, end == std::string::npos ? MaxLine : end);
    pending.erase(0, taken);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    Log(line);
    Log("cmd=" + line.substr(0, line.find(' ')));
    Log("filename=" + (line.find(' ') == std::string::npos ? std::string() : line.substr(line.find(' ') + 1)));
    ended = line.empty();
  }
  for (const std::string& line : BenchReply::Lines()) {
    const std::string bytes = line + "\r\n";
    send(Connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  shutdown(Connection, SHUT_RDWR);
  close(Connection);
}

void AcceptLoop() {
  for (;;) {
    const int connection = accept(listener, nullptr, nullptr);
    if (connection >= 0) Serve(connection);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PORT [BACKLOG]\n", argv[0]);
    return 2;
  }
  const int backlog = argc > 2 ? std::atoi(argv[2]) : 5;
  listener = socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[1])));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, backlog) != 0) {
    std::perror("bench_reference_server: bind or listen");
    return 1;
  }
  logSocket = socket(AF_INET, SOCK_DGRAM, 0);
  logTarget.sin_family = AF_INET;
  logTarget.sin_port = htons(19800);
  logTarget.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

  std::vector<std::thread> workers;
  for (int i = 0; i < Workers; ++i) workers.emplace_back(AcceptLoop);
  std::printf("listening %s\n", argv[1]);
  std::fflush(stdout);
  for (std::thread& worker : workers) worker.join();
}
