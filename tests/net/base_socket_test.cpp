#include "base_socket.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "custom_socket.h"
#include "fed_socket.h"
#include "loopback.h"
#include "socket_checks.h"
#include "socket_fixture.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;
using loopback::Pending;
namespace checks = socket_checks;

// SOCK_RDM has no IPv4 implementation, so socket fails for this ordinal of the type table.
constexpr std::uint8_t UnsupportedSocketType = 3;

TEST(BaseSocketCheck, FiresOnErrorOnlyForMinusOneAndAlwaysReturnsTheValue) {
  struct TCase {
    const char* Name;
    std::int32_t Value;
    bool Fires;
  };
  const TCase cases[] = {
      {"minus one", -1, true},  {"zero", 0, false},          {"positive", 7, false},
      {"other negative", -2, false}, {"lowest", INT32_MIN, false}, {"highest", INT32_MAX, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TBaseSocket socket(nullptr);
    TEventLog log;
    log.Watch(socket);
    checks::SetLastError(checks::AddressInUse);
    EXPECT_EQ(socket.Check(c.Value), c.Value);
    EXPECT_EQ(log.Events(), c.Fires ? TEvents{ErrorEvent(checks::AddressInUse)} : TEvents{});
  }
}

TEST(BaseSocketCheck, AHandlerThatChangesTheErrorCodeChangesNothingElse) {
  TBaseSocket socket(nullptr);
  std::vector<int> seen;
  socket.OnError = [&](TObject* Sender, std::int32_t& Code) {
    EXPECT_EQ(Sender, &socket);
    seen.push_back(Code);
    Code = 0;
  };
  checks::SetLastError(checks::ConnectionReset);
  EXPECT_EQ(socket.Check(-1), -1);
  checks::SetLastError(checks::ConnectionRefused);
  EXPECT_EQ(socket.Check(-1), -1);
  EXPECT_EQ(seen, (std::vector<int>{checks::ConnectionReset, checks::ConnectionRefused}));
}

TEST(BaseSocketCheck, AnExceptionFromTheHandlerPassesOut) {
  TBaseSocket socket(nullptr);
  socket.OnError = [](TObject*, std::int32_t&) { throw std::runtime_error("handler"); };
  EXPECT_THROW(socket.Check(-1), std::runtime_error);
  EXPECT_NO_THROW(socket.Check(0));
}

TEST(BaseSocketOpenClose, EventsAndStateFollowEachSequence) {
  struct TCase {
    const char* Name;
    std::uint8_t SocketType;
    std::vector<std::string> Steps;  // "open" or "close"
    TEvents Expected;
    bool ActiveAfter;
  };
  const TCase cases[] = {
      {"open", 0, {"open"}, {"create"}, true},
      {"open on an active socket does nothing", 0, {"open", "open"}, {"create"}, true},
      {"open whose socket call fails", UnsupportedSocketType, {"open"}, {ErrorEvent(checks::TypeNotSupported)}, false},
      {"close on an inactive socket does nothing", 0, {"close"}, {}, false},
      {"open then close", 0, {"open", "close"}, {"create", "destroy"}, false},
      {"open again after close", 0, {"open", "close", "open"}, {"create", "destroy", "create"}, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCustomSocket socket(nullptr);
    socket.SetSocketType(c.SocketType);
    TEventLog log;
    log.Watch(socket);
    for (const auto& step : c.Steps) step == "open" ? socket.Open() : socket.Close();
    EXPECT_EQ(log.Events(), c.Expected);
    EXPECT_EQ(socket.Active(), c.ActiveAfter);
    EXPECT_EQ(socket.Handle() != NoSocket, c.ActiveAfter);
  }
}

TEST(BaseSocketOpenClose, OpenMakesACloseOnExecHandleThatCloseReallyCloses) {
  TCustomSocket socket(nullptr);
  socket.Open();
  const TSocketHandle handle = socket.Handle();
  ASSERT_NE(handle, NoSocket);
  EXPECT_FALSE(checks::Inheritable(handle));
  // Open again keeps the same handle.
  socket.Open();
  EXPECT_EQ(socket.Handle(), handle);
  EXPECT_FALSE(checks::NonBlocking(handle));
  socket.Close();
  EXPECT_FALSE(checks::Open(handle));
}

TEST(BaseSocketOpenClose, NonBlockingModeMakesANonBlockingHandle) {
  TCustomSocket socket(nullptr);
  socket.SetBaseBlockMode(bmNonBlocking);
  socket.Open();
  ASSERT_TRUE(socket.Active());
  EXPECT_TRUE(checks::NonBlocking(socket.Handle()));
}

TEST(BaseSocketOpenClose, FreeingAnOpenSocketClosesItFirst) {
  TEventLog log;
  TSocketHandle handle = NoSocket;
  {
    TCustomSocket socket(nullptr);
    socket.Open();
    handle = socket.Handle();
    log.Watch(socket);
  }
  EXPECT_EQ(log.Events(), TEvents{"destroy"});
  EXPECT_FALSE(checks::Open(handle));
}

TEST(BaseSocketOpenClose, AnOnErrorThatRaisesInCloseStillLeavesTheSocketClosed) {
  TCustomSocket socket(nullptr);
  socket.Open();
  const TSocketHandle handle = socket.Handle();
  // Closed behind the component's back, so that its own close fails.
  checks::CloseBehindOwner(handle);
  socket.OnError = [](TObject*, std::int32_t&) { throw std::runtime_error("handler"); };
  EXPECT_THROW(socket.Close(), std::runtime_error);
  EXPECT_FALSE(socket.Active());
  EXPECT_EQ(socket.Handle(), NoSocket);
}

TEST(BaseSocketOpenClose, EachSuccessfulOpenStartsTheCountersAtZeroAndCloseKeepsThem) {
  TConnection connection;
  ASSERT_TRUE(connection.Ok());
  TProbeWinSocket& socket = *connection.Socket;
  EXPECT_EQ(socket.SendLine("abc", "\r\n"), 5);
  ASSERT_TRUE(connection.PeerSends("xy"));
  char buffer[2];
  EXPECT_EQ(socket.ReceiveBuf(buffer, 2), 2);
  socket.Close();
  EXPECT_EQ(socket.BytesSent(), 5);
  EXPECT_EQ(socket.BytesReceived(), 2);
  socket.RemotePort = std::to_string(loopback::FreePort());
  socket.Open();  // the handle is made, the connect fails: the counters still start again
  ASSERT_TRUE(socket.Active());
  EXPECT_EQ(socket.BytesSent(), 0);
  EXPECT_EQ(socket.BytesReceived(), 0);
}

TEST(BaseSocketSetters, WhileLoadingSetActiveOnlyStoresAndLoadedOpens) {
  TCustomSocket socket(nullptr);
  TEventLog log;
  log.Watch(socket);
  socket.SetState(TComponentStateFlag::csLoading, true);
  socket.SetActive(true);
  EXPECT_TRUE(socket.Active());
  EXPECT_EQ(socket.Handle(), NoSocket);
  socket.SetBaseBlockMode(bmNonBlocking);  // stored without a close
  EXPECT_TRUE(log.Events().empty());
  socket.Loaded();
  EXPECT_TRUE(socket.Active());
  ASSERT_NE(socket.Handle(), NoSocket);
  EXPECT_EQ(log.Events(), TEvents{"create"});
  EXPECT_TRUE(checks::NonBlocking(socket.Handle()));
}

TEST(BaseSocketSetters, WhileDesigningNothingOpensNotEvenLoaded) {
  TCustomSocket socket(nullptr);
  socket.SetState(TComponentStateFlag::csDesigning, true);
  socket.SetActive(true);
  socket.Loaded();
  EXPECT_TRUE(socket.Active());
  EXPECT_EQ(socket.Handle(), NoSocket);
}

TEST(BaseSocketSetters, SetActiveOpensAndCloses) {
  TCustomSocket socket(nullptr);
  TEventLog log;
  log.Watch(socket);
  socket.SetActive(true);
  socket.SetActive(true);
  EXPECT_TRUE(socket.Active());
  socket.SetActive(false);
  EXPECT_FALSE(socket.Active());
  EXPECT_EQ(log.Events(), (TEvents{"create", "destroy"}));
}

TEST(BaseSocketSelect, OnAnInactiveSocketIsFalseAndLeavesTheFlags) {
  TBaseSocket socket(nullptr);
  for (bool initial : {false, true}) {
    bool read = initial;
    bool write = initial;
    bool except = initial;
    EXPECT_FALSE(socket.Select(&read, &write, &except, 0));
    EXPECT_EQ(read, initial);
    EXPECT_EQ(write, initial);
    EXPECT_EQ(except, initial);
  }
}

TEST(BaseSocketSelect, ReportsEachConditionThatWasAskedFor) {
  TConnection connection;
  ASSERT_TRUE(connection.Ok());
  TBaseSocket& socket = *connection.Socket;
  bool read = true;
  bool write = false;
  bool except = true;
  EXPECT_TRUE(socket.Select(&read, &write, &except, 0));
  EXPECT_FALSE(read);
  EXPECT_TRUE(write);
  EXPECT_FALSE(except);

  EXPECT_FALSE(socket.Select(&read, nullptr, nullptr, 0));
  ASSERT_TRUE(connection.PeerSends("data"));
  EXPECT_TRUE(socket.Select(&read, nullptr, nullptr, 0));
  EXPECT_TRUE(read);
  // Urgent data is the exceptional condition.
  const char urgent = '!';
  ASSERT_EQ(send(connection.Peer.Get(), &urgent, 1, MSG_OOB), 1);
  ASSERT_TRUE(WaitUntil([&] { return socket.Select(nullptr, nullptr, &except, 0); }));
  EXPECT_TRUE(except);
}

TEST(BaseSocketSelect, TimeLimitsZeroPollsPositiveWaitsAndNegativeWaitsWithoutLimit) {
  TConnection connection;
  ASSERT_TRUE(connection.Ok());
  TBaseSocket& socket = *connection.Socket;
  bool read = false;

  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(socket.Select(&read, nullptr, nullptr, 0));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);  // a poll, not a wait

  start = std::chrono::steady_clock::now();
  EXPECT_FALSE(socket.Select(&read, nullptr, nullptr, 250));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 240ms);

  std::atomic<bool> returned{false};
  bool result = false;
  std::thread waiter([&] {
    result = socket.Select(&read, nullptr, nullptr, -1);
    returned = true;
  });
  // Well past any limit a conversion of -1 could have made; it only ends with the data.
  EXPECT_FALSE(WaitUntil([&] { return returned.load(); }, 1200ms));
  loopback::SendAll(connection.Peer.Get(), "x");
  EXPECT_TRUE(WaitUntil([&] { return returned.load(); }));
  waiter.join();
  EXPECT_TRUE(result);
  EXPECT_TRUE(read);
}

