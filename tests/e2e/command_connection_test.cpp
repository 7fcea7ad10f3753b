#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <regex>
#include <thread>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fake_player.h"
#include "loopback.h"
#include "picture_difference.h"
#include "proc_lookup.h"
#include "quelt_process.h"
#include "controller.h"
#include "udp_listener.h"
#include "wait_until.h"
#include "x_client.h"
#include "x_program.h"
#include "xvfb_server.h"

using namespace std::chrono_literals;

namespace {

constexpr unsigned short CommandPort = 10080;
const std::regex Reply(
    "HTTP/1\\.1 200 OK\r\nServer: quelt\r\nContent-Type: text/plain; charset=UTF-8\r\n"
    "Now: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\r\nConnection: close\r\nContent-Length: 2\r\n\r\nOK\r\n");
const std::regex LogLineShape(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] ([^]*)\r\n)");

// A socket connected to quelt's command port; -1 when nothing listens.
int Connect() { return ConnectToLoopback(CommandPort); }

std::string ReadToEnd(int S, std::chrono::milliseconds TimeOut) {
  timeval limit{static_cast<time_t>(TimeOut.count() / 1000), static_cast<suseconds_t>(TimeOut.count() % 1000 * 1000)};
  setsockopt(S, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string text;
  char buffer[4096];
  ssize_t length;
  while ((length = recv(S, buffer, sizeof buffer, 0)) > 0) text.append(buffer, static_cast<std::size_t>(length));
  return text;
}

// quelt staged with the fake player for every type, a log listener on 19800, under the shared X
// server; the fixture waits until the command port answers.
class CommandConnection : public ::testing::Test {
protected:
  void SetUp() override {
    ResDir = Folder.Path() + "res/";
    const std::string player = FakePlayerPath();
    Folder.Write("ext.ini", ".ppt=ppt\r\n.mp4=video\r\n.clk=clock\r\n.PPT=video\r\n");
    Folder.Write("bin.ini", "ppt=" + player + "\r\nvideo=" + player + "\r\nclock=" + player + "\r\n");
    Display = SharedXvfb().Display();
    Quelt = std::make_unique<TQueltProcess>(Folder.Executable(), Display, Folder.SessionFolder(), Extras());
    Log.TakeOnlyFromProcess(Quelt->Pid());
    // The start marker, the four table texts and what keeps the screen on come before the server
    // opens.
    const auto start = Log.ReceiveUntil("\r\n", 10s);
    ASSERT_EQ(start.size(), 2u);
    ASSERT_EQ(start[0], "<!>\r\n");
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Log.ReceiveData(5s).has_value());
    const auto screenOn = Log.ReceiveData(5s);
    ASSERT_TRUE(screenOn && screenOn->find("] screen-on=") != std::string::npos) << screenOn.value_or("nothing");
    ASSERT_TRUE(WaitUntil(
        [] {
          const int s = Connect();
          if (s < 0) return false;
          close(s);  // at once: quelt logs nothing for a peer that sends nothing
          return true;
        },
        10s))
        << Quelt->Stderr();
  }

  // What a test's quelt is started with besides its folder and display.
  virtual TStartExtras Extras() const { return {}; }

  void TearDown() override {
    if (!Quelt || !Quelt->Running()) return;
    Quelt->Signal(SIGTERM);
    const auto status = Quelt->WaitForExit(10s);
    ASSERT_TRUE(status && WIFEXITED(*status)) << "quelt did not end in order";
    EXPECT_EQ(WEXITSTATUS(*status), 0) << Quelt->Stderr();
  }

  // SIGTERM, while connections are held or busy: an orderly end within Limit, its stop line last.
  void ExpectOrderlyEndWithin(std::chrono::milliseconds Limit) {
    const auto asked = std::chrono::steady_clock::now();
    Quelt->Signal(SIGTERM);
    const auto end = Log.ReceiveUntil("[quelt] stop @", 10s);
    ASSERT_FALSE(end.empty());
    EXPECT_EQ(end.back().rfind("[quelt] stop @ ", 0), 0u) << "the stop line is the last datagram";
    const auto status = Quelt->WaitForExit(10s);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, Limit) << "the connections must not delay the end";
    ASSERT_TRUE(status && WIFEXITED(*status)) << "quelt did not end in order";
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_FALSE(Log.ReceiveData(300ms).has_value());
  }

  // The texts of the next Count log lines, without time stamp and CR LF.
  std::vector<std::string> LogLines(std::size_t Count) {
    std::vector<std::string> texts;
    while (texts.size() < Count) {
      const auto datagram = Log.ReceiveData(10s);
      if (!datagram) break;
      std::smatch parts;
      EXPECT_TRUE(std::regex_match(*datagram, parts, LogLineShape)) << *datagram;
      texts.push_back(parts[1]);
    }
    return texts;
  }

  TPlayerRecords Records;
  TUdpListener Log{19800};
  TStagedFolder Folder;
  std::string ResDir, Display;
  std::unique_ptr<TQueltProcess> Quelt;
};

