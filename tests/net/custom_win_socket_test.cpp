#include "custom_win_socket.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "loopback.h"
#include "socket_checks.h"
#include "socket_fixture.h"
#include "wait_until.h"
#include "str_to_int.h"

namespace {

using namespace std::chrono_literals;
namespace checks = socket_checks;

TEST(CustomWinSocketOpen, EventsFollowTheOutcomeOfSocketAndConnect) {
  loopback::TListener listener;
  const int refusingPort = loopback::FreePort();
  struct TCase {
    const char* Name;
    std::uint8_t SocketType;
    int Port;
    TEvents Expected;
    bool Active;
    bool Connected;
  };
  const TCase cases[] = {
      {"connect succeeds", 0, listener.Port(), {"create", "connect"}, true, true},
      {"connect fails", 0, refusingPort, {"create", ErrorEvent(checks::ConnectionRefused)}, true, false},
      {"socket fails", 3, listener.Port(), {ErrorEvent(checks::TypeNotSupported)}, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCustomWinSocket socket(nullptr);
    socket.SetSocketType(c.SocketType);
    socket.RemoteHost = "localhost";
    socket.RemotePort = std::to_string(c.Port);
    TEventLog log;
    log.Watch(socket);
    socket.Open();
    EXPECT_EQ(log.Events(), c.Expected);
    EXPECT_EQ(socket.Active(), c.Active);
    EXPECT_EQ(socket.Connected(), c.Connected);
  }
}

TEST(CustomWinSocketOpen, ARemotePortThatIsNoNumberRaisesAfterTheHandleWasMade) {
  TCustomWinSocket socket(nullptr);
  socket.RemoteHost = "127.0.0.1";
  socket.RemotePort = "no-such-service-here";
  EXPECT_THROW(socket.Open(), EConvertError);
  EXPECT_TRUE(socket.Active());
  EXPECT_FALSE(socket.Connected());
}

TEST(CustomWinSocketClose, ShutsDownThenDisconnectsThenClosesThenDestroys) {
  TConnection connection;
  ASSERT_TRUE(connection.Ok());
  TCustomWinSocket& socket = *connection.Socket;
  const TSocketHandle handle = socket.Handle();
  TEventLog log;
  socket.OnDisconnect = [&](TObject*) {
    // Shut down already (the peer sees the end), not closed yet.
    log.Add(std::string("disconnect") + (loopback::PeerEnded(connection.Peer.Get()) ? " shut" : "") +
            (checks::Open(handle) ? " open" : ""));
  };
  socket.OnDestroyHandle = [&](TObject*) { log.Add(std::string("destroy") + (checks::Open(handle) ? " open" : " closed")); };
  socket.Close();
  EXPECT_EQ(log.Events(), (TEvents{"disconnect shut open", "destroy closed"}));
  EXPECT_FALSE(socket.Connected());
  EXPECT_FALSE(socket.Active());
}

TEST(CustomWinSocketClose, EventsForEachState) {
  struct TCase {
    const char* Name;
    bool Connect;  // false: the connect is refused, the socket stays active
    TEvents Expected;
  };
  loopback::TListener listener;
  const TCase cases[] = {
      {"active and connected", true, {"disconnect", "destroy"}},
      {"active, not connected", false, {"destroy"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCustomWinSocket socket(nullptr);
    socket.RemoteHost = "127.0.0.1";
    socket.RemotePort = std::to_string(c.Connect ? listener.Port() : loopback::FreePort());
    socket.Open();
    ASSERT_TRUE(socket.Active());
    TEventLog log;
    log.Watch(socket);
    socket.Close();
    socket.Close();  // inactive: nothing more
    EXPECT_EQ(log.Events(), c.Expected);
  }
}

TEST(CustomWinSocketClose, FreeingAConnectedSocketShutsItDownAndClosesIt) {
  TConnection connection;
  ASSERT_TRUE(connection.Ok());
  TEventLog log;
  log.Watch(*connection.Socket);
  const TSocketHandle handle = connection.Socket->Handle();
  connection.Socket.reset();
  EXPECT_EQ(log.Events(), (TEvents{"disconnect", "destroy"}));
  EXPECT_FALSE(checks::Open(handle));
  EXPECT_TRUE(loopback::PeerEnded(connection.Peer.Get()));
}

TEST(CustomWinSocketReceiveTimeOut, EndsALineWhoseRestDoesNotCome) {
  TConnection connection;
  ASSERT_TRUE(connection.Ok());
  TCustomWinSocket& socket = *connection.Socket;
  socket.SetReceiveTimeOut(15);
  ASSERT_TRUE(connection.PeerSends("OPEN talk"));
  std::atomic<bool> done{false};
  std::string line;
  std::thread reader([&] {
    line = socket.ReceiveLine("\r\n");
    done = true;
  });
  const bool ended = WaitUntil([&] { return done.load(); }, 3s);
  if (!ended) checks::ShutdownBoth(socket.Handle());  // frees the reader of a test that failed
  reader.join();
  EXPECT_TRUE(ended) << "the receive waited beyond its time-out";
  EXPECT_EQ(line, "OPEN talk");
}

// The reply leaves, then what the peer still sends is read and dropped until the peer closes.
TEST(CustomWinSocketShutdownSendAndDrain, ThePeerReadsAllThenTheEndAndNothingIsReset) {
  struct TCase {
    const char* Name;
    std::size_t PeerSends;  // bytes the peer sends after the component's reply left
    bool PeerCloses;        // once it has read the end
    std::chrono::milliseconds TimeOut;
    bool TimesOut;  // the drain ends by its time-out, not by the peer's close
  };
  const TCase cases[] = {
      {"a peer that closes at once", 0, true, 10s, false},
      {"a peer still sending, then closing", 1 << 20, true, 10s, false},
      {"a peer that never closes", 4096, false, 300ms, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TConnection connection;
    ASSERT_TRUE(connection.Ok());
    TCustomWinSocket& socket = *connection.Socket;
    const TSocketHandle peer = connection.Peer.Get();
    ASSERT_EQ(socket.SendLine("OK", "\r\n"), 4);
    std::string received;
    int readError = 0;
    std::thread peerThread([&] {
      const std::string flood(c.PeerSends, 'x');
      loopback::SendAll(peer, flood);
      char buffer[256];
      for (int got; (got = static_cast<int>(recv(peer, buffer, sizeof buffer, 0))) != 0;) {
        if (got < 0) {
          readError = checks::LastError();
          break;
        }
        received.append(buffer, static_cast<std::size_t>(got));
      }
      if (c.PeerCloses) checks::ShutdownSend(peer);
    });
    const auto started = std::chrono::steady_clock::now();
    socket.ShutdownSendAndDrain(static_cast<std::int32_t>(c.TimeOut.count()));
    const auto took = std::chrono::steady_clock::now() - started;
    if (!c.PeerCloses) checks::ShutdownSend(peer);  // lets the peer's thread end
    socket.Close();
    peerThread.join();
    EXPECT_EQ(received, "OK\r\n");
    EXPECT_EQ(readError, 0) << "the peer's read was reset";
    if (c.TimesOut) EXPECT_GE(took, c.TimeOut);
    else EXPECT_LT(took, c.TimeOut / 2) << "the drain must end with the peer's close";
  }
}

}  // namespace
