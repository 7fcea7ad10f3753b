// The system log benchmark's sender: sends run-log datagrams to 127.0.0.1:19800 as quelt sends a
// request's lines under the load benchmark, ten at a time, at a given rate.
//
//   bench_log_flood COUNT RATE      RATE datagrams a second, 0 for as fast as it can
//
// Prints "sent N seconds S" at the end.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_log_flood COUNT RATE\n");
    return 2;
  }
  const long count = std::atol(argv[1]);
  const double rate = std::atof(argv[2]);

  const int sender = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in target {};
  target.sin_family = AF_INET;
  target.sin_port = htons(19800);
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(sender, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
    std::perror("bench_log_flood: connect 127.0.0.1:19800");
    return 1;
  }

  // The ten lines quelt logs for one request of wrk.
  const std::string stamp = "[2026-12-18 14:26:19] ";
  std::vector<std::string> lines;
  for (const char* text : {"GET / HTTP/1.1", "cmd=GET", "filename=/ HTTP/1.1", "Host: 127.0.0.1:10080", "cmd=HOST:",
                           "filename=127.0.0.1:10080", "Connection: close", "cmd=CONNECTION:", "filename=close", ""})
    lines.push_back(stamp + text + "\r\n");
  std::vector<iovec> pieces(lines.size());
  std::vector<mmsghdr> burst(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    pieces[i] = {lines[i].data(), lines[i].size()};
    std::memset(&burst[i], 0, sizeof burst[i]);
    burst[i].msg_hdr.msg_iov = &pieces[i];
    burst[i].msg_hdr.msg_iovlen = 1;
  }

  const auto start = std::chrono::steady_clock::now();
  long sent = 0;
  while (sent < count) {
    const int n = sendmmsg(sender, burst.data(), static_cast<unsigned>(burst.size()), 0);
    if (n > 0) sent += n;
    if (rate > 0) std::this_thread::sleep_until(start + std::chrono::duration<double>(static_cast<double>(sent) / rate));
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("sent %ld seconds %.3f\n", sent, seconds);
}