using Texts = std::vector<std::string>;

TEST_F(CommandConnection, OpenThenEmptyLineStartsTheSlideProgramAndRepliesAtOnce) {
  const auto started = std::chrono::steady_clock::now();
  const std::string reply = Converse(CommandPort, "OPEN talk.ppt\r\n\r\n", 10s);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s) << "the empty line must end the reading";
  EXPECT_TRUE(std::regex_match(reply, Reply)) << reply;
  EXPECT_EQ(reply.size(), 143u);
  EXPECT_EQ(LogLines(8), (Texts{"OPEN talk.ppt", "cmd=OPEN", "filename=talk.ppt", "ext=.ppt", "bin=ppt", ResDir,
                               ResDir + "talk.ppt", ""}));
  const auto records = Records.WaitFor(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].Arguments, (Texts{"/S", ResDir + "talk.ppt"}));
  EXPECT_EQ(records[0].WorkingFolder + "/", ResDir);
  EXPECT_TRUE(records[0].StdinIsDevNull);
  EXPECT_EQ(records[0].ExtraDescriptors, "") << "the player must not inherit quelt's sockets";
}

TEST_F(CommandConnection, WithoutTheEmptyLineTheReplyComesAfterFiveSecondsOfSilence) {
  const int s = Connect();
  ASSERT_GE(s, 0);
  const std::string request = "open Clip.MP4\r\n";
  send(s, request.data(), request.size(), MSG_NOSIGNAL);
  const auto sent = std::chrono::steady_clock::now();
  const std::string reply = ReadToEnd(s, 10s);
  const auto waited = std::chrono::steady_clock::now() - sent;
  close(s);
  EXPECT_TRUE(std::regex_match(reply, Reply)) << reply;
  EXPECT_GE(waited, 4500ms);
  EXPECT_EQ(LogLines(5), (Texts{"open Clip.MP4", "cmd=OPEN", "filename=Clip.MP4", "ext=.mp4", "bin=video"}));
  const auto records = Records.WaitFor(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].Arguments, (Texts{"/fullscreen", "/open", "/close", ResDir + "Clip.MP4"}));
}

TEST_F(CommandConnection, CloseNeedsItsSpaceAndAnyCaseAndClosesOnlyThePlayers) {
  struct TCase {
    const char* Request;
    bool Closes;
    Texts Logged;
  };
  const TCase cases[] = {
      {"CLOSE\r\n", false, {"CLOSE"}},
      {"CLOSE \r\n\r\n", true, {"CLOSE ", "cmd=CLOSE", "filename=", ""}},
      {"close x\r\n\r\n", true, {"close x", "cmd=CLOSE", "filename=x", ""}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Request);
    TXProgram player(XtermCommand("MediaPlayerClassicW", "a player"));
    const std::string reply = Converse(CommandPort, c.Request, 10s);
    EXPECT_TRUE(std::regex_match(reply, Reply)) << reply;
    EXPECT_EQ(LogLines(c.Logged.size()), c.Logged);
    // Generous: under an emulator on a busy machine the player itself takes seconds to end.
    if (c.Closes) EXPECT_TRUE(player.WaitForExit(15s));
    else EXPECT_FALSE(player.WaitForExit(500ms)) << "a line without a space is no command";
  }
  EXPECT_TRUE(Quelt->Running());
}

