#include "custom_socket.h"

#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "loopback.h"
#include "socket_checks.h"
#include "socket_fixture.h"
#include "str_to_int.h"

namespace {

// A name that cannot resolve and that the resolver rejects without asking the network: a DNS label
// holds at most 63 bytes.
const std::string UnresolvableName = std::string(64, 'x') + ".invalid";

TEST(CustomSocket, IsAnIpv4StreamSocketWithEmptyAddressTexts) {
  TProbeWinSocket socket(nullptr);
  EXPECT_EQ(socket.AddressFamily(), 2);
  EXPECT_EQ(socket.Protocol(), 0);
  EXPECT_EQ(socket.SocketType(), 0);
  EXPECT_EQ(socket.LocalHost(), "");
  EXPECT_EQ(socket.LocalPort(), "");
  EXPECT_EQ(socket.RemoteHost, "");
  EXPECT_EQ(socket.RemotePort, "");
}

TEST(CustomSocketResolveHost, GivesADottedQuadOrTheEmptyText) {
  struct TCase {
    const char* Name;
    std::string Host;
    std::string Expected;
  };
  const TCase cases[] = {
      {"empty text", "", "0.0.0.0"},
      {"an address stays as it is", "10.1.2.3", "10.1.2.3"},
      {"the short forms of an address stay as they are", "127.1", "127.1"},
      {"a name", "localhost", "127.0.0.1"},
      {"a name that does not resolve", UnresolvableName, ""},
      // Its value is INADDR_NONE, so the address test rejects it; the look-up then gives it back.
      {"255.255.255.255 goes to the name look-up", "255.255.255.255", "255.255.255.255"},
  };
  TCustomSocket socket(nullptr);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(socket.ResolveHost(c.Host), c.Expected);
  }
}

TEST(CustomSocketResolvePort, TriesTheServiceNameThenTheIntegerConversion) {
  struct TCase {
    const char* Name;
    std::string Port;
    const char* Protocol;
    std::int32_t Expected;
  };
  const TCase cases[] = {
      {"empty text", "", nullptr, 0},
      {"a number that is no service", "10080", nullptr, 10080},
      {"a service name", "http", nullptr, 80},
      {"a service name for a protocol", "http", "tcp", 80},
      {"a number beyond 16 bits stays whole", "70000", nullptr, 70000},
      {"leading spaces and a sign", "  -1", nullptr, -1},
      {"a plus sign", "+21", nullptr, 21},
  };
  TCustomSocket socket(nullptr);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(socket.ResolvePort(c.Port, c.Protocol), c.Expected);
  }
  for (const std::string bad : {"web", "80x", "80 ", "99999999999", "-"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(socket.ResolvePort(bad), EConvertError);
  }
}

TEST(CustomSocketMakeAddress, FillsFamilyAddressAndPortOnly) {
  struct TCase {
    const char* Name;
    std::string Host;
    std::string Port;
    const char* Address;
    std::uint16_t PortNumber;
  };
  const TCase cases[] = {
      {"all local addresses, no port", "", "", "0.0.0.0", 0},
      {"an address and a number", "127.0.0.1", "10080", "127.0.0.1", 10080},
      {"70000 becomes 4464", "", "70000", "0.0.0.0", 4464},
      {"a name and a service", "localhost", "http", "127.0.0.1", 80},
      {"an unresolved name gives what the empty text gives", UnresolvableName, "1", "255.255.255.255", 1},
      {"255.255.255.255 through the look-up", "255.255.255.255", "0", "255.255.255.255", 0},
  };
  TCustomSocket socket(nullptr);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    sockaddr_in address;
    std::memset(&address, 0xAB, sizeof address);
    socket.MakeAddress(c.Host, c.Port, address);
    EXPECT_EQ(address.sin_family, AF_INET);
    char text[INET_ADDRSTRLEN];
    EXPECT_STREQ(inet_ntop(AF_INET, &address.sin_addr, text, sizeof text), c.Address);
    EXPECT_EQ(ntohs(address.sin_port), c.PortNumber);
    for (unsigned char byte : address.sin_zero) EXPECT_EQ(byte, 0xAB);
  }
  sockaddr_in address{};
  EXPECT_THROW(socket.MakeAddress("", "port", address), EConvertError);
}

TEST(CustomSocketBind, NeedsAnOpenHandleAndReportsAFailedBind) {
  TCustomSocket socket(nullptr);
  TEventLog log;
  log.Watch(socket);
  socket.SetLocalHost("127.0.0.1");
  EXPECT_FALSE(socket.Bind());
  EXPECT_TRUE(log.Events().empty());

  socket.Open();
  ASSERT_TRUE(socket.Bind());
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  ASSERT_EQ(getsockname(socket.Handle(), reinterpret_cast<sockaddr*>(&bound), &length), 0);
  EXPECT_EQ(ntohl(bound.sin_addr.s_addr), INADDR_LOOPBACK);

  loopback::TListener holder;
  TCustomSocket second(nullptr);
  second.SetLocalHost("127.0.0.1");
  second.SetLocalPort(std::to_string(holder.Port()));
  TEventLog secondLog;
  second.Open();
  secondLog.Watch(second);
  EXPECT_FALSE(second.Bind());
  EXPECT_EQ(secondLog.Events(), TEvents{ErrorEvent(socket_checks::AddressInUse)});

  second.SetLocalPort("no port");
  second.Open();
  EXPECT_THROW(second.Bind(), EConvertError);
}

TEST(CustomSocketSetters, EachOfTheFourClosesAnOpenSocketForGoodWhenItsValueChanges) {
  struct TCase {
    const char* Name;
    std::function<void(TCustomSocket&)> Change;
    bool Closes;
  };
  const TCase cases[] = {
      {"same block mode", [](TCustomSocket& s) { s.SetBaseBlockMode(bmBlocking); }, false},
      {"other block mode", [](TCustomSocket& s) { s.SetBaseBlockMode(bmNonBlocking); }, true},
      {"same socket type", [](TCustomSocket& s) { s.SetSocketType(0); }, false},
      {"other socket type", [](TCustomSocket& s) { s.SetSocketType(1); }, true},
      {"same host", [](TCustomSocket& s) { s.SetLocalHost("localhost"); }, false},
      {"host in other letter case", [](TCustomSocket& s) { s.SetLocalHost("LOCALHOST"); }, true},
      {"same port", [](TCustomSocket& s) { s.SetLocalPort("80"); }, false},
      {"other port", [](TCustomSocket& s) { s.SetLocalPort("81"); }, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCustomSocket socket(nullptr);
    socket.SetLocalHost("localhost");
    socket.SetLocalPort("80");
    socket.Open();
    TEventLog log;
    log.Watch(socket);
    c.Change(socket);
    EXPECT_EQ(socket.Active(), !c.Closes);
    EXPECT_EQ(log.Events(), c.Closes ? TEvents{"destroy"} : TEvents{});
  }
  TCustomSocket loading(nullptr);
  loading.Open();
  loading.SetState(TComponentStateFlag::csLoading, true);
  loading.SetLocalPort("82");
  EXPECT_TRUE(loading.Active());
  EXPECT_EQ(loading.LocalPort(), "82");
}

}  // namespace
