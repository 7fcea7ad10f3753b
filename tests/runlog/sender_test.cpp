#include "sender.h"

#include <atomic>
#include <iostream>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "loopback.h"
#include "notifier_loop.h"
#include "socket_checks.h"
#include "udp_listener.h"

namespace {

using TDatagrams = std::vector<TUdpListener::TDatagram>;
namespace checks = socket_checks;

// Winsock is started by the endpoint's callers; each test does it as the run log's unit does.
class WinsockTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(StartSockets());
  }
  void TearDown() override { EXPECT_TRUE(StopSockets()); }
};

// An open endpoint aimed at a listener.
std::unique_ptr<TSender> OpenSender(std::uint16_t TargetPort) {
  auto sender = std::make_unique<TSender>(0);
  sender->TargetHost = "127.0.0.1";
  sender->TargetPort = std::to_string(TargetPort);
  sender->Open(0);
  return sender;
}

// A local port that was free a moment ago.
std::uint16_t FreePort() {
  TUdpListener probe;
  return probe.Port();
}

std::vector<std::string> Payloads(const TDatagrams& Datagrams) {
  std::vector<std::string> payloads;
  for (const auto& datagram : Datagrams) payloads.push_back(datagram.Data);
  return payloads;
}

using Sender = WinsockTest;

TEST_F(Sender, OpenBindsAllAddressesOnAPortTheSystemPicks) {
  TSender sender(0);
  EXPECT_EQ(sender.Handle, NoSocket);
  EXPECT_FALSE(sender.Opened);
  EXPECT_FALSE(sender.OnReceive);

  sender.Open(0);
  ASSERT_TRUE(sender.Opened);
  EXPECT_EQ(sender.LastError, 0);
  sockaddr_in local{};
  socklen_t length = sizeof local;
  ASSERT_EQ(getsockname(sender.Handle, reinterpret_cast<sockaddr*>(&local), &length), 0);
  EXPECT_EQ(local.sin_addr.s_addr, htonl(INADDR_ANY));
  EXPECT_NE(local.sin_port, 0);
  int type = 0;
  length = sizeof type;
  ASSERT_EQ(getsockopt(sender.Handle, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &length), 0);
  EXPECT_EQ(type, SOCK_DGRAM);
  // Started programs must not inherit the socket; receiving must never block the owning thread.
  EXPECT_FALSE(checks::Inheritable(sender.Handle));
  EXPECT_TRUE(checks::NonBlocking(sender.Handle));

  const TSocketHandle handle = sender.Handle;
  sender.Close();
  EXPECT_EQ(sender.Handle, NoSocket);
  EXPECT_FALSE(sender.Opened);
  EXPECT_FALSE(checks::Open(handle)) << "the socket must be closed";
}

