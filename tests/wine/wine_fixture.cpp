#include "wine_fixture.h"

#include <regex>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "loopback.h"
#include "wait_until.h"
#include "xvfb_server.h"

using namespace std::chrono_literals;

namespace {

// A wine program starts in about a second with a cold prefix: the waits are generous.
constexpr auto StartLimit = 30s;

bool CommandPortAnswers() {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = loopback::Address(CommandPort);
  const bool connected = connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  close(s);  // at once: quelt logs nothing for a peer that sends nothing
  return connected;
}

}  // namespace

void WineQuelt::SetUp() {
  if (const auto why = NamespacesUnavailable()) GTEST_SKIP() << *why;
  Display = SharedXvfb().Display();
  Space.emplace("wine");
  InSpace.emplace(*Space);
  Log.emplace(19800);
  // Nothing but the prefix's programs can reach a port of this namespace, so the listener takes all
  // it receives. (Naming a source would not do: the sockets are the wineserver's, and a second
  // instance's is gone before its datagrams are looked at.)
  // A fresh prefix starts its desktop process at its first window. On a busy machine that start
  // now and then fails for good (no display driver; an X error in its first requests), and so would
  // every program of the test: the desktop is made and seen to work first, on a new prefix when not.
  for (int attempt = 1;; ++attempt) {
    Prefix.emplace(Display);
    if (WaitUntil([&] { return Probe("desktop", "-", "-").ExitCode == 0; }, 10s)) break;
    ASSERT_LT(attempt, 3) << "no prefix of " << attempt << " got a desktop";
  }
}

void WineQuelt::StartAndWaitForService(const std::string& Executable, const std::string& WineDebug) {
  Quelt = Prefix->Start({Executable.empty() ? Folder.Executable() : Executable}, WineDebug);
  // The start marker, the four table texts and what keeps the screen on come before the server
  // opens.
  StartLog = Log->ReceiveUntil("\r\n", StartLimit);
  ASSERT_EQ(StartLog.size(), 2u) << Quelt->Stderr();
  ASSERT_EQ(StartLog[0], "<!>\r\n");
  for (int i = 0; i < 4; ++i) {
    auto text = Log->ReceiveData(10s);
    ASSERT_TRUE(text.has_value());
    StartLog.push_back(std::move(*text));
  }
  ASSERT_TRUE(WaitUntil(CommandPortAnswers, StartLimit)) << Quelt->Stderr();
}

void WineQuelt::StartAndWaitForWindow() {
  Quelt = Prefix->Start({Folder.Executable()});
  ASSERT_TRUE(WaitUntil([&] { return Probe("find", "TfmIndex", "fmIndex").ExitCode == 0 || !Quelt->Running(); },
                        StartLimit));
  ASSERT_TRUE(Quelt->Running()) << Quelt->Stderr();
  // The window can be found from the moment it is made, before the command server opens.
  ASSERT_TRUE(WaitUntil(CommandPortAnswers, StartLimit)) << Quelt->Stderr();
}

TCommandResult WineQuelt::Probe(const std::string& Action, const std::string& ClassName,
                                const std::string& Title) const {
  return Prefix->Run({WindowProbePath(), Action, ClassName, Title});
}

void WineQuelt::ExpectOrderlyEnd() {
  const auto end = Log->ReceiveUntil("[quelt.exe] stop @", 15s);
  ASSERT_FALSE(end.empty()) << "no stop line";
  EXPECT_EQ(end.back().rfind("[quelt.exe] stop @ ", 0), 0u) << end.back();
  const auto status = Quelt->WaitForExit(15s);
  ASSERT_TRUE(status.has_value()) << "quelt.exe did not end";
  ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
  EXPECT_EQ(WEXITSTATUS(*status), 0) << Quelt->Stderr();
  EXPECT_TRUE(Log->ReceiveUntilProbe().empty()) << "the stop line is the last datagram";
}

std::vector<std::string> WineQuelt::LogLines(std::size_t Count) {
  static const std::regex lineShape(R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] ([^]*)\r\n)");
  std::vector<std::string> texts;
  while (texts.size() < Count) {
    const auto datagram = Log->ReceiveData(10s);
    if (!datagram) break;
    std::smatch parts;
    EXPECT_TRUE(std::regex_match(*datagram, parts, lineShape)) << *datagram;
    texts.push_back(parts[1]);
  }
  return texts;
}

bool WineQuelt::IsTheReply(const std::string& Reply) {
  static const std::regex reply(
      "HTTP/1\\.1 200 OK\r\nServer: quelt\r\nContent-Type: text/plain; charset=UTF-8\r\n"
      "Now: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\r\nConnection: close\r\nContent-Length: 2\r\n\r\nOK\r\n");
  return Reply.size() == 143 && std::regex_match(Reply, reply);
}
