#include <chrono>
#include <csignal>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "quelt_process.h"
#include "controller.h"
#include "udp_listener.h"
#include "wait_until.h"
#include "x_client.h"
#include "xvfb_server.h"

using namespace std::chrono_literals;

namespace {

// The one line every start gives, here on Xvfb without a session bus.
const std::string ScreenOn = "quelt: the screen is kept on by x11-screensaver\n";

// quelt staged with the given tables; each case's condition must give its one line on stderr, and an
// ordinary command none.
class Diagnostics : public ::testing::Test {
protected:
  void Start() {
    Quelt = std::make_unique<TQueltProcess>(Folder.Executable(), SharedXvfb().Display(), Folder.SessionFolder());
    ASSERT_TRUE(WaitUntil(
        [&] {
          TXClient x(SharedXvfb().Display());
          return !x.FindByTitle("fmIndex").empty();
        },
        10s));
  }

  // Sends one command and waits for its reply.
  void Command(const std::string& Line) {
    std::string reply;
    ASSERT_TRUE(WaitUntil([&] { return !(reply = Converse(10080, Line + "\r\n\r\n", 5s)).empty(); }, 10s));
  }

  // What quelt printed, but for the line that says once that players start through vfork, which it
  // prints where the system refuses the usual start (under qemu-user): these cases are about the
  // other lines.
  std::string StderrAfterEnd() {
    Quelt->Signal(SIGTERM);
    const auto status = Quelt->WaitForExit(10s);
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    std::string printed = Quelt->Stderr();
    const std::size_t notice = printed.find("quelt: players start through vfork: ");
    if (notice != std::string::npos && (notice == 0 || printed[notice - 1] == '\n'))
      printed.erase(notice, printed.find('\n', notice) + 1 - notice);
    return printed;
  }