TEST_F(CommandConnection, LinesThatStartNothing) {
  struct TCase {
    const char* Name;
    std::string Request;
    Texts Logged;
  };
  const TCase cases[] = {
      {"leading space gives the empty word", " OPEN talk.ppt\r\n\r\n", {" OPEN talk.ppt", "cmd=", "filename=OPEN talk.ppt", ""}},
      {"unknown extension", "OPEN notes.xyz\r\n\r\n", {"OPEN notes.xyz", "cmd=OPEN", "filename=notes.xyz", "ext=.xyz", "bin=", ""}},
      {"type words compare exactly", "OPEN a.PPT\r\n\r\n", {"OPEN a.PPT", "cmd=OPEN", "filename=a.PPT", "ext=.ppt", "bin=ppt", ResDir, ResDir + "a.PPT", ""}},
      {"double quote", "OPEN a\".ppt\r\n\r\n",
       {"OPEN a\".ppt", "cmd=OPEN", "filename=a\".ppt", "ext=.ppt", "bin=ppt",
        "not started: the file name a\".ppt has a double quote, which the player's arguments cannot carry", ""}},
      {"outside res", "OPEN ..\\secret.ppt\r\n\r\n",
       {"OPEN ..\\secret.ppt", "cmd=OPEN", "filename=..\\secret.ppt", "ext=.ppt", "bin=ppt",
        "not started: the file name ..\\secret.ppt has a .. folder part, leading outside " + ResDir, ""}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string reply = Converse(CommandPort, c.Request, 10s);
    EXPECT_TRUE(std::regex_match(reply, Reply)) << reply;
    EXPECT_EQ(LogLines(c.Logged.size()), c.Logged);
  }
  // ".ppt" is found first, so "a.PPT" opens slides: that one start is the only one.
  const auto records = Records.WaitFor(1, 2s);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].Arguments, (Texts{"/S", ResDir + "a.PPT"}));
  EXPECT_EQ(Records.WaitFor(2, 500ms).size(), 1u);
}

TEST_F(CommandConnection, TwoOpensOnOneConnectionAndTheClockWithoutAFile) {
  const std::string reply = Converse(CommandPort, "OPEN a.ppt\r\nOPEN sub\\b.mp4\r\nOPEN x.clk\r\n\r\n", 10s);
  EXPECT_TRUE(std::regex_match(reply, Reply)) << reply;
  const auto records = Records.WaitFor(3);
  ASSERT_EQ(records.size(), 3u);
  std::vector<Texts> arguments;
  for (const auto& record : records) arguments.push_back(record.Arguments);
  std::sort(arguments.begin(), arguments.end());
  EXPECT_EQ(arguments, (std::vector<Texts>{{}, {"/S", ResDir + "a.ppt"}, {"/fullscreen", "/open", "/close", ResDir + "sub/b.mp4"}}));
}

TEST_F(CommandConnection, AnHttpClientGetsTheReplyWithBodyOk) {
  EXPECT_EQ(RunCommand("test \"$(curl -s --max-time 10 http://127.0.0.1:10080/)\" = OK"), 0);
  const Texts logged = LogLines(3);
  EXPECT_EQ(logged, (Texts{"GET / HTTP/1.1", "cmd=GET", "filename=/ HTTP/1.1"}));
}

TEST_F(CommandConnection, ControllersAtOnceEachGetTheirOwnReplyAndALeavingPeerHarmsNothing) {
  const int waiting = Connect();
  ASSERT_GE(waiting, 0);
  const std::string first = "OPEN a.ppt\r\n";
  send(waiting, first.data(), first.size(), MSG_NOSIGNAL);

  const int leaving = Connect();
  close(leaving);

  // The second controller is served while the first one still holds its connection.
  EXPECT_TRUE(std::regex_match(Converse(CommandPort, "CLOSE \r\n\r\n", 3s), Reply));
  send(waiting, "\r\n", 2, MSG_NOSIGNAL);
  EXPECT_TRUE(std::regex_match(ReadToEnd(waiting, 3s), Reply));
  close(waiting);
  EXPECT_TRUE(Quelt->Running());
}

TEST_F(CommandConnection, EndingWhileControllersAreServedIsPromptAndOrderly) {
  std::vector<int> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(Connect());
    const std::string line = "OPEN held.xyz\r\n";
    send(held.back(), line.data(), line.size(), MSG_NOSIGNAL);
  }
  EXPECT_EQ(LogLines(15).size(), 15u);  // all three lines handled; their handlers now wait for more
  ExpectOrderlyEndWithin(3s);
  for (int s : held) close(s);
}

TEST_F(CommandConnection, AnEndCarriesOutNoFurtherLineWhateverThePeersHaveSent) {
  std::vector<int> busy;
  for (int i = 0; i < 3; ++i) busy.push_back(SendMany(CommandPort, "CLOSE \r\n", 8000));
  ASSERT_TRUE(Log.ReceiveData(10s).has_value()) << "the lines are being carried out";
  ExpectOrderlyEndWithin(5s);
  for (int s : busy) close(s);
}

