#include "custom_server_socket.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "loopback.h"
#include "process_threads.h"
#include "server_socket.h"
#include "server_socket_thread.h"
#include "socket_fixture.h"
#include "wait_until.h"

// The listening component's cases that look into Linux itself: the kernel's table of connections
// in TIME_WAIT, the system call a thread is blocked in, and the process's descriptor limit.

namespace {

using namespace std::chrono_literals;

// A worker, or another thread of the test, blocked in accept.
bool SomeThreadInAccept(const std::vector<int>& Tasks) {
  for (int task : Tasks)
    if (SystemCallOf(task) == SYS_accept4) return true;
  return false;
}

// The descriptors this process holds open.
std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// Connections on 127.0.0.1 in TIME_WAIT whose local port is Port.
int TimeWaitOn(int Port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  int count = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (state == "06" && std::stoi(local.substr(local.find(':') + 1), nullptr, 16) == Port) ++count;
  }
  return count;
}

TEST(ServerSocketOpenClose, RebindsAPortRightAfterAnEndDespiteTimeWait) {
  int port = 0;
  {
    TServerSocket first(nullptr);
    ListenOnLoopback(first);
    // The server closes first, so its side of the connection stays in TIME_WAIT.
    first.OnAccept = [](TObject*, TCustomWinSocket* ClientSocket) {
      ClientSocket->SendLine("bye", "\r\n");
      ClientSocket->Close();
    };
    first.Open();
    port = ServerPort(first);
    loopback::TFd client = loopback::Connect(port);
    EXPECT_EQ(loopback::ReceiveAll(client.Get()), "bye\r\n");
  }
  ASSERT_TRUE(WaitUntil([&] { return TimeWaitOn(port) > 0; }));
  // Without the option the port is taken.
  loopback::TFd plain(socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  EXPECT_NE(bind(plain.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  TServerSocket second(nullptr);
  second.SetLocalPort(std::to_string(port));  // all local addresses, as the command server binds
  TEventLog log;
  log.Watch(second);
  second.Open();
  EXPECT_TRUE(second.Listening());
  EXPECT_EQ(log.Events(), TEvents{"create"});
}

TEST(ServerSocketThreads, ALateErrorAfterCloseGoesNowhere) {
  std::atomic<int> errors{0};
  std::atomic<int> accepted{0};
  TServerSocket server(nullptr);
  ListenOnLoopback(server);
  server.OnError = [&](TObject*, std::int32_t&) { ++errors; };
  server.OnAccept = [&](TObject*, TCustomWinSocket*) { ++accepted; };
  server.Open();
  const int port = ServerPort(server);

  // A thread of the test waits in accept first and takes the next connection, so the worker that
  // the accept thread wakes for it finds the queue empty and stays blocked in accept.
  std::atomic<int> thiefTask{0};
  std::vector<loopback::TFd> stolen;
  std::mutex stolenMutex;
  std::atomic<bool> stop{false};
  const TSocketHandle listening = server.Handle();
  std::thread thief([&stolen, &stolenMutex, &stop, &thiefTask, listening] {
    thiefTask = static_cast<int>(gettid());
    while (!stop) {
      const int fd = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      std::lock_guard lock(stolenMutex);
      stolen.emplace_back(fd);
    }
  });
  ASSERT_TRUE(WaitUntil([&] { return thiefTask.load() != 0 && SystemCallOf(thiefTask) == SYS_accept4; }));
  std::vector<loopback::TFd> clients;
  // The worker may win the race for a connection, about every other time; a later one then goes to
  // the thief. Twenty tries leave the test to chance about once in a million runs.
  bool workerWaits = false;
  for (int attempt = 0; attempt < 20 && !workerWaits; ++attempt) {
    clients.push_back(loopback::Connect(port));
    workerWaits = WaitUntil([&] { return SomeThreadInAccept(ThreadsNamed("quelt-worker")); }, 1s);
  }
  ASSERT_TRUE(workerWaits);
  stop = true;

  server.Close();  // the worker's accept and the thief's fail now; only the worker is inside the guard
  thief.join();
  EXPECT_TRUE(WaitUntil([] { return !SomeThreadInAccept(ThreadsNamed("quelt-worker")); }));
  EXPECT_TRUE(PoolThreadsGone());
  EXPECT_EQ(errors.load(), 0);
}

// Descriptors run out: accept fails with EMFILE while connections wait. That is no failure of the
// listening socket: it goes to OnAcceptError, accepting pauses rather than spins, and once a
// descriptor is free again the waiting connections are served.
TEST(ServerSocketThreads, AnAcceptThatRunsOutOfDescriptorsLeavesTheSocketListening) {
  std::atomic<int> errors{0};
  std::mutex codesMutex;
  std::vector<int> acceptErrors;
  TServerSocket server(nullptr);
  ListenOnLoopback(server);
  server.OnError = [&](TObject*, std::int32_t&) { ++errors; };
  server.OnAcceptError = [&](TObject*, std::int32_t& Code) {
    std::lock_guard lock(codesMutex);
    acceptErrors.push_back(Code);
  };
  // The pool is filled first, its every worker held at once: making a thread is no part of the
  // case, and a new thread is one that the undefined-behaviour sanitizer cannot check without
  // descriptors (its check of a type's table reads that memory through a pipe).
  std::atomic<int> held{0};
  int poolSize = 0;
  server.OnAccept = [&](TObject*, TCustomWinSocket* ClientSocket) {
    if (held.load() < poolSize) {
      ++held;
      WaitUntil([&] { return held.load() >= poolSize; }, 5s);
    }
    ClientSocket->SendLine("OK", "\r\n");
  };
  server.Open();
  poolSize = server.GetServerThread()->ThreadCacheSize();
  const int port = ServerPort(server);
  const std::size_t descriptors = OpenDescriptors();
  {
    std::vector<loopback::TFd> early;
    for (int i = 0; i < poolSize; ++i) early.push_back(loopback::Connect(port));
    for (auto& client : early) ASSERT_EQ(loopback::ReceiveAll(client.Get()), "OK\r\n");
  }
  ASSERT_EQ(server.GetServerThread()->PoolSize(), static_cast<std::size_t>(poolSize));
  // A client sees the end at the worker's shutdown, before the worker closes its handle: such a
  // handle, closed under the limit, would leave a descriptor free for an accept.
  ASSERT_TRUE(WaitUntil([&] { return OpenDescriptors() <= descriptors; })) << OpenDescriptors() << " > " << descriptors;
  // The clients' sockets are made first: once the limit is down, they only connect.
  std::vector<loopback::TFd> clients;
  for (int i = 0; i < 3; ++i) clients.emplace_back(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  // No descriptor left: the lowest free number is the first one accept would take.
  const int lowestFree = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lowestFree, 0);
  close(lowestFree);
  const rlimit none{static_cast<rlim_t>(lowestFree), old.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
  const sockaddr_in address = loopback::Address(port);
  for (auto& client : clients) connect(client.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const bool failed = WaitUntil([&] {
    std::lock_guard lock(codesMutex);
    return !acceptErrors.empty();
  }, 5s);
  std::this_thread::sleep_for(300ms);
  const std::size_t failures = [&] {
    std::lock_guard lock(codesMutex);
    return acceptErrors.size();
  }();
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
  ASSERT_TRUE(failed);
  // A spinning accept would fail tens of thousands of times in 300 ms; a pause of 50 ms, a few.
  EXPECT_LT(failures, 40u);
  {
    std::lock_guard lock(codesMutex);
    EXPECT_EQ(acceptErrors.front(), EMFILE);
  }
  for (auto& client : clients) EXPECT_EQ(loopback::ReceiveAll(client.Get()), "OK\r\n");
  EXPECT_EQ(errors.load(), 0);
  EXPECT_TRUE(server.Listening());
}

}  // namespace
