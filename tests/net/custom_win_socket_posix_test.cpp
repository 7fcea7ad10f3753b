#include "custom_win_socket.h"

#include <cstring>
#include <string>

#include <netinet/tcp.h>

#include <gtest/gtest.h>

#include "loopback.h"
#include "socket_checks.h"
#include "socket_fixture.h"

// The cases of the connection component that rest on the POSIX stack: TCP_CORK, which Winsock
// does not have (its SetCork does nothing), and a second connect on the handle whose first one was
// refused, which Winsock fails (WSAECONNABORTED: it leaves a socket whose connect failed unusable).

namespace {

namespace checks = socket_checks;

TEST(CustomWinSocketCork, HoldsPartialSegmentsAndLosesNoByte) {
  TConnection connection;
  ASSERT_TRUE(connection.Ok());
  TCustomWinSocket& socket = *connection.Socket;
  auto corked = [&] {
    int value = -1;
    socklen_t length = sizeof value;
    getsockopt(socket.Handle(), IPPROTO_TCP, TCP_CORK, &value, &length);
    return value;
  };
  socket.SetCork(true);
  EXPECT_EQ(corked(), 1);
  std::string expected;
  for (const char* line : {"HTTP/1.1 200 OK", "Server: quelt", "", "OK"}) {
    EXPECT_EQ(socket.SendLine(line, "\r\n"), static_cast<std::int32_t>(std::strlen(line) + 2));
    expected += std::string(line) + "\r\n";
  }
  socket.SetCork(false);
  EXPECT_EQ(corked(), 0);
  socket.SetCork(true);
  EXPECT_EQ(socket.SendLine("held", "\r\n"), 6);
  socket.Close();  // sends what is held
  EXPECT_EQ(loopback::ReceiveAll(connection.Peer.Get()), expected + "held\r\n");
}

TEST(CustomWinSocketOpen, OnAnActiveUnconnectedSocketConnectIsTriedAgainOnTheSameHandle) {
  loopback::TListener later(false);  // bound, so connects are refused until it listens
  TCustomWinSocket socket(nullptr);
  socket.RemoteHost = "127.0.0.1";
  socket.RemotePort = std::to_string(later.Port());
  TEventLog log;
  log.Watch(socket);
  socket.Open();
  ASSERT_TRUE(socket.Active());
  ASSERT_FALSE(socket.Connected());
  const TSocketHandle handle = socket.Handle();
  later.Listen();
  socket.Open();
  EXPECT_TRUE(socket.Connected());
  EXPECT_EQ(socket.Handle(), handle);
  EXPECT_EQ(log.Events(), (TEvents{"create", ErrorEvent(checks::ConnectionRefused), "connect"}));
  EXPECT_TRUE(later.Accept().Valid());
  // Connected: Open does nothing more.
  socket.Open();
  EXPECT_EQ(log.Events().size(), 3u);
}

}  // namespace
