#include <chrono>
#include <csignal>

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

  std::string StderrAfterEnd() {
    Quelt->Signal(SIGTERM);
    const auto status = Quelt->WaitForExit(10s);
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    return Quelt->Stderr();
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

}  // namespace
