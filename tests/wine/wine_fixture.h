#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "network_namespace.h"
#include "udp_listener.h"
#include "windows_folder.h"
#include "wine_prefix.h"

// quelt.exe under wine for one test: a network namespace of its own, so that the ports 10080 and
// 19800 are the test's alone and tests run side by side; in it a log listener on 19800, which only
// the prefix's programs can reach, and a prefix with its own wineserver; a folder unpacked as
// a user would; the binary's Xvfb. The test's main thread stays in the namespace, so its
// controllers connect there.
class WineQuelt : public ::testing::Test {
protected:
  void SetUp() override;

  // Starts quelt.exe (the test folder's, or Executable) and waits until it has logged its start
  // marker, its tables and what keeps the screen on (kept in StartLog) and its command port
  // answers; WineDebug as for TWinePrefix::Start.
  void StartAndWaitForService(const std::string& Executable = "", const std::string& WineDebug = "-all");
  // Starts quelt.exe and waits until a Windows program finds its window by class and caption.
  void StartAndWaitForWindow();

  // window_probe.exe in the prefix: "find", "close" or "syscommand-close", "-" for no class or title.
  TCommandResult Probe(const std::string& Action, const std::string& ClassName, const std::string& Title) const;

  // The end that Esc or WM_CLOSE brings: the stop line is the last datagram, nothing follows it,
  // and the exit code is 0.
  void ExpectOrderlyEnd();

  // The texts of the next Count log lines, without time stamp and CR LF.
  std::vector<std::string> LogLines(std::size_t Count);

  // The design's first reply, the same for every request.
  static bool IsTheReply(const std::string& Reply);

  TWindowsFolder Folder;
  std::string Display;
  std::optional<TNetworkNamespace> Space;
  std::optional<TInNamespace> InSpace;
  std::optional<TUdpListener> Log;
  std::optional<TWinePrefix> Prefix;
  std::unique_ptr<TChildProcess> Quelt;
  std::vector<std::string> StartLog;
};

inline constexpr unsigned short CommandPort = 10080;
