#include "top_level_windows.h"
#include "wayland_toplevels.h"

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "scoped_variable.h"
#include "temp_folder.h"

namespace {

using namespace std::chrono_literals;

// A compositor that has stopped answering: its socket takes connections into its queue and never
// reads them. Named wayland-0, the name a client library guesses when WAYLAND_DISPLAY is unset.
class TSilentCompositor {
public:
  explicit TSilentCompositor(int Backlog = 16) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    Path.copy(address.sun_path, sizeof address.sun_path - 1);
    EXPECT_EQ(bind(FSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(FSocket, Backlog), 0);
  }
  ~TSilentCompositor() { close(FSocket); }
  TSilentCompositor(const TSilentCompositor&) = delete;
  TSilentCompositor& operator=(const TSilentCompositor&) = delete;

  // Whether a client has connected since the last look.
  bool WasReached() const {
    const int client = accept4(FSocket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (client < 0) return false;
    close(client);
    return true;
  }

  TTempFolder Folder{"wayland"};
  std::string Path = Folder.Path() + "/wayland-0";

private:
  int FSocket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
};

// The time one call took, and what it returned.
std::pair<std::size_t, std::chrono::steady_clock::duration> TimedClose() {
  const auto started = std::chrono::steady_clock::now();
  const std::size_t asked = CloseToplevelsElsewhere({"TfmTindal"}, {"MainWindow_Quillmarch8602"});
  return {asked, std::chrono::steady_clock::now() - started};
}

const auto Bound = std::chrono::milliseconds(AnswerLimitMs) + 1s;

TEST(WaylandToplevels, OnlyTheSocketThatWaylandDisplayNamesIsTriedAndASilentOneHoldsACallAtMostTheBound) {
  TSilentCompositor compositor;
  const struct {
    const char* Name;
    std::optional<std::string> WaylandDisplay;
    bool RuntimeFolderSet;
    bool Reached;
  } rows[] = {
      {"a path", compositor.Path, false, true},
      {"a name in XDG_RUNTIME_DIR", "wayland-0", true, true},
      {"a name without XDG_RUNTIME_DIR", "wayland-0", false, false},
      {"WAYLAND_DISPLAY unset: no name is guessed", std::nullopt, true, false},
      {"WAYLAND_DISPLAY empty", "", true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    const TScopedVariable display("WAYLAND_DISPLAY", row.WaylandDisplay);
    const TScopedVariable runtime("XDG_RUNTIME_DIR",
                                  row.RuntimeFolderSet ? std::optional(compositor.Folder.Path()) : std::nullopt);
    const TScopedVariable socket("WAYLAND_SOCKET", std::nullopt);
    const auto [asked, held] = TimedClose();
    EXPECT_EQ(asked, 0u);
    EXPECT_LT(held, Bound);
    EXPECT_EQ(compositor.WasReached(), row.Reached);
  }
}

TEST(WaylandToplevels, ACompositorThatTakesNoNewConnectionIsNotWaitedFor) {
  TSilentCompositor compositor(0);
  const TScopedVariable display("WAYLAND_DISPLAY", compositor.Path);
  // The queue holds as many as the kernel allows a backlog of 0; once it is full, a connect that
  // waited would wait for good.
  std::vector<int> queued;
  for (int i = 0; i < 4; ++i) {
    const int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    compositor.Path.copy(address.sun_path, sizeof address.sun_path - 1);
    if (connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) queued.push_back(client);
    else close(client);
  }
  ASSERT_FALSE(queued.empty());
  EXPECT_EQ(TimedClose().first, 0u);
  for (int client : queued) close(client);
}

TEST(WaylandToplevels, SeveralThreadsAtOnceEachHeldAtMostTheBound) {
  TSilentCompositor compositor;
  const TScopedVariable display("WAYLAND_DISPLAY", compositor.Path);
  std::vector<std::pair<std::size_t, std::chrono::steady_clock::duration>> results(8);
  {
    std::vector<std::jthread> callers;
    for (auto& result : results) callers.emplace_back([&result] { result = TimedClose(); });
  }
  for (const auto& [asked, held] : results) {
    EXPECT_EQ(asked, 0u);
    EXPECT_LT(held, Bound);
  }
}

}  // namespace
