// Closing the players' windows on Windows: real top-level windows of the fake player
// (tests/support/fake_player_main_win.cpp), found by their Win32 class and caption. Under wine they
// need a display of the test's own (QUELT_WINE_XVFB).

#include "command_service.h"

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <windows.h>

#include "player_window.h"
#include "temp_folder.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;

class ClosePlayers : public ::testing::Test {
protected:
  // A player window in this test's folder.
  std::unique_ptr<const TPlayerWindow> Player(const std::string& ClassName, const std::string& Title) const {
    return std::make_unique<TPlayerWindow>(Temp.Path(), ClassName, Title);
  }

  // The process whose window the system finds first for that class.
  static DWORD FirstWindowsProcess(const char* ClassName) {
    DWORD process = 0;
    if (const HWND window = FindWindowA(ClassName, nullptr)) GetWindowThreadProcessId(window, &process);
    return process;
  }

  TTempFolder Temp{"close"};
  TCommandService Service;
};

TEST_F(ClosePlayers, AsksTheFirstWindowOfEachListedClassAndTitleToClose) {
  const auto firstVideo = Player("MediaPlayerClassicW", "video one");
  const auto secondVideo = Player("MediaPlayerClassicW", "video two");
  const auto clock = Player("screenClass", "clock");
  const auto slides = Player("TfmTindal", "slides");
  const auto titled = Player("SomePlayer", "MainWindow_Quillmarch8602");
  const auto unlisted = Player("UnlistedPlayer", "unlisted");
  const DWORD foundFirst = FirstWindowsProcess("MediaPlayerClassicW");
  ASSERT_NE(foundFirst, 0u);
  const TPlayerWindow& closedVideo = foundFirst == firstVideo->ProcessId() ? *firstVideo : *secondVideo;
  const TPlayerWindow& keptVideo = foundFirst == firstVideo->ProcessId() ? *secondVideo : *firstVideo;

  Service.ClosePlayers();

  for (const TPlayerWindow* closed : {&closedVideo, clock.get(), slides.get(), titled.get()}) {
    EXPECT_TRUE(closed->WaitForExit(10s));
    EXPECT_EQ(closed->HowClosed(), "SC_CLOSE");
  }
  EXPECT_TRUE(keptVideo.Running());
  EXPECT_TRUE(unlisted->Running());
}

TEST_F(ClosePlayers, NothingToCloseIsNothingToDo) {
  const auto unlisted = Player("UnlistedPlayer", "unlisted");
  Service.ClosePlayers();
  EXPECT_FALSE(Service.CloseWindowByClass("NoSuchClass"));
  EXPECT_FALSE(Service.CloseWindowByTitle("No such title"));
  EXPECT_FALSE(unlisted->WaitForExit(300ms));
  EXPECT_EQ(unlisted->HowClosed(), "");
}

TEST_F(ClosePlayers, ManyThreadsCloseAtOnce) {
  std::vector<std::unique_ptr<const TPlayerWindow>> videos;
  for (int i = 0; i < 4; ++i) videos.push_back(Player("MediaPlayerClassicW", "v"));
  const auto unlisted = Player("UnlistedPlayer", "unlisted");
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) workers.emplace_back([this] { Service.ClosePlayers(); });
  for (std::thread& worker : workers) worker.join();
  // Searches that run at the same time may find the same window, so at least one closes.
  std::size_t closed = 0;
  WaitUntil(
      [&] {
        closed = 0;
        for (const auto& video : videos) closed += video->Running() ? 0 : 1;
        return closed > 0;
      },
      10s);
  EXPECT_GE(closed, 1u);
  EXPECT_TRUE(unlisted->Running());
}

}  // namespace