TEST(BaseSocketSelect, WithNoConditionItOnlyWaitsOutItsTime) {
  TConnection connection;
  ASSERT_TRUE(connection.Ok());
  connection.Peer.Reset();  // a hang-up, which poll would report even when nothing was asked for
  EXPECT_FALSE(connection.Socket->Select(nullptr, nullptr, nullptr, 50));
}

TEST(BaseSocketSelect, AFailedWaitGoesToOnErrorAndAnExceptionOfTheHandlerGivesFalse) {
  TConnection connection;
  ASSERT_TRUE(connection.Ok());
  TBaseSocket& socket = *connection.Socket;
  const TSocketHandle handle = socket.Handle();
  checks::CloseBehindOwner(handle);  // the wait on this handle now fails: it names no socket
  std::vector<int> codes;
  socket.OnError = [&](TObject*, std::int32_t& Code) {
    codes.push_back(Code);
    throw std::runtime_error("handler");
  };
  bool read = true;
  EXPECT_FALSE(socket.Select(&read, nullptr, nullptr, 0));
  EXPECT_FALSE(read);
  EXPECT_EQ(codes, std::vector<int>{checks::NotASocket});
  socket.OnError = nullptr;
}

TEST(BaseSocketWaitForData, TrueWithDataLeftInTheConnectionFalseOnEndAndOnTimeOut) {
  TConnection connection;
  ASSERT_TRUE(connection.Ok());
  TBaseSocket& socket = *connection.Socket;
  EXPECT_FALSE(socket.WaitForData(50));
  ASSERT_TRUE(connection.PeerSends("abc"));
  EXPECT_TRUE(socket.WaitForData(5000));
  EXPECT_EQ(Pending(socket.Handle()), 3);
  EXPECT_EQ(connection.Left(), "abc");

  connection.Peer.Reset();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(socket.WaitForData(5000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);  // at once, not after the limit
}

// The reset is learnt in the same wait that finds the bytes: nobody is left to read a reply to them.
TEST(BaseSocketWaitForData, FalseOnceThePeerHasResetTheConnectionThoughItsBytesWaitUnread) {
  TConnection connection;
  ASSERT_TRUE(connection.Ok());
  TBaseSocket& socket = *connection.Socket;
  ASSERT_TRUE(connection.PeerSends("OPEN talk.ppt\r\n"));
  ASSERT_TRUE(socket.WaitForData(5000));
  checks::ResetOnClose(connection.Peer.Get());
  connection.Peer.Reset();
  EXPECT_TRUE(WaitUntil([&] { return !socket.WaitForData(0); }, 2s)) << "the reset is not seen";
}

TEST(BaseSocketWaitReadable, TrueOnceDataWaits) {
  TConnection connection;
  ASSERT_TRUE(connection.Ok());
  ASSERT_TRUE(connection.PeerSends("a"));
  EXPECT_TRUE(connection.Socket->WaitReadable());
  EXPECT_EQ(connection.Left(), "a");
}

TEST(BaseSocketIo, PeekLeavesTheBytesAndCountsNothing) {
  TConnection connection;
  ASSERT_TRUE(connection.Ok());
  TBaseSocket& socket = *connection.Socket;
  int receives = 0;
  socket.OnReceive = [&](TObject*, void*, std::int32_t&) { ++receives; };
  ASSERT_TRUE(connection.PeerSends("abcd"));
  char buffer[8] = {};
  EXPECT_EQ(socket.PeekBuf(buffer, 8), 4);
  EXPECT_EQ(std::string(buffer, 4), "abcd");
  EXPECT_EQ(receives, 0);
  EXPECT_EQ(socket.BytesReceived(), 0);
  EXPECT_EQ(connection.Left(), "abcd");
}

TEST(BaseSocketIo, ReceiveBufCountsWhatOnReceiveLeavesAndFiresAlsoForZero) {
  TConnection connection;
  ASSERT_TRUE(connection.Ok());
  TBaseSocket& socket = *connection.Socket;
  std::vector<int> seen;
  socket.OnReceive = [&](TObject* Sender, void* Buf, std::int32_t& Count) {
    EXPECT_EQ(Sender, &socket);
    if (Count > 0) {
      EXPECT_EQ(static_cast<char*>(Buf)[0], 'a');
    }
    seen.push_back(Count);
    if (Count == 4) Count = 3;
  };
  ASSERT_TRUE(connection.PeerSends("abcd"));
  char buffer[8];
  EXPECT_EQ(socket.ReceiveBuf(buffer, 8), 3);
  EXPECT_EQ(socket.BytesReceived(), 3);
  connection.Peer.Reset();
  EXPECT_EQ(socket.ReceiveBuf(buffer, 8), 0);
  EXPECT_EQ(seen, (std::vector<int>{4, 0}));
  EXPECT_EQ(socket.BytesReceived(), 3);
}

TEST(BaseSocketIo, SendLineSendsTextAndTerminatorInOneSend) {
  struct TCase {
    const char* Name;
    std::string Text;
    std::string Terminator;
    std::string Wire;
  };
  const TCase cases[] = {
      {"empty text", "", "\r\n", "\r\n"},
      {"a reply line", "HTTP/1.1 200 OK", "\r\n", "HTTP/1.1 200 OK\r\n"},
      {"bytes as they are", std::string("a\0b\xff", 4), "\n", std::string("a\0b\xff\n", 5)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TConnection connection;
    ASSERT_TRUE(connection.Ok());
    TBaseSocket& socket = *connection.Socket;
    int sends = 0;
    socket.OnSend = [&](TObject*, void*, std::int32_t& Count) {
      ++sends;
      EXPECT_EQ(Count, static_cast<std::int32_t>(c.Wire.size()));
    };
    EXPECT_EQ(socket.SendLine(c.Text, c.Terminator), static_cast<std::int32_t>(c.Wire.size()));
    EXPECT_EQ(sends, 1);
    EXPECT_EQ(socket.BytesSent(), static_cast<std::int32_t>(c.Wire.size()));
    connection.Socket->Close();
    EXPECT_EQ(loopback::ReceiveAll(connection.Peer.Get()), c.Wire);
  }
}

TEST(BaseSocketIo, AnOnSendThatLowersTheCountSendsOnlyThatMany) {
  TConnection connection;
  ASSERT_TRUE(connection.Ok());
  TBaseSocket& socket = *connection.Socket;
  std::string seenBytes;
  socket.OnSend = [&](TObject*, void* Buf, std::int32_t& Count) {
    seenBytes.assign(static_cast<const char*>(Buf), static_cast<std::size_t>(Count));
    Count = 3;
  };
  EXPECT_EQ(socket.SendLine("hello", "\r\n"), 3);
  EXPECT_EQ(seenBytes, "hello\r\n");
  EXPECT_EQ(socket.BytesSent(), 3);
  socket.Close();
  EXPECT_EQ(loopback::ReceiveAll(connection.Peer.Get()), "hel");
}

TEST(BaseSocketIo, ASendToAGonePeerFailsInsteadOfEndingTheProcess) {
  checks::DefaultBrokenPipeAction();  // what a program gets unless it ignores the signal itself
  TConnection connection;
  ASSERT_TRUE(connection.Ok());
  TBaseSocket& socket = *connection.Socket;
  std::vector<int> codes;
  socket.OnError = [&](TObject*, std::int32_t& Code) { codes.push_back(Code); };
  connection.Peer.Reset();
  // The first send may still be taken; the peer's reset makes a later one fail.
  std::int32_t result = 0;
  ASSERT_TRUE(WaitUntil([&] { return (result = socket.SendLine("late", "\r\n")) == SocketCallFailed; }));
  ASSERT_FALSE(codes.empty());
  EXPECT_TRUE(codes.back() == checks::BrokenPipe || codes.back() == checks::ConnectionReset) << codes.back();
}

// The bytes a peer sends in one go, then what ReceiveLine gives and leaves.
struct TLineCase {
  const char* Name;
  std::string Sent;
  bool PeerEnds;
  std::string Delimiter;
  std::string Line;
  std::string Left;
  std::vector<int> Chunks;  // the counts OnReceive saw, in order
  TBaseSocket::TLineEnd End = TBaseSocket::TLineEnd::Delimiter;
};

using TLineEnd = TBaseSocket::TLineEnd;

std::string Repeat(char Byte, std::int32_t Count) { return std::string(static_cast<std::size_t>(Count), Byte); }

constexpr std::int32_t Bound = TBaseSocket::MaxLineLength;

TEST(BaseSocketReceiveLine, ReadsUpToTheDelimiterAndNeverBeyond) {
  const TLineCase cases[] = {
      {"abc CR LF def leaves def", "abc\r\ndef", false, "\r\n", "abc", "def", {5}},
      {"CR LF first takes just those two bytes", "\r\nxyz", false, "\r\n", "", "xyz", {2}},
      {"peer ends after abc", "abc", true, "\r\n", "abc", "", {3}, TLineEnd::PeerEnded},
      {"empty delimiter is never found", "abc\r\ndef", true, "", "abc\r\ndef", "", {8}, TLineEnd::PeerEnded},
      {"a NUL is a byte of the line", std::string("ab\0cd\r\nef", 9), true, "\r\n", std::string("ab\0cd", 5), "ef", {7}},
      {"a delimiter after the NUL of a NUL-terminated delimiter", "key;rest", false, std::string(";\0x", 3), "key", "rest", {4}},
      {"another delimiter", "name=value;next", false, ";", "name=value", "next", {11}},
      {"a line over 511 bytes is read in chunks", Repeat('x', 1000) + "\r\ntail", false, "\r\n", Repeat('x', 1000), "tail", {511, 491}},
      {"a line at the bound is returned whole", Repeat('y', Bound) + "\r\nnext", false, "\r\n", Repeat('y', Bound), "next",
       {511, 511, 511, 511, 511, 511, 511, 511, 511, 511, 511, 511, 511, 511, 511, 511, 18}},
      {"a line over the bound is cut there, the rest stays", Repeat('z', Bound + 5) + "\r\n", false, "\r\n", Repeat('z', Bound),
       "zzzzz\r\n", {511, 511, 511, 511, 511, 511, 511, 511, 511, 511, 511, 511, 511, 511, 511, 511, 16}, TLineEnd::Bound},
      {"a line of the bound's length whose peer ends is cut too", Repeat('w', Bound), true, "\r\n", Repeat('w', Bound), "",
       {511, 511, 511, 511, 511, 511, 511, 511, 511, 511, 511, 511, 511, 511, 511, 511, 16}, TLineEnd::Bound},
  };
  for (const TLineCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TConnection connection;
    ASSERT_TRUE(connection.Ok());
    TBaseSocket& socket = *connection.Socket;
    std::vector<int> chunks;
    socket.OnReceive = [&](TObject*, void*, std::int32_t& Count) { chunks.push_back(Count); };
    ASSERT_TRUE(connection.PeerSends(c.Sent));
    if (c.PeerEnds) connection.Peer.Reset();
    TLineEnd end = TLineEnd::Unended;
    EXPECT_EQ(socket.ReceiveLine(c.Delimiter, &end), c.Line);
    EXPECT_EQ(end, c.End);
    EXPECT_EQ(chunks, c.Chunks);
    EXPECT_EQ(connection.Left(), c.Left);
  }
}

TEST(BaseSocketReceiveLine, AReceiveTimeOutEndsTheLineWithWhatHasArrived) {
  TConnection connection;
  ASSERT_TRUE(connection.Ok());
  TBaseSocket& socket = *connection.Socket;
  ASSERT_EQ(SetSocketReceiveTimeOut(socket.Handle(), 15), 0);
  ASSERT_TRUE(connection.PeerSends("OPEN talk"));
  TLineEnd end = TLineEnd::Delimiter;
  EXPECT_EQ(socket.ReceiveLine("\r\n", &end), "OPEN talk");
  EXPECT_EQ(end, TLineEnd::Unended);
}

// With a time to wait until, the pieces of a line that come further apart than the receive
// time-out make one line; what has no end by then is the line's start, told as such.
TEST(BaseSocketReceiveLine, WithATimeToWaitUntilALineInPiecesIsReadWhole) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Pieces;  // sent 300 ms apart
    std::chrono::milliseconds Wait;
    bool PeerEnds;
    std::string Line;
    TLineEnd End;
  };
  const TCase cases[] = {
      {"the rest with its CR LF", {"OPEN ta", "lk.ppt\r\nnext"}, 5s, false, "OPEN talk.ppt", TLineEnd::Delimiter},
      {"CR and LF apart", {"OPEN talk.ppt\r", "\n"}, 5s, false, "OPEN talk.ppt", TLineEnd::Delimiter},
      {"the rest, then the peer's end", {"OPEN ta", "lk.ppt"}, 5s, true, "OPEN talk.ppt", TLineEnd::PeerEnded},
      {"no end by the time", {"OPEN ta", "lk.ppt"}, 450ms, false, "OPEN talk.ppt", TLineEnd::Unended},
      {"the rest after the time", {"OPEN ta", "lk.ppt\r\n"}, 150ms, false, "OPEN ta", TLineEnd::Unended},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TConnection connection;
    ASSERT_TRUE(connection.Ok());
    TBaseSocket& socket = *connection.Socket;
    ASSERT_EQ(SetSocketReceiveTimeOut(socket.Handle(), 15), 0);
    std::thread peer([&] {
      for (std::size_t i = 0; i < c.Pieces.size(); ++i) {
        if (i > 0) std::this_thread::sleep_for(300ms);
        loopback::SendAll(connection.Peer.Get(), c.Pieces[i]);
      }
      if (c.PeerEnds) checks::ShutdownSend(connection.Peer.Get());
    });
    TLineEnd end = TLineEnd::Bound;
    const std::string line = socket.ReceiveLine("\r\n", &end, TBaseSocket::TClock::now() + c.Wait);
    peer.join();
    EXPECT_EQ(line, c.Line);
    EXPECT_EQ(end, c.End);
  }
}