TEST_F(Sender, OpenTakesItsPortOrElseTheDefaultPort) {
  const std::uint16_t portA = FreePort();
  const std::uint16_t portB = FreePort();
  const struct {
    const char* Name;
    std::uint16_t DefaultPort;
    std::uint16_t Port;
    std::uint16_t Expected;
  } cases[] = {
      {"zero takes the default port", portA, 0, portA},
      {"a port wins over the default", portA, portB, portB},
      {"a port without default", 0, portB, portB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TSender sender(c.DefaultPort);
    sender.Open(c.Port);
    ASSERT_TRUE(sender.Opened);
    EXPECT_EQ(LocalPort(sender.Handle), c.Expected);
  }
}

TEST_F(Sender, FailedOpenLeavesTheEndpointClosedAndDropsItsSends) {
  TUdpListener listener;
  const std::uint16_t earlier = FreePort();
  const loopback::TFd holder(socket(AF_INET, SOCK_DGRAM, 0));
  sockaddr_in taken{};
  taken.sin_family = AF_INET;
  taken.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(bind(holder.Get(), reinterpret_cast<const sockaddr*>(&taken), sizeof taken), 0);
  const std::uint16_t takenPort = LocalPort(holder.Get());

  auto sender = OpenSender(listener.Port());
  sender->Open(earlier);
  ASSERT_TRUE(sender->Opened);
  sender->Open(takenPort);
  EXPECT_EQ(sender->LastError, -1);
  EXPECT_EQ(sender->Handle, NoSocket);
  EXPECT_FALSE(sender->Opened);
  sender->SendText("dropped");
  EXPECT_EQ(sender->StatusText(), "");
  EXPECT_TRUE(listener.ReceiveUntilProbe().empty());
  // The failed Open closed the earlier socket first: its port is free again.
  TSender next(earlier);
  next.Open(0);
  EXPECT_TRUE(next.Opened);
}

TEST_F(Sender, OpenForATargetHostThatIsNoAddressLeavesTheEndpointClosed) {
  TSender sender(0);
  sender.TargetHost = "quelt.invalid";
  sender.TargetPort = "19800";
  sender.OpenForTarget(0);
  EXPECT_FALSE(sender.Opened);
  EXPECT_EQ(sender.LastError, -1);
  EXPECT_EQ(sender.Handle, NoSocket);
}

TEST_F(Sender, SendsEachTextAsOneDatagramOfExactlyItsBytes) {
  TUdpListener listener;
  auto sender = OpenSender(listener.Port());
  const struct {
    const char* Name;
    std::string Text;
  } cases[] = {
      {"the start marker", "<!>\r\n"},
      {"an empty text is an empty datagram", ""},
      {"several lines stay one datagram", "first\r\nsecond\r\nthird\r\n"},
      {"bytes as they are", std::string("nul\0byte\xff\x80 end", 15)},
      {"the largest datagram", std::string(65507, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    sender->SendText(c.Text);
    const TDatagrams received = listener.ReceiveUntilProbe();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].Data, c.Text);
    EXPECT_EQ(received[0].SourcePort, LocalPort(sender->Handle));
  }
  EXPECT_EQ(sender->StatusText(), "");
}

TEST_F(Sender, PortsAreTakenModulo65536) {
  TUdpListener listener;
  auto sender = OpenSender(0);
  const int port = listener.Port();
  const struct {
    const char* Name;
    std::string TargetPort;
  } cases[] = {
      {"the port itself", std::to_string(port)},
      {"with a plus sign", "+" + std::to_string(port)},
      {"one turn above", std::to_string(port + 65536)},
      {"two turns above", std::to_string(port + 2 * 65536)},
      {"the low 16 bits of a negative number", std::to_string(port - 65536)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    sender->TargetPort = c.TargetPort;
    sender->SendText(c.Name);
    EXPECT_EQ(Payloads(listener.ReceiveUntilProbe()), std::vector<std::string>{c.Name});
  }
  sender->SendTo("127.0.0.1", port + 3 * 65536, "to a port of SendTo");
  EXPECT_EQ(Payloads(listener.ReceiveUntilProbe()), std::vector<std::string>{"to a port of SendTo"});
}

using SenderDefaultTarget = WinsockTest;

TEST_F(SenderDefaultTarget, TargetPortThatIsNoNumberSendsTo19800) {
  TUdpListener logListener(19800);
  auto sender = OpenSender(0);
  logListener.TakeOnlyFromPort(LocalPort(sender->Handle));
  for (const std::string targetPort : {"", "abc", "12ab", "+", "+-5", "99999999999"}) {
    SCOPED_TRACE("TargetPort \"" + targetPort + "\"");
    sender->TargetPort = targetPort;
    sender->SendText("to the default port");
    EXPECT_EQ(Payloads(logListener.ReceiveUntilProbe()), std::vector<std::string>{"to the default port"});
  }
}

TEST_F(Sender, SendsWhileClosedSendNothingAndRecordNothing) {
  TUdpListener listener;
  TSender sender(0);
  sender.TargetHost = "127.0.0.1";
  sender.TargetPort = std::to_string(listener.Port());
  sender.SendText("before open");
  sender.SendTo("127.0.0.1", listener.Port(), "before open, to an address");
  sender.Open(0);
  sender.SendText("while open");
  sender.Close();
  sender.SendText("after close");
  EXPECT_EQ(Payloads(listener.ReceiveUntilProbe()), std::vector<std::string>{"while open"});
  EXPECT_EQ(sender.StatusText(), "");
}

TEST_F(Sender, AFailedSendIsRecordedAndTheNextIsTried) {
  TUdpListener listener;
  const struct {
    const char* Name;
    std::string Host;
    std::string Text;
  } cases[] = {
      {"a host that is no address", "quelt.invalid", "to nowhere"},
      {"a text longer than a datagram", "127.0.0.1", std::string(65508, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto sender = OpenSender(listener.Port());
    sender->SendTo(c.Host, listener.Port(), c.Text);
    EXPECT_EQ(sender->StatusText(), "NOT ALL");
    sender->SendText("next");
    EXPECT_EQ(Payloads(listener.ReceiveUntilProbe()), std::vector<std::string>{"next"});
    EXPECT_EQ(sender->StatusText(), "NOT ALL") << "nothing clears it";
  }
}

TEST_F(Sender, SendsThatFailOnManyThreadsAtOnceRecordTheirStatusSafely) {
  TUdpListener listener;
  auto sender = OpenSender(listener.Port());
  const std::string tooLong(65508, 'x');
  std::atomic<int> running{8};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) sender->SendText(tooLong);
      running.fetch_sub(1);
    });
  // The status is read while it is being written.
  while (running.load() > 0) EXPECT_TRUE(sender->StatusText().empty() || sender->StatusText() == "NOT ALL");
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(sender->StatusText(), "NOT ALL");
  EXPECT_TRUE(listener.ReceiveUntilProbe().empty());
}

// The receive side, served by a plain poll loop on the test's thread.
class SenderReceive : public WinsockTest {
protected:
  void SetUp() override {
    WinsockTest::SetUp();
    Endpoint = std::make_unique<TSender>(0);
    Endpoint->OnReceive = [this](TObject* From, TSenderItem Item) {
      EXPECT_EQ(From, Endpoint.get());
      Items.push_back(std::move(Item));
    };
    Endpoint->Open(0);
    ASSERT_TRUE(Endpoint->Opened);
  }
  void TearDown() override {
    Endpoint.reset();
    WinsockTest::TearDown();
  }

  std::unique_ptr<TSender> PeerAimedAtEndpoint() { return OpenSender(LocalPort(Endpoint->Handle)); }

  // Runs the loop until Count items have come, or five seconds have passed.
  void ProcessUntilItems(std::size_t Count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (Items.size() < Count && std::chrono::steady_clock::now() < deadline) Loop.Serve(50);
  }

  TNotifierLoop Loop;
  std::unique_ptr<TSender> Endpoint;
  std::vector<TSenderItem> Items;
};

TEST_F(SenderReceive, WaitingDatagramsOfTwoSendersComeJoinedAsOneItemFromTheLast) {
  auto first = PeerAimedAtEndpoint();
  auto second = PeerAimedAtEndpoint();
  first->SendText("first payload|");
  second->SendText("second payload");
  ProcessUntilItems(1);
  EXPECT_EQ(Loop.Serve(0), 0) << "everything waiting was read in one go";
  ASSERT_EQ(Items.size(), 1u);
  EXPECT_EQ(Items[0].Data, "first payload|second payload");
  EXPECT_EQ(Items[0].Host, "127.0.0.1");
  EXPECT_EQ(Items[0].Port, std::to_string(LocalPort(second->Handle)));
}

TEST_F(SenderReceive, AnEmptyDatagramEndsTheReadingAndTheRestComesNext) {
  auto first = PeerAimedAtEndpoint();
  auto second = PeerAimedAtEndpoint();
  first->SendText("a");
  first->SendText("b");
  second->SendText("");
  first->SendText("c");
  ProcessUntilItems(2);
  ASSERT_EQ(Items.size(), 2u);
  EXPECT_EQ(Items[0].Data, "ab");
  // The empty datagram was the last one read.
  EXPECT_EQ(Items[0].Port, std::to_string(LocalPort(second->Handle)));
  EXPECT_EQ(Items[1].Data, "c");
  EXPECT_EQ(Items[1].Port, std::to_string(LocalPort(first->Handle)));
}

TEST_F(SenderReceive, WithoutAHandlerArrivingDatagramsAreReadAndDropped) {
  Endpoint->OnReceive = nullptr;
  auto peer = PeerAimedAtEndpoint();
  for (const char* text : {"one", "two", "three"}) peer->SendText(text);
  // One run reads them all; Winsock may notify again for what that run has read already, and such
  // runs find nothing.
  EXPECT_GE(Loop.Serve(5000), 1);
  // The endpoint's socket does not block (Sender.OpenBindsAllAddressesOnAPortTheSystemPicks).
  char byte;
  EXPECT_EQ(recv(Endpoint->Handle, &byte, 1, MSG_PEEK), -1) << "the socket must be drained";
  EXPECT_EQ(checks::LastError(), checks::WouldBlock);
}

TEST_F(SenderReceive, DestroyFiresNoOnReceive) {
  auto peer = PeerAimedAtEndpoint();
  peer->SendText("waiting while the endpoint goes");
  ASSERT_TRUE(loopback::Readable(Endpoint->Handle, std::chrono::seconds(5)));
  Endpoint.reset();
  EXPECT_EQ(Loop.Serve(100), 0);
  EXPECT_TRUE(Items.empty());
}

TEST_F(SenderReceive, AHandlerMayFreeItsEndpoint) {
  Endpoint->OnReceive = [this](TObject*, TSenderItem Item) {
    Items.push_back(std::move(Item));
    Endpoint.reset();
  };
  auto peer = PeerAimedAtEndpoint();
  peer->SendText("last words");
  ProcessUntilItems(1);
  ASSERT_EQ(Items.size(), 1u);
  EXPECT_EQ(Items[0].Data, "last words");
  EXPECT_EQ(Endpoint, nullptr);
}

// A plain datagram socket bound to Address at Port (0: one the system picks).
loopback::TFd DatagramSocket(const char* Address, int Port) {
  loopback::TFd socket(::socket(AF_INET, SOCK_DGRAM, 0));
  sockaddr_in local = loopback::Address(Port);
  local.sin_addr.s_addr = inet_addr(Address);
  EXPECT_EQ(bind(socket.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local), 0) << Address << ":" << Port;
  return socket;
}

void SendDatagram(TSocketHandle From, const char* Address, int Port, const std::string& Text) {
  sockaddr_in target = loopback::Address(Port);
  target.sin_addr.s_addr = inet_addr(Address);
  sendto(From, Text.data(), static_cast<int>(Text.size()), 0, reinterpret_cast<const sockaddr*>(&target),
         sizeof target);
}

// Whether a socket bound to 127.0.0.2 sends from there. Wine binds a socket asked for an address
// that no interface lists (all of 127/8 but 127.0.0.1) to all addresses instead, so that it sends
// from 127.0.0.1, the target's own address.
bool SendsFromASecondLoopbackAddress() {
  const loopback::TFd receiver = DatagramSocket("127.0.0.1", 0);
  const loopback::TFd sender = DatagramSocket("127.0.0.2", 0);
  SendDatagram(sender.Get(), "127.0.0.1", LocalPort(receiver.Get()), "where from");
  if (!loopback::Readable(receiver.Get(), std::chrono::seconds(5))) return false;
  char byte[16];
  sockaddr_in source{};
  socklen_t length = sizeof source;
  recvfrom(receiver.Get(), byte, static_cast<int>(sizeof byte), 0, reinterpret_cast<sockaddr*>(&source), &length);
  return source.sin_addr.s_addr == inet_addr("127.0.0.2");
}

// The run log's kind of endpoint: opened for its target alone, a plain socket of the test's that can
// also send to the endpoint.
class SenderForTarget : public SenderReceive {
protected:
  void SetUp() override {
    SenderReceive::SetUp();
    Target = DatagramSocket("127.0.0.1", 0);
    Endpoint->TargetHost = "127.0.0.1";
    Endpoint->TargetPort = std::to_string(LocalPort(Target.Get()));
    Endpoint->OpenForTarget(0);
    ASSERT_TRUE(Endpoint->Opened);
  }

  loopback::TFd Target;
};

TEST_F(SenderForTarget, IsBoundToTheTargetsAddressAndConnectedToTheTarget) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(Endpoint->Handle, reinterpret_cast<sockaddr*>(&address), &length), 0);
  EXPECT_EQ(address.sin_addr.s_addr, inet_addr("127.0.0.1"));
  EXPECT_NE(address.sin_port, 0);
  length = sizeof address;
  ASSERT_EQ(getpeername(Endpoint->Handle, reinterpret_cast<sockaddr*>(&address), &length), 0);
  EXPECT_EQ(address.sin_addr.s_addr, inet_addr("127.0.0.1"));
  EXPECT_EQ(ntohs(address.sin_port), LocalPort(Target.Get()));
  EXPECT_FALSE(checks::Inheritable(Endpoint->Handle));
  EXPECT_TRUE(checks::NonBlocking(Endpoint->Handle));

  Endpoint->SendText("to the target");
  ASSERT_TRUE(loopback::Readable(Target.Get(), std::chrono::seconds(5)));
  char buffer[64];
  sockaddr_in source{};
  socklen_t sourceLength = sizeof source;
  const auto received = recvfrom(Target.Get(), buffer, static_cast<int>(sizeof buffer), 0, reinterpret_cast<sockaddr*>(&source), &sourceLength);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(std::max<decltype(received)>(received, 0))), "to the target");
  EXPECT_EQ(ntohs(source.sin_port), LocalPort(Endpoint->Handle));
  EXPECT_EQ(Endpoint->StatusText(), "");

  // Anywhere else is no target of this endpoint.
  TUdpListener elsewhere;
  Endpoint->SendTo("127.0.0.1", elsewhere.Port(), "elsewhere");
  EXPECT_EQ(Endpoint->StatusText(), "NOT ALL");
  EXPECT_TRUE(elsewhere.ReceiveUntilProbe().empty());
}

