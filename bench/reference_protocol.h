#pragma once

// What the benchmark's C++ references do for one connection, shared by both: the same work as
// quelt's command server. Lines are read until the empty line, three 60-byte run-log datagrams go to
// 127.0.0.1:19800 per line, and the fixed reply leaves in eight sends. How connections reach this
// code is each reference's own.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "reply_text.h"

namespace ReferenceProtocol {

constexpr std::size_t DatagramSize = 60;
constexpr std::size_t MaxLine = 64 * 1024;

// The log socket, shared by every thread: each log call is one datagram send on it.
inline int LogSocket() {
  static const int handle = socket(AF_INET, SOCK_DGRAM, 0);
  return handle;
}

inline void Log(const std::string& Text) {
  sockaddr_in target {};
  target.sin_family = AF_INET;
  target.sin_port = htons(19800);
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  char datagram[DatagramSize];
  std::memset(datagram, ' ', sizeof datagram);
  const std::string line = "[" + BenchReply::NowText() + "] " + Text;
  std::memcpy(datagram, line.data(), std::min(line.size(), DatagramSize - 2));
  datagram[DatagramSize - 2] = '\r';
  datagram[DatagramSize - 1] = '\n';
  sendto(LogSocket(), datagram, sizeof datagram, 0, reinterpret_cast<const sockaddr*>(&target), sizeof target);
}

// Reads lines ended by LF (a CR before it is dropped) until the empty line, the end of the connection
// or a pause of five seconds; a line longer than MaxLine is taken in pieces of that size. Then the
// reply, and the connection is shut down and closed.
inline void Serve(int Connection) {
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

// The listening socket on 127.0.0.1:PORT, from the command line "PROGRAM PORT [BACKLOG]"; exits with
// a message when the arguments are missing or the port cannot be had.
inline int Listen(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PORT [BACKLOG]\n", argv[0]);
    std::exit(2);
  }
  const int backlog = argc > 2 ? std::atoi(argv[2]) : 5;
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[1])));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, backlog) != 0) {
    std::perror("bind or listen");
    std::exit(1);
  }
  LogSocket();
  return listener;
}

// Said once the listening socket accepts, for the driver that waits for it.
inline void SayListening(const char* Port) {
  std::printf("listening %s\n", Port);
  std::fflush(stdout);
}

}  // namespace ReferenceProtocol
