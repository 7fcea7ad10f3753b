#include "qt_notifier_loop.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QTimer>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "application.h"
#include "loopback.h"
#include "notifier_loop.h"

namespace {

// A bound UDP socket on 127.0.0.1 and a second one that sends to it.
struct TDatagramPair {
  TDatagramPair() {
    sockaddr_in address = loopback::Address(0);
    socklen_t length = sizeof address;
    EXPECT_EQ(bind(Receiver, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(getsockname(Receiver, reinterpret_cast<sockaddr*>(&address), &length), 0);
    EXPECT_EQ(connect(Peer, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  }
  ~TDatagramPair() {
    close(Receiver);
    close(Peer);
  }
  TDatagramPair(const TDatagramPair&) = delete;
  TDatagramPair& operator=(const TDatagramPair&) = delete;

  void Send(const std::string& Text) const { ASSERT_EQ(send(Peer, Text.data(), Text.size(), 0), ssize_t(Text.size())); }
  // One datagram, or "" when none waits.
  std::string ReceiveOne() const {
    char buffer[256];
    const ssize_t received = recv(Receiver, buffer, sizeof buffer, 0);
    return received > 0 ? std::string(buffer, static_cast<std::size_t>(received)) : std::string();
  }

  int Receiver = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  int Peer = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
};

// Runs the toolkit's loop until the handler has read Count datagrams, or five seconds have passed.
void RunUntil(const std::vector<std::string>& Read, std::size_t Count) {
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, [] { QCoreApplication::quit(); });
  deadline.start(5000);
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, [&] {
    if (Read.size() >= Count) QCoreApplication::quit();
  });
  check.start(1);
  QCoreApplication::exec();
}

TEST(QtNotifierLoop, AWatchMadeBeforeTheToolkitStartsIsServedOnceItRuns) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  TDatagramPair sockets;
  std::vector<std::string> read;
  // Made the way the run log's start step makes its notifier: before the application starts.
  TLoopNotifier notifier([&] { read.push_back(sockets.ReceiveOne()); });
  notifier.WatchReadable(sockets.Receiver);
  sockets.Send("waited for the loop");
  sockets.Send("still waiting after the first read");
  {
    TApplication application;
    application.Initialize();
    RunUntil(read, 2);
    EXPECT_EQ(read, (std::vector<std::string>{"waited for the loop", "still waiting after the first read"}));
  }
  // The loop left with the application; the notifier waits for the thread's next loop.
  sockets.Send("after the toolkit");
  TNotifierLoop loop;
  EXPECT_EQ(loop.Serve(5000), 1);
  EXPECT_EQ(read.back(), "after the toolkit");
}

}  // namespace