TEST(BaseSocketReceiveLine, MemoryStaysBoundedWhateverThePeerSends) {
  TConnection connection;
  ASSERT_TRUE(connection.Ok());
  TBaseSocket& socket = *connection.Socket;
  const std::string flood = Repeat('q', 5 * Bound);
  ASSERT_TRUE(connection.PeerSends(flood));
  std::size_t total = 0;
  for (int line = 0; line < 5; ++line) {
    const std::string text = socket.ReceiveLine("\r\n");
    EXPECT_EQ(text.size(), static_cast<std::size_t>(Bound));
    total += text.size();
  }
  EXPECT_EQ(total, flood.size());
  EXPECT_EQ(Pending(socket.Handle()), 0);
}

// ReceiveLine runs on a reader thread; each piece is sent only once the reader has taken all the
// bytes before it, so the delimiter is really split over two reads.
struct TSplitCase {
  const char* Name;
  std::vector<std::string> Pieces;
  std::string Delimiter;
  std::string Line;
  std::string Left;
};

TEST(BaseSocketReceiveLine, RecognisesADelimiterSplitAcrossReads) {
  const TSplitCase cases[] = {
      {"CR then LF def", {"abc\r", "\ndef"}, "\r\n", "abc", "def"},
      {"CR alone, then LF", {"\r", "\n"}, "\r\n", "", ""},
      {"CR not followed by LF stays in the line", {"abc\r", "xyz\r\nq"}, "\r\n", "abc\rxyz", "q"},
      {"CR LF split right at the bound", {Repeat('x', Bound - 1) + "\r", "\nafter"}, "\r\n", Repeat('x', Bound - 1), "after"},
      {"CR at the bound, then no LF: the line is cut", {Repeat('x', Bound - 1) + "\r", "y\r\n"}, "\r\n", Repeat('x', Bound - 1) + "\r",
       "y\r\n"},
      {"a longer delimiter over three reads", {"abc<E", "N", "D>rest"}, "<END>", "abc", "rest"},
      {"a delimiter whose start repeats", {"xaa", "ab!"}, "aab", "xa", "!"},
  };
  for (const TSplitCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TConnection connection;
    ASSERT_TRUE(connection.Ok());
    TBaseSocket& socket = *connection.Socket;
    const TSocketHandle handle = socket.Handle();
    std::atomic<int> taken{0};
    socket.OnReceive = [&](TObject*, void*, std::int32_t& Count) { taken += Count; };
    std::string line;
    std::atomic<bool> done{false};
    std::thread reader([&] {
      line = socket.ReceiveLine(c.Delimiter);
      done = true;
    });
    int sent = 0;
    for (std::size_t i = 0; i < c.Pieces.size(); ++i) {
      loopback::SendAll(connection.Peer.Get(), c.Pieces[i]);
      sent += static_cast<int>(c.Pieces[i].size());
      if (i + 1 < c.Pieces.size()) {
        ASSERT_TRUE(WaitUntil([&] { return taken.load() == sent && Pending(handle) == 0; })) << "piece " << i;
      }
    }
    ASSERT_TRUE(WaitUntil([&] { return done.load(); }));
    reader.join();
    EXPECT_EQ(line, c.Line);
    EXPECT_EQ(connection.Left(), c.Left);
  }
}

