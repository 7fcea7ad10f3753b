#include "custom_win_socket.h"

#include <cstring>
#include <string>

#include <netinet/tcp.h>

#include <gtest/gtest.h>

#include "loopback.h"
#include "socket_fixture.h"

// The cases of the connection component that rest on a Linux socket option: TCP_CORK, which
// Winsock does not have (its SetCork does nothing).

namespace {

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

}  // namespace
