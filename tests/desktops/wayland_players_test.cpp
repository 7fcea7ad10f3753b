// Players on headless Wayland compositors: native windows found and asked to close through the
// compositor (sway), nothing where the compositor lists no windows (cage), and a compositor that
// stops answering holds no caller beyond the bound.

#include "top_level_windows.h"
#include "wayland_toplevels.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "desktop_fixture.h"
#include "quelt_process.h"
#include "scoped_variable.h"

using namespace std::chrono_literals;

namespace {

using Texts = std::vector<std::string>;

class WaylandPlayers : public DesktopTest {
protected:
  // This process as a client of the compositor.
  std::unique_ptr<TScopedVariable> Connect() {
    return std::make_unique<TScopedVariable>("WAYLAND_DISPLAY", Compositor->WaylandSocket());
  }
};

// Two windows of one app id (only one may close), one whose title is listed, one unlisted.
TEST_F(WaylandPlayers, OnSwayTheFirstOfEachAppIdAndTitleIsAskedToClose) {
  ASSERT_NO_FATAL_FAILURE(StartCompositor("sway"));
  if (IsSkipped()) return;
  const auto connected = Connect();
  const struct {
    const char* Name;
    Texts AppIds;
    Texts Titles;
    std::size_t Asked;
    int OfThePair;     // how many of the two TfmTindal windows close
    bool TitledCloses;  // the screenClass window titled MainWindow_Quillmarch8602
    bool UnlistedCloses;
  } rows[] = {
      {"an app id", {"TfmTindal"}, {}, 1, 1, false, false},
      {"a title", {}, {"MainWindow_Quillmarch8602"}, 1, 0, true, false},
      {"app id and title of one window", {"screenClass"}, {"MainWindow_Quillmarch8602"}, 1, 0, true, false},
      {"all three names", {"TfmTindal", "screenClass"}, {"unlisted"}, 3, 1, true, true},
      {"byte for byte: letter case, a space", {"tfmtindal"}, {"MainWindow_Quillmarch8602 "}, 0, 0, false, false},
      {"a title is no app id, nor an app id a title", {"MainWindow_Quillmarch8602"}, {"TfmTindal"}, 0, 0, false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    auto first = OpenNative("TfmTindal", "one");
    auto second = OpenNative("TfmTindal", "two");
    auto titled = OpenNative("screenClass", "MainWindow_Quillmarch8602");
    auto unlisted = OpenNative("unlisted", "unlisted");
    EXPECT_EQ(CloseToplevelsElsewhere(row.AppIds, row.Titles), row.Asked);
    const auto closed = [](TChildProcess& Window) { return !Window.Running(); };
    const auto pairClosed = [&] { return int(closed(*first)) + int(closed(*second)); };
    EXPECT_TRUE(WaitUntil(
        [&] {
          return pairClosed() >= row.OfThePair && (!row.TitledCloses || closed(*titled)) &&
                 (!row.UnlistedCloses || closed(*unlisted));
        },
        10s));
    // What is left must stay: a wrong request would have closed a window by now as fast.
    WaitUntil([&] { return pairClosed() > row.OfThePair || (!row.TitledCloses && closed(*titled)) ||
                           (!row.UnlistedCloses && closed(*unlisted)); },
              500ms);
    EXPECT_EQ(pairClosed(), row.OfThePair);
    EXPECT_EQ(closed(*titled), row.TitledCloses);
    EXPECT_EQ(closed(*unlisted), row.UnlistedCloses);
  }
}

TEST_F(WaylandPlayers, OnSwaySeveralThreadsAtOnceEachCloseTheirOwn) {
  ASSERT_NO_FATAL_FAILURE(StartCompositor("sway"));
  if (IsSkipped()) return;
  const auto connected = Connect();
  const Texts appIds = {"player-a", "player-b", "player-c", "player-d"};
  std::vector<std::unique_ptr<TChildProcess>> windows;
  for (const std::string& appId : appIds) windows.push_back(OpenNative(appId, appId));
  std::vector<std::size_t> asked(2 * appIds.size(), 99);
  {
    std::vector<std::jthread> callers;
    for (std::size_t i = 0; i < asked.size(); ++i)
      callers.emplace_back([&, i] {
        // Half of them name windows that do not exist.
        asked[i] = CloseToplevelsElsewhere({i < appIds.size() ? appIds[i] : "none-" + std::to_string(i)}, {});
      });
  }
  for (std::size_t i = 0; i < asked.size(); ++i) EXPECT_EQ(asked[i], i < appIds.size() ? 1u : 0u) << i;
  for (auto& window : windows) EXPECT_TRUE(window->WaitForExit(10s));
}

TEST_F(WaylandPlayers, OnSwayAStoppedCompositorHoldsEachCallerAtMostTheBound) {
  ASSERT_NO_FATAL_FAILURE(StartCompositor("sway"));
  if (IsSkipped()) return;
  const auto connected = Connect();
  auto window = OpenNative("TfmTindal", "one");
  Compositor->Stop();
  std::vector<std::chrono::steady_clock::duration> held(4);
  std::vector<std::size_t> asked(held.size(), 99);
  {
    std::vector<std::jthread> callers;
    for (std::size_t i = 0; i < held.size(); ++i)
      callers.emplace_back([&, i] {
        const auto started = std::chrono::steady_clock::now();
        asked[i] = CloseToplevelsElsewhere({"TfmTindal"}, {});
        held[i] = std::chrono::steady_clock::now() - started;
      });
  }
  for (std::size_t i = 0; i < held.size(); ++i) {
    EXPECT_EQ(asked[i], 0u) << i;
    EXPECT_LT(held[i], std::chrono::milliseconds(AnswerLimitMs) + 1s) << i;
  }
  Compositor->Continue();
  EXPECT_TRUE(window->Running());
  EXPECT_EQ(CloseToplevelsElsewhere({"TfmTindal"}, {}), 1u) << "answering again, the compositor is asked as before";
  EXPECT_TRUE(window->WaitForExit(10s));
}

TEST_F(WaylandPlayers, OnCageNothingIsListedSoNothingIsAsked) {
  ASSERT_NO_FATAL_FAILURE(StartCompositor("cage"));
  if (IsSkipped()) return;
  const auto connected = Connect();
  auto window = OpenNative("TfmTindal", "MainWindow_Quillmarch8602");
  EXPECT_EQ(CloseToplevelsElsewhere({"TfmTindal"}, {"MainWindow_Quillmarch8602"}), 0u);
  EXPECT_FALSE(window->WaitForExit(500ms));
}

}  // namespace