TEST_F(CommandConnection, APeerThatResetsItsConnectionHasNoFurtherLineCarriedOut) {
  constexpr int Sent = 8000;
  const int s = SendMany(CommandPort, "CLOSE \r\n", Sent);
  ASSERT_GE(s, 0);
  const linger reset{1, 0};
  setsockopt(s, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  close(s);
  // Whatever was carried out before the reset came in is logged soon; then the log falls quiet.
  int handled = 0;
  while (const auto datagram = Log.ReceiveData(1500ms))
    if (datagram->find("] cmd=CLOSE\r\n") != std::string::npos) ++handled;
  EXPECT_LT(handled, Sent / 10) << "lines nobody can have a reply to were carried out";
  EXPECT_TRUE(std::regex_match(Converse(CommandPort, "\r\n", 5s), Reply)) << "still serving";
}

TEST_F(CommandConnection, ALineOverTheBoundIsLoggedAndEndsTheReadingWithoutBeingCarriedOut) {
  // Cut at the bound, the first piece would open a.ppt, which the whole line never named.
  const std::string line = "OPEN a.ppt" + std::string(9000, ' ') + "b.mp4";
  const auto started = std::chrono::steady_clock::now();
  const std::string reply = Converse(CommandPort, line + "\r\nCLOSE \r\n", 10s);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s) << "the over-long line ends the reading";
  EXPECT_TRUE(std::regex_match(reply, Reply)) << reply;
  EXPECT_EQ(LogLines(2), (Texts{line.substr(0, 8192), "not carried out: the line is too long"}));
  EXPECT_FALSE(Log.ReceiveData(500ms).has_value()) << "nothing of it, and nothing after it, is carried out";
  EXPECT_TRUE(Records.WaitFor(1, 1s).empty());
}

TEST_F(CommandConnection, ALineThatComesInPiecesIsCarriedOutWhole) {
  for (const auto gap : {30ms, 300ms}) {
    SCOPED_TRACE(std::to_string(gap.count()) + " ms apart");
    const std::size_t before = Records.Read().size();
    const int s = Connect();
    ASSERT_GE(s, 0);
    send(s, "OPEN ta", 7, MSG_NOSIGNAL);
    std::this_thread::sleep_for(gap);
    const std::string rest = "lk.ppt\r\n\r\n";
    send(s, rest.data(), rest.size(), MSG_NOSIGNAL);
    EXPECT_TRUE(std::regex_match(ReadToEnd(s, 10s), Reply));
    close(s);
    EXPECT_EQ(LogLines(8), (Texts{"OPEN talk.ppt", "cmd=OPEN", "filename=talk.ppt", "ext=.ppt", "bin=ppt", ResDir,
                                 ResDir + "talk.ppt", ""}));
    const auto records = Records.WaitFor(before + 1);
    ASSERT_EQ(records.size(), before + 1);
    EXPECT_EQ(records.back().Arguments, (Texts{"/S", ResDir + "talk.ppt"}));
  }
}