  TUdpListener Log{19800};
  TStagedFolder Folder;
  std::unique_ptr<TQueltProcess> Quelt;
};

TEST_F(Diagnostics, AnOrdinaryCommandPrintsNothing) {
  Folder.Write("ext.ini", ".none=nothing\r\n");
  Start();
  Command("OPEN a.none");
  Command("CLOSE ");
  EXPECT_EQ(StderrAfterEnd(), ScreenOn);
}

TEST_F(Diagnostics, ATableThatCannotBeRead) {
  Folder.Write("ext.ini", ".x=video\r\n");
  chmod((Folder.Path() + "bin.ini").c_str(), 0);
  if (geteuid() == 0) {  // root reads any file: a folder in its place cannot be read as a table
    std::remove((Folder.Path() + "bin.ini").c_str());
    mkdir((Folder.Path() + "bin.ini").c_str(), 0700);
  }
  Start();
  EXPECT_EQ(StderrAfterEnd(),
            "quelt: cannot read " + Folder.Path() + "bin.ini; the launch tables stay as far as they were loaded\n" + ScreenOn);
}

TEST_F(Diagnostics, AProgramThatCannotBeStartedAndATypeWithoutProgram) {
  Folder.Write("ext.ini", ".ppt=ppt\r\n.mp4=video\r\n");
  Folder.Write("bin.ini", "ppt=/no/such/player\r\n");
  Start();
  Command("OPEN a.ppt");
  Command("OPEN a.mp4");
  EXPECT_EQ(StderrAfterEnd(),
            ScreenOn + "quelt: cannot start /no/such/player (the \"ppt\" program of bin.ini) in " + Folder.Path() + "res/\n"
            "quelt: bin.ini names no program for \"video\"; nothing started\n");
}

TEST_F(Diagnostics, AFileNameOutsideRes) {
  Folder.Write("ext.ini", ".ppt=ppt\r\n");
  Folder.Write("bin.ini", "ppt=true\r\n");
  Start();
  Command("OPEN /etc/a.ppt");
  Command("OPEN sub\\..\\..\\a.ppt");
  // The first name is joined below res/, so only the second one is refused.
  EXPECT_EQ(StderrAfterEnd(),
            ScreenOn + "quelt: refused the file name sub\\..\\..\\a.ppt: a .. folder part, leading outside " + Folder.Path() + "res/\n");
}

TEST_F(Diagnostics, ANameFromTheNetworkIsEscapedAndCutOnStderrAndKeptExactInTheRunLog) {
  Folder.Write("ext.ini", ".ppt=ppt\r\n");
  Folder.Write("bin.ini", "ppt=true\r\n");
  const std::string res = Folder.Path() + "res/";
  const std::string outside = "a .. folder part, leading outside " + res;
  // The longest name a command line can carry, beyond the operator line's limit for a name.
  const std::string longName = "..\\" + std::string(8000, 'a') + ".ppt";
  const struct {
    const char* Name;
    std::string FileName;
    std::string Shown;  // the name on stderr
    std::string Reason;
  } cases[] = {
      {"a line feed that would forge a line",
       "..\\x\nquelt: port 10080 is in use by another program; ending\n.ppt",
       "..\\x\\x0aquelt: port 10080 is in use by another program; ending\\x0a.ppt", outside},
      {"control bytes and bytes that are no UTF-8", "..\\\x1b]0;owned\x07\x01\x7f\xff\xc2\x9b\t.ppt",
       "..\\\\x1b]0;owned\\x07\\x01\\x7f\\xff\\xc2\\x9b\\x09.ppt", outside},
      {"a name of 8 KB", longName, longName.substr(0, 256) + "...(" + std::to_string(longName.size()) + " bytes)",
       outside},
      {"a double quote", "talk\" /S \"x.ppt", "talk\" /S \"x.ppt",
       "a double quote, which the player's arguments cannot carry"},
  };
  Start();
  std::string expected = ScreenOn;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Command("OPEN " + c.FileName);
    // The run log keeps every byte of the name.
    std::optional<std::string> refusal;
    while ((refusal = Log.ReceiveData(5s)) && refusal->find("] not started: ") == std::string::npos) {
    }
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->substr(22), "not started: the file name " + c.FileName + " has " + c.Reason + "\r\n");
    expected += "quelt: refused the file name " + c.Shown + ": " + c.Reason + "\n";
  }
  EXPECT_EQ(StderrAfterEnd(), expected);
}

TEST_F(Diagnostics, RefusalsAreWrittenAFewASecondAndTheRestCounted) {
  Folder.Write("ext.ini", ".ppt=ppt\r\n");
  Folder.Write("bin.ini", "ppt=true\r\n");
  Start();
  constexpr int Refusals = 300;
  std::string lines;
  for (int i = 0; i < Refusals; ++i) lines += "OPEN ..\\" + std::to_string(i) + ".ppt\r\n";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Converse(10080, lines + "\r\n", 30s).empty());
  const std::string errors = StderrAfterEnd();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);

  int written = 0;
  long counted = 0;
  const std::regex refusal(R"(quelt: refused the file name \.\.\\\d+\.ppt: a \.\. folder part, leading outside .*)");
  const std::regex count(R"(quelt: (\d+) "refused" lines were dropped \(at most 5 of one kind a second\))");
  ASSERT_EQ(errors.rfind(ScreenOn, 0), 0u) << errors;
  std::istringstream text(errors.substr(ScreenOn.size()));
  for (std::string line; std::getline(text, line);) {
    std::smatch number;
    if (std::regex_match(line, refusal)) ++written;
    else if (std::regex_match(line, number, count)) counted += std::stol(number[1]);
    else ADD_FAILURE() << "an unexpected line: " << line;
  }
  // Five in each second that the commands and the end took at most, a window of a second each.
  EXPECT_GE(written, 5);
  EXPECT_LE(written, 5 * (seconds.count() + 1));
  EXPECT_EQ(written + counted, Refusals) << errors;
}

}  // namespace
