// quelt under a service manager: the notifications reach the manager's socket named by
// NOTIFY_SOCKET, here the test's own.

#include <chrono>
#include <csignal>
#include <optional>
#include <string>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "controller.h"
#include "notify_listener.h"
#include "quelt_process.h"
#include "xvfb_server.h"

using namespace std::chrono_literals;

namespace {

constexpr unsigned short CommandPort = 10080;

class ServiceManager : public ::testing::Test {
protected:
  std::unique_ptr<TQueltProcess> Start(const std::optional<std::string>& WatchdogUsec) {
    TStartExtras extras;
    extras.Environment = {{"NOTIFY_SOCKET", Manager.Name()}, {"WATCHDOG_USEC", WatchdogUsec.value_or("")}};
    return std::make_unique<TQueltProcess>(Folder.Executable(), SharedXvfb().Display(), Folder.SessionFolder(), extras);
  }

  // The next notification that is not a watchdog ping, within the time.
  std::optional<std::string> NextBesidesPings(std::chrono::milliseconds TimeOut) {
    const auto deadline = std::chrono::steady_clock::now() + TimeOut;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto message = Manager.Receive(std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now()));
      if (message != "WATCHDOG=1") return message;
    }
    return std::nullopt;
  }

  TStagedFolder Folder;
  TNotifyListener Manager;
};

TEST_F(ServiceManager, ReadyOnceThePortListensThenWatchdogPingsThenStopping) {
  auto quelt = Start("200000");  // a ping every 100 ms
  ASSERT_EQ(Manager.Receive(10s), "READY=1") << quelt->Stderr();
  EXPECT_NE(Converse(CommandPort, "\r\n", 5s).find("200 OK"), std::string::npos) << "ready means the port answers";
  for (int ping = 0; ping < 3; ++ping) {
    SCOPED_TRACE(ping);
    EXPECT_EQ(Manager.Receive(5s), "WATCHDOG=1");
  }
  quelt->Signal(SIGTERM);
  EXPECT_EQ(NextBesidesPings(5s), "STOPPING=1");
  const auto status = quelt->WaitForExit(10s);
  ASSERT_TRUE(status && WIFEXITED(*status)) << "quelt did not end in order";
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_FALSE(Manager.Receive(0ms).has_value()) << "nothing after the stop";
}

TEST_F(ServiceManager, WithoutAWatchdogNoPings) {
  auto quelt = Start(std::nullopt);
  ASSERT_EQ(Manager.Receive(10s), "READY=1") << quelt->Stderr();
  // Three of the intervals above pass without a datagram.
  EXPECT_FALSE(Manager.Receive(300ms).has_value());
  quelt->Signal(SIGTERM);
  EXPECT_EQ(Manager.Receive(5s), "STOPPING=1");
  EXPECT_TRUE(quelt->WaitForExit(10s).has_value());
}

TEST_F(ServiceManager, NeverReadyWhileAnotherProgramHoldsThePort) {
  const int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Binds despite the earlier tests' connections in TIME_WAIT, as quelt does.
  const int on = 1;
  setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(CommandPort);
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(bind(holder, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(holder, 1), 0);
  auto quelt = Start("200000");
  const auto status = quelt->WaitForExit(10s);
  close(holder);
  ASSERT_TRUE(status && WIFEXITED(*status)) << "quelt did not end in order";
  EXPECT_EQ(WEXITSTATUS(*status), 1);
  EXPECT_FALSE(Manager.Receive(0ms).has_value()) << "a start that failed is never ready";
}

}  // namespace