TEST_F(CommandConnection, ALineWithoutItsEndOrWithANulIsLoggedAndNothingOfItIsCarriedOut) {
  struct TCase {
    const char* Name;
    std::string Request;
    bool AtTheWaitsEnd;  // the reply comes when the 5 s wait ends
    Texts Logged;
  };
  const TCase cases[] = {
      {"a piece without CR LF when the wait ends", "OPEN talk", true, {"OPEN talk", "not carried out: the line has no end"}},
      {"a NUL byte", std::string("OPEN ev\0il.ppt\r\nCLOSE \r\n", 24), false,
       {std::string("OPEN ev\0il.ppt", 14), "not carried out: the line holds a NUL byte"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TXProgram player(XtermCommand("MediaPlayerClassicW", "a player"));
    const int s = Connect();
    ASSERT_GE(s, 0);
    send(s, c.Request.data(), c.Request.size(), MSG_NOSIGNAL);
    const auto sent = std::chrono::steady_clock::now();
    EXPECT_TRUE(std::regex_match(ReadToEnd(s, 10s), Reply));
    close(s);
    const auto waited = std::chrono::steady_clock::now() - sent;
    if (c.AtTheWaitsEnd) EXPECT_GE(waited, 4500ms);
    else EXPECT_LT(waited, 3s) << "the line ends the reading";
    EXPECT_EQ(LogLines(c.Logged.size()), c.Logged);
    EXPECT_FALSE(Log.ReceiveData(300ms).has_value()) << "nothing of it, and nothing after it, is carried out";
    EXPECT_FALSE(player.WaitForExit(300ms)) << "no player was closed";
  }
  EXPECT_TRUE(Records.WaitFor(1, 500ms).empty()) << "no player was started";
}

// Whether a datagram that holds Text arrives within TimeOut; those before it are dropped.
bool LogHolds(TUdpListener& Log, const std::string& Text, std::chrono::milliseconds TimeOut) {
  const auto deadline = std::chrono::steady_clock::now() + TimeOut;
  while (const auto datagram = Log.ReceiveData(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())))
    if (datagram->find(Text) != std::string::npos) return true;
  return false;
}

TEST_F(CommandConnection, APeerThatCarriesOutNothingIsAnsweredFiveSecondsAfterItsAcceptWhateverItSends) {
  const int s = Connect();
  ASSERT_GE(s, 0);
  const auto connected = std::chrono::steady_clock::now();
  std::string reply;
  // A line with a space every second, each carried out as nothing; the reply ends it.
  for (int i = 0; i < 12 && reply.empty(); ++i) {
    send(s, " \r\n", 3, MSG_NOSIGNAL);
    reply = ReadToEnd(s, 1s);
  }
  const auto held = std::chrono::steady_clock::now() - connected;
  close(s);
  EXPECT_TRUE(std::regex_match(reply, Reply)) << reply;
  EXPECT_GE(held, 4s);
  EXPECT_LT(held, 8s) << "its lines must not keep the wait going";
}

// Peers of each kind, more than the pool has workers, hold their connections as long as they are
// let; a controller beside them is still answered, and one that sends its lines one by one is
// served line by line. The times are the benchmark's; here the bounds are only generous.
TEST_F(CommandConnection, SlowPeersCannotKeepAControllerOut) {
  struct TKind {
    const char* Name;
    std::string Line;
    std::chrono::milliseconds Shortest, Longest;
  };
  const TKind kinds[] = {
      {"silent", "", 1s, 1s},
      {"a space line every 1 to 4 s", " \r\n", 1s, 4s},
      {"X Y every 4.9 s", "X Y\r\n", 4900ms, 4900ms},
  };
  for (const TKind& kind : kinds) {
    SCOPED_TRACE(kind.Name);
    const std::size_t before = Records.Read().size();
    TSlowPeers peers(CommandPort, 15, kind.Line, kind.Shortest, kind.Longest);
    std::this_thread::sleep_for(1s);  // every worker is held by now
    EXPECT_TRUE(std::regex_match(Converse(CommandPort, "OPEN talk.ppt\r\n\r\n", 30s), Reply)) << "answered in time";
    EXPECT_EQ(Records.WaitFor(before + 1, 5s).size(), before + 1);

    // Its lines come 300 ms apart, the first at once: each is carried out before the next comes.
    const int s = Connect();
    ASSERT_GE(s, 0);
    for (int i = 0; i < 5; ++i) {
      if (i > 0) std::this_thread::sleep_for(300ms);
      send(s, "CLOSE \r\n", 8, MSG_NOSIGNAL);
      EXPECT_TRUE(LogHolds(Log, "] cmd=CLOSE\r\n", 30s)) << "line " << i;
    }
    send(s, "\r\n", 2, MSG_NOSIGNAL);
    EXPECT_TRUE(std::regex_match(ReadToEnd(s, 10s), Reply));
    close(s);
  }
  EXPECT_TRUE(Quelt->Running());
}

// An RST from the peer while the connection waits to be accepted: on Windows that accept fails.
TEST_F(CommandConnection, AConnectionResetBeforeItIsAcceptedLeavesTheServerServing) {
  std::vector<int> holders;
  for (int i = 0; i < 10; ++i) holders.push_back(Connect());
  std::this_thread::sleep_for(300ms);  // every worker holds one
  for (int i = 0; i < 5; ++i) {
    const int s = Connect();
    const linger reset{1, 0};
    setsockopt(s, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(s);
  }
  EXPECT_TRUE(std::regex_match(Converse(CommandPort, "CLOSE \r\n\r\n", 20s), Reply));
  for (int s : holders) close(s);
  EXPECT_TRUE(Quelt->Running());
  EXPECT_EQ(Quelt->Stderr().find("ending"), std::string::npos) << Quelt->Stderr();
}

// The toolkit's GLib event loop ends the process when it cannot make a descriptor for itself
// (GLib's own rule, seen at times under this load): this quelt runs on the toolkit's other loop, so
// that the test sees what the command server does at the limit.
class CommandConnectionAtTheDescriptorLimit : public CommandConnection {
protected:
  TStartExtras Extras() const override { return {{{"QT_NO_GLIB", "1"}}, std::nullopt, {}}; }

  // The port answers before the window shows. The limit comes down once the start is over: the
  // icon, set after the window has mapped, is the start's last step, and it loads the toolkit's
  // image plugins, which a limit come too early would leave unloaded with a line on stderr. The
  // first frame, painted by the loop after that, makes the window's shared image, which the X
  // server hands over as a descriptor: without one to receive it in, the toolkit waits for ever.
  void WaitForTheStartToEnd() const {
    const TXClient x(Display);
    const long pid = Quelt->Pid();
    double difference = 255;
    ASSERT_TRUE(WaitUntil(
        [&] {
          for (const Window window : x.FindByTitle("fmIndex"))
            if (x.Property32(window, "_NET_WM_PID") == std::vector<long>{pid} && !x.Property32(window, "_NET_WM_ICON").empty())
              return (difference = DifferenceFromStretchedPicture(x.Screenshot(x.Geometry(window)), {0, 7})) < 6;
          return false;
        },
        10s))
        << "mean difference from the picture " << difference << "; " << Quelt->Stderr();
  }
};

TEST_F(CommandConnectionAtTheDescriptorLimit, AnExhaustedDescriptorLimitUnderLoadLeavesTheServerServing) {
  WaitForTheStartToEnd();
  const pid_t pid = Quelt->Pid();
  rlimit old{};
  ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, nullptr, &old), 0);
  // Room for a few connections at a time, while thirty controllers press.
  const rlimit tight{static_cast<rlim_t>(OpenDescriptors(pid) + 3), old.rlim_max};
  ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, &tight, nullptr), 0);
  std::atomic<int> answered{0};
  std::vector<std::thread> controllers;
  for (int t = 0; t < 30; ++t)
    controllers.emplace_back([&] {
      for (int i = 0; i < 10; ++i)
        if (std::regex_match(Converse(CommandPort, "CLOSE \r\n\r\n", 30s), Reply)) ++answered;
    });
  for (auto& controller : controllers) controller.join();
  ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, &old, nullptr), 0);
  EXPECT_EQ(answered.load(), 300) << "every controller is answered in the end";
  EXPECT_TRUE(std::regex_match(Converse(CommandPort, "\r\n", 5s), Reply)) << "still serving";
  EXPECT_EQ(Quelt->Stderr(),
            "quelt: the screen is kept on by x11-screensaver\n"
            "quelt: the command server on port 10080 could not take a connection (Too many open files); it goes on\n")
      << "told once";
}