TEST_F(SenderForTarget, AFloodFromAnyOtherAddressOrPortNeverReachesIt) {
  const int port = LocalPort(Endpoint->Handle);
  const int targetPort = LocalPort(Target.Get());
  const struct {
    const char* Name;
    const char* From;
    int FromPort;
    const char* To;  // the endpoint's port at this address
  } cases[] = {
      {"another port of the target's address", "127.0.0.1", 0, "127.0.0.1"},
      {"another address", "127.0.0.2", 0, "127.0.0.1"},
      {"the target's port at another address", "127.0.0.2", targetPort, "127.0.0.1"},
      {"the target, to another address of the machine", nullptr, 0, "127.0.0.2"},
  };
  const std::string text(1000, 'f');
  const bool secondAddress = SendsFromASecondLoopbackAddress();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.From != nullptr && std::string(c.From) != "127.0.0.1" && !secondAddress) {
      std::cout << "left out here, where no socket sends from " << c.From << ": " << c.Name << "\n";
      continue;
    }
    loopback::TFd own;
    if (c.From != nullptr) own = DatagramSocket(c.From, c.FromPort);
    const TSocketHandle from = c.From != nullptr ? own.Get() : Target.Get();
    for (int i = 0; i < 2000; ++i) SendDatagram(from, c.To, port, text);
  }
  // The target's datagram comes after all of them, and alone.
  SendDatagram(Target.Get(), "127.0.0.1", port, "from the target");
  ProcessUntilItems(1);
  EXPECT_EQ(Loop.Serve(100), 0);
  ASSERT_EQ(Items.size(), 1u);
  EXPECT_EQ(Items[0].Data, "from the target");
  EXPECT_EQ(Items[0].Host, "127.0.0.1");
  EXPECT_EQ(Items[0].Port, std::to_string(targetPort));
}

