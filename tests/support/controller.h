#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

// A controller: connects to Address (IPv4 or IPv6, as text) at Port, sends Request (in one piece),
// and reads until the peer closes or the time is up. Returns what arrived: nothing when the
// connection was refused or not made within the time.
std::string Converse(const std::string& Address, unsigned short Port, const std::string& Request,
                     std::chrono::milliseconds TimeOut);

// The same to 127.0.0.1.
std::string Converse(unsigned short Port, const std::string& Request, std::chrono::milliseconds TimeOut);

// A connection to 127.0.0.1 at Port, blocking and close-on-exec, or -1.
int ConnectToLoopback(unsigned short Port);

// Sends Count copies of Line on a new connection to 127.0.0.1 at Port, in one go, without the empty
// line that would end the reading; returns the connection (-1 when none was made).
int SendMany(unsigned short Port, const std::string& Line, int Count);

// Peers that hold connections to 127.0.0.1 at Port without carrying anything out, as an attacker
// would: each connects, sends Line (nothing when it is empty) after a pause of Shortest to Longest,
// again and again, and connects anew as soon as its connection is answered or closed. Each peer
// is a thread of its own; the destructor stops and joins them. Answers counts the connections that
// got at least a byte back.
class TSlowPeers {
public:
  TSlowPeers(unsigned short Port, int Count, std::string Line, std::chrono::milliseconds Shortest,
             std::chrono::milliseconds Longest);
  ~TSlowPeers();
  TSlowPeers(const TSlowPeers&) = delete;
  TSlowPeers& operator=(const TSlowPeers&) = delete;

  int Answers() const { return FAnswers.load(); }

private:
  void Run(unsigned short Port, unsigned Seed);

  const std::string FLine;
  const std::chrono::milliseconds FShortest, FLongest;
  std::atomic<bool> FStop{false};
  std::atomic<int> FAnswers{0};
  std::vector<std::thread> FPeers;
};