TEST_F(CommandConnection, NamesWithALeadingSeparatorOrADriveAreJoinedBelowRes) {
  const struct {
    std::string Name;
    std::string Path;  // relative to res/
  } cases[] = {
      {"/clip.mp4", "clip.mp4"},
      {"\\sub\\clip.mp4", "sub/clip.mp4"},
      {"//clip.mp4", "clip.mp4"},
      {"C:\\x.mp4", "C:/x.mp4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::size_t before = Records.Read().size();
    EXPECT_TRUE(std::regex_match(Converse(CommandPort, "OPEN " + c.Name + "\r\n\r\n", 10s), Reply));
    const auto records = Records.WaitFor(before + 1);
    ASSERT_EQ(records.size(), before + 1);
    EXPECT_EQ(records.back().Arguments, (Texts{"/fullscreen", "/open", "/close", ResDir + c.Path}));
  }
}

// A field of /proc/<pid>/status as a number: "Threads", "VmRSS" (kB).
long StatusNumber(pid_t Pid, const std::string& Key) {
  std::ifstream status("/proc/" + std::to_string(Pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(Key + ":", 0) == 0) return std::stol(line.substr(Key.size() + 1));
  return -1;
}

TEST_F(CommandConnection, ThousandsOfConnectionsSomeMalformedLeaveItServingWithThreadsAndMemoryBack) {
  // What each kind of controller sends, and whether it stays to read the reply.
  struct TKind {
    std::string Request;
    bool Reads;
  };
  const std::string longLine(200000, 'x');
  const TKind kinds[] = {
      {"OPEN notes.xyz\r\n\r\n", true},
      {"GET / HTTP/1.1\r\nHost: quelt\r\n\r\n", true},
      {std::string("\x01\x02\0\xff garbage\0 \x1b[2J\r\n\r\n", 22), true},
      {"CLOSE " + longLine + "\r\n\r\n", true},
      {"OPEN a.xyz", false},  // leaves at once, without reading
      {"", false},            // connects and leaves
  };
  const auto runControllers = [&](int Threads, int PerThread, std::atomic<int>& Bad) {
    std::vector<std::thread> controllers;
    for (int t = 0; t < Threads; ++t)
      controllers.emplace_back([&, t] {
        for (int i = 0; i < PerThread; ++i) {
          const TKind& kind = kinds[(t + i) % std::size(kinds)];
          if (!kind.Reads) {
            const int s = Connect();
            if (!kind.Request.empty()) send(s, kind.Request.data(), kind.Request.size(), MSG_NOSIGNAL);
            close(s);
          } else if (!std::regex_match(Converse(CommandPort, kind.Request, 10s), Reply)) {
            ++Bad;
          }
        }
      });
    for (auto& controller : controllers) controller.join();
  };

  // Peers that send nothing hold their workers for five seconds meanwhile.
  const auto flood = [&](std::atomic<int>& Bad) {
    std::vector<int> silent;
    for (int i = 0; i < 3; ++i) silent.push_back(Connect());
    runControllers(20, 150, Bad);
    for (int s : silent) {
      EXPECT_TRUE(std::regex_match(ReadToEnd(s, 10s), Reply));
      close(s);
    }
  };

  std::atomic<int> bad{0};
  runControllers(10, 30, bad);  // the pool grows to its size
  ASSERT_EQ(bad.load(), 0);
  // A first flood runs every path once, so that what a path costs the first time it runs (the C
  // library's caches; under an emulator, its translated code) is in the figures before.
  flood(bad);
  ASSERT_EQ(bad.load(), 0);
  const pid_t pid = Quelt->Pid();
  ASSERT_TRUE(WaitUntil([&] { return StatusNumber(pid, "Threads") > 0; }, 1s));
  const long threads = StatusNumber(pid, "Threads");
  const long rss = StatusNumber(pid, "VmRSS");

  flood(bad);
  EXPECT_EQ(bad.load(), 0) << "every controller that waits for it gets the whole reply";

  EXPECT_TRUE(std::regex_match(Converse(CommandPort, "\r\n", 5s), Reply)) << "still serving";
  EXPECT_TRUE(WaitUntil([&] { return StatusNumber(pid, "Threads") == threads; }, 10s))
      << StatusNumber(pid, "Threads") << " threads, " << threads << " before";
  const long rssAfter = StatusNumber(pid, "VmRSS");
  EXPECT_LT(rssAfter, rss + rss / 10 + 1024) << rssAfter << " kB after, " << rss << " kB before";
}

TEST(CommandPortHeld, TheWindowShowsAndClosesAtOnceWithTheStopLine) {
  const int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int reuse = 1;  // earlier tests' connections may still be in TIME_WAIT
  setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(CommandPort);
  ASSERT_EQ(bind(holder, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(holder, 5), 0);

  TUdpListener log(19800);
  TStagedFolder folder;
  TQueltProcess quelt(folder.Executable(), SharedXvfb().Display(), folder.SessionFolder());
  log.TakeOnlyFromProcess(quelt.Pid());
  const auto datagrams = log.ReceiveUntil("[quelt] stop @", 10s);
  ASSERT_FALSE(datagrams.empty());
  EXPECT_EQ(datagrams.front(), "<!>\r\n");
  EXPECT_EQ(datagrams.back().rfind("[quelt] stop @ ", 0), 0u) << datagrams.back();
  const auto status = quelt.WaitForExit(10s);
  ASSERT_TRUE(status && WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 1) << "an end the command server's failure caused is a failure";
  EXPECT_EQ(quelt.Stderr(), "quelt: the screen is kept on by x11-screensaver\n"
                            "quelt: port 10080 is in use by another program; ending\n");
  close(holder);
}

}  // namespace
