// Closing the players' windows on X11: real xterm windows of the listed classes and titles on the
// tests' X server, and on a server of a test's own, the one connection and the time limit.

#include "command_service.h"

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "temp_folder.h"
#include "wait_until.h"
#include "x_program.h"
#include "xvfb_server.h"

namespace {

using namespace std::chrono_literals;

class ClosePlayers : public ::testing::Test {
protected:
  void SetUp() override { SharedXvfb(); }
  TCommandService Service;
};

TEST_F(ClosePlayers, AsksTheFirstWindowOfEachListedClassAndTitleToClose) {
  TXProgram firstVideo(XtermCommand("MediaPlayerClassicW", "video one"));
  TXProgram secondVideo(XtermCommand("MediaPlayerClassicW", "video two"));
  TXProgram clock(XtermCommand("screenClass", "clock"));
  TXProgram slides(XtermCommand("TfmTindal", "slides"));
  TXProgram titled(XtermCommand("SomePlayer", "MainWindow_Quillmarch8602"));
  TXProgram unlisted(XtermCommand("UnlistedPlayer", "unlisted"));

  Service.ClosePlayers();

  for (TXProgram* closed : {&secondVideo, &clock, &slides, &titled}) EXPECT_TRUE(closed->WaitForExit(10s));
  EXPECT_TRUE(firstVideo.Running());
  EXPECT_TRUE(unlisted.Running());
}

TEST_F(ClosePlayers, NothingToCloseIsNothingToDo) {
  TXProgram unlisted(XtermCommand("UnlistedPlayer", "unlisted"));
  Service.ClosePlayers();
  Service.CloseWindowByClass("NoSuchClass");
  Service.CloseWindowByTitle("No such title");
  EXPECT_FALSE(unlisted.WaitForExit(300ms));
}

TEST_F(ClosePlayers, ManyThreadsCloseAtOnce) {
  std::vector<std::unique_ptr<TXProgram>> videos;
  for (int i = 0; i < 4; ++i) videos.push_back(std::make_unique<TXProgram>(XtermCommand("MediaPlayerClassicW", "v")));
  TXProgram unlisted(XtermCommand("UnlistedPlayer", "unlisted"));
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) workers.emplace_back([this] { Service.ClosePlayers(); });
  for (std::thread& worker : workers) worker.join();
  // Searches that run at the same time may find the same window, so at least one closes.
  std::size_t closed = 0;
  WaitUntil(
      [&] {
        closed = 0;
        for (auto& video : videos) closed += video->Running() ? 0 : 1;
        return closed > 0;
      },
      10s);
  EXPECT_GE(closed, 1u);
  EXPECT_TRUE(unlisted.Running());
}

// On an X server of the test's own, which logs the clients it lets in and can be stopped.
TEST_F(ClosePlayers, OneConnectionForAllFourAndATimeLimitWhenTheServerStops) {
  const TTempFolder folder("audit");
  const TXvfbServer server(folder.Path() + "/connections");
  const TDisplayVariable display(server.Display());
  {
    SCOPED_TRACE("a server that answers");
    TXProgram video(XtermCommand("MediaPlayerClassicW", "video"), server.Display());
    TXProgram titled(XtermCommand("SomePlayer", "MainWindow_Quillmarch8602"), server.Display());
    const int before = server.ConnectionsLogged(getpid());
    Service.ClosePlayers();
    EXPECT_EQ(server.ConnectionsLogged(getpid()), before + 1);
    EXPECT_TRUE(video.WaitForExit(10s));
    EXPECT_TRUE(titled.WaitForExit(10s));
  }
  TXProgram clock(XtermCommand("screenClass", "clock"), server.Display());
  {
    SCOPED_TRACE("a stopped server");
    const TStoppedServer stopped(server);
    const auto start = std::chrono::steady_clock::now();
    Service.ClosePlayers();
    // The session's limit (window_session.cpp) with a wide margin: it gave up, it was not timed.
    EXPECT_LE(std::chrono::steady_clock::now() - start, 1s + 2s);
  }
  SCOPED_TRACE("the same server once it goes on");
  EXPECT_FALSE(clock.WaitForExit(300ms));
  Service.ClosePlayers();
  EXPECT_TRUE(clock.WaitForExit(10s));
}

}  // namespace