// Each piece is a write of its own and the peer then ends, so a read that peeks sees one piece
// at a time: the delimiter's start and its continuation arrive apart, right at the bound.
TEST(BaseSocketReceiveLine, ADelimiterBegunAtTheBoundThatDoesNotCompleteCutsTheLineThere) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Pieces;
    std::string Delimiter;
    std::string Line;
  };
  const TCase cases[] = {
      {"more of the delimiter, then something else", {Repeat('x', Bound - 1) + "<", "E", "X rest"}, "<END>",
       Repeat('x', Bound - 1) + "<"},
      {"more of the delimiter, then the peer ends", {Repeat('x', Bound - 1) + "<", "EN"}, "<END>", Repeat('x', Bound - 1) + "<"},
      {"the delimiter completes over three writes", {Repeat('x', Bound - 1) + "<", "E", "ND>rest"}, "<END>", Repeat('x', Bound - 1)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const checks::TPair ends = checks::ConnectedPair();
    const loopback::TFd writer(ends.Second);
    std::string sent;
    for (const std::string& piece : c.Pieces) {
      loopback::SendAll(writer.Get(), piece);
      sent += piece;
    }
    checks::ShutdownSend(writer.Get());
    // A receive time-out, as every command connection has: Winsock's peek cannot wait for a
    // number of bytes, and its stand-in sees a peer's end only once nothing waits any more.
    SetSocketReceiveTimeOut(ends.First, 200);
    TFedSocket socket(ends.First);
    const std::string line = socket.ReceiveLine(c.Delimiter);
    EXPECT_LE(line.size(), static_cast<std::size_t>(Bound));
    EXPECT_TRUE(line == c.Line) << "a line of " << line.size() << " bytes ending in \"" << line.substr(line.size() < 3 ? 0 : line.size() - 3) << '"';
    // Nothing is lost: what the line did not take is read next.
    std::string rest;
    char buffer[256];
    for (int got; (got = static_cast<int>(recv(ends.First, buffer, sizeof buffer, 0))) > 0;) rest.append(buffer, static_cast<std::size_t>(got));
    const std::size_t delimiterTaken = line.size() < static_cast<std::size_t>(Bound) ? c.Delimiter.size() : 0;
    EXPECT_EQ(line + (delimiterTaken ? c.Delimiter : "") + rest, sent);
  }
}

}  // namespace