TEST_F(SenderForTarget, WithoutAHandlerTheTargetsDatagramsAreReadAndDropped) {
  Endpoint->OnReceive = nullptr;
  for (const char* text : {"one", "two", "three"}) SendDatagram(Target.Get(), "127.0.0.1", LocalPort(Endpoint->Handle), text);
  EXPECT_GE(Loop.Serve(5000), 1);
  char byte;
  EXPECT_EQ(recv(Endpoint->Handle, &byte, 1, MSG_PEEK), -1) << "the socket must be drained";
  EXPECT_EQ(checks::LastError(), checks::WouldBlock);
}

TEST_F(SenderReceive, AFloodOfDatagramsDoesNotHoldTheOwningThread) {
  // One notification reads about what the socket can hold at once (its receive buffer and one more
  // datagram at most); senders that never pause do not keep it reading, and the rest comes with the
  // next notifications.
  int bufferSize = 0;
  socklen_t length = sizeof bufferSize;
  ASSERT_EQ(getsockopt(Endpoint->Handle, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&bufferSize), &length), 0);
  const std::size_t most = static_cast<std::size_t>(bufferSize) + 65535;
  std::atomic<bool> stop{false};
  // Made and freed on this thread, their owner; only their sends run on the flood threads.
  std::vector<std::unique_ptr<TSender>> peers;
  std::vector<std::thread> flood;
  for (int t = 0; t < 6; ++t) {
    peers.push_back(PeerAimedAtEndpoint());
    flood.emplace_back([&, peer = peers.back().get()] {
      const std::string text(1400, 'f');
      for (int i = 0; i < 40000 && !stop.load(); ++i) peer->SendText(text);
    });
  }
  ProcessUntilItems(5);
  stop.store(true);
  for (auto& thread : flood) thread.join();
  ASSERT_GE(Items.size(), 5u);
  for (const auto& item : Items) EXPECT_LE(item.Data.size(), most);
}

}  // namespace
