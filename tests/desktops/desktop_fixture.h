#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "headless_compositor.h"
#include "private_namespaces.h"

// A test on a headless compositor run as the session user. A compositor that cannot start on this
// machine skips the test with the reason; nothing else does.
class DesktopTest : public ::testing::Test {
protected:
  // Starts the compositor; call at the start of the test with ASSERT_NO_FATAL_FAILURE, then return
  // when IsSkipped().
  void StartCompositor(const std::string& Name) {
    if (!NamespaceProblem().empty()) GTEST_SKIP() << Name << " cannot start here: " << NamespaceProblem();
    User = SessionUser();
    if (!User) GTEST_SKIP() << Name << " cannot start here: there is no user nobody to run it as";
    try {
      Compositor = std::make_unique<THeadlessCompositor>(Name, *User);
    } catch (const std::exception& e) {
      GTEST_SKIP() << Name << " cannot start here: " << e.what();
    }
  }

  // A native window: foot with that app id and title, once the compositor shows it (where it can
  // tell).
  std::unique_ptr<TChildProcess> OpenNative(const std::string& AppId, const std::string& Title) {
    auto foot = std::make_unique<TChildProcess>(
        std::vector<std::string>{"foot", "--app-id=" + AppId, "--title=" + Title, "sleep", "60"},
        Compositor->ClientEnvironment(), User);
    WaitForWindowOf(*foot);
    return foot;
  }

  // An XWayland window: xterm of that class and title, once XWayland maps it.
  std::unique_ptr<TChildProcess> OpenXWayland(const std::string& ClassName, const std::string& Title);

  void WaitForWindowOf(TChildProcess& Program);

  std::optional<TSessionUser> User;
  std::unique_ptr<THeadlessCompositor> Compositor;
};
