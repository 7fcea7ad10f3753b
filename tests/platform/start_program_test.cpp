#include "start_program.h"
#include "start_program_way.h"
#include "command_line.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fake_player.h"
#include "temp_folder.h"

extern char** environ;

namespace {

using Args = std::vector<std::string>;

struct SplitCase {
  const char* Name;
  std::string Line;
  Args Expected;
};

TEST(SplitCommandLine, FollowsTheWindowsRules) {
  const SplitCase cases[] = {
      {"empty", "", {}},
      {"only spaces", "   \t ", {}},
      {"spaces separate", "/fullscreen /open /close", {"/fullscreen", "/open", "/close"}},
      {"runs of spaces and tabs", "  a \t b  ", {"a", "b"}},
      {"quotes group", "/S \"/srv/res/my talk.ppt\"", {"/S", "/srv/res/my talk.ppt"}},
      {"quotes inside an argument", "a\"b c\"d", {"ab cd"}},
      {"empty quotes are an empty argument", "a \"\" b", {"a", "", "b"}},
      {"unclosed quote runs to the end", "\"a b", {"a b"}},
      {"backslashes are literal before other bytes", "C:\\res\\a.ppt \\\\srv\\x", {"C:\\res\\a.ppt", "\\\\srv\\x"}},
      {"backslash quote is a literal quote", "a\\\"b", {"a\"b"}},
      {"two backslashes and a quote give one and group", "\"a\\\\\" b", {"a\\", "b"}},
      {"three backslashes and a quote give one and a quote", "a\\\\\\\"b", {"a\\\"b"}},
      {"trailing backslash in quotes before quote", "\"C:\\res\\\\\"", {"C:\\res\\"}},
      {"doubled quote in a group is a literal quote", "\"a\"\"b\" c", {"a\"b", "c"}},
      {"doubled quote keeps the group open", "a\"b\"\" c d", {"ab\" c d"}},
      {"the design's slide line", "/S \"/opt/q/res/sub/a b.ppt\"", {"/S", "/opt/q/res/sub/a b.ppt"}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(SplitCommandLine(c.Line), c.Expected);
  }
}

// The scheduler state of a thread of this process ('R', 'S', ...), or '?' when it cannot be read.
char ThreadState(pid_t Thread) {
  std::ifstream stat("/proc/self/task/" + std::to_string(Thread) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t end = line.rfind(')');  // the name in parentheses may hold spaces
  return end != std::string::npos && end + 2 < line.size() ? line[end + 2] : '?';
}

// Each test gets a working folder and a record folder; the fake player is reached by absolute
// path, by a path relative to the working folder and by a name found in PATH.
class ProgramStart : public ::testing::Test {
protected:
  void SetUp() override {
    std::filesystem::create_directories(Root + "/app/res/sub");
    std::filesystem::create_directories(Root + "/bin");
    std::filesystem::create_symlink(FakePlayerPath(), Root + "/app/player");
    std::filesystem::create_symlink(FakePlayerPath(), Root + "/bin/quelt-test-player");
    ResDir = Root + "/app/res/";
  }

  // Nothing started here is a child of this process, running or ended.
  static void ExpectNoChildren() {
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
  }

  TPlayerRecords Records;
  TTempFolder Temp{"shell"};
  std::string Root = Temp.Path();
  std::string ResDir;
};

TEST_F(ProgramStart, StartsTheProgramWithTheSplitParametersInTheFolder) {
  ASSERT_TRUE(StartProgram(FakePlayerPath(), "/S \"/srv/res/my talk.ppt\"", ResDir));
  const std::vector<TPlayerRecord> records = Records.WaitFor(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].Arguments, (Args{"/S", "/srv/res/my talk.ppt"}));
  EXPECT_EQ(records[0].WorkingFolder + "/", ResDir);
}

TEST_F(ProgramStart, FindsTheProgramInPathOrRelativeToTheFolder) {
  const std::string path = std::getenv("PATH");
  setenv("PATH", ("/nonexistent:" + Root + "/bin:" + path).c_str(), 1);
  const struct {
    const char* Name;
    std::string File;
  } cases[] = {
      {"absolute path", FakePlayerPath()},
      {"name in PATH", "quelt-test-player"},
      {"path relative to the working folder", "../player"},
      {"path relative to the working folder, in it", "./../player"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::size_t before = Records.Read().size();
    EXPECT_TRUE(StartProgram(c.File, "x", ResDir));
    const std::vector<TPlayerRecord> records = Records.WaitFor(before + 1);
    EXPECT_EQ(records.size(), before + 1);
  }
  setenv("PATH", path.c_str(), 1);
}

TEST_F(ProgramStart, SearchesPathAsTheShellDoes) {
  // Besides the folder with the program: a folder with a file of its name that may not be
  // executed, a file where a folder belongs, and empty entries, which name the working folder the
  // program is started in (not the caller's).
  std::filesystem::create_directories(Root + "/noexec");
  std::ofstream(Root + "/noexec/quelt-test-player") << "#!/bin/sh\n";
  std::ofstream(Root + "/plain-file") << "";
  const std::string bin = Root + "/bin";
  const std::string noexec = Root + "/noexec";
  const std::string app = Root + "/app/";
  const std::string path = std::getenv("PATH");
  const struct {
    const char* Name;
    std::string Path;
    std::string File;
    std::string Folder;
    bool Started;
  } cases[] = {
      {"a leading empty entry", ":/nonexistent", "player", app, true},
      {"an empty entry inside", "/nonexistent::/nonexistent", "player", app, true},
      {"a trailing empty entry", "/nonexistent:", "player", app, true},
      {"no empty entry", "/nonexistent", "player", app, false},
      {"a file that may not be executed is passed over", noexec + ":" + bin, "quelt-test-player", ResDir, true},
      {"an entry that is a file is passed over", Root + "/plain-file:" + bin, "quelt-test-player", ResDir, true},
      {"only a file that may not be executed", noexec, "quelt-test-player", ResDir, false},
      {"a name with a '/' is not searched", bin, "bin/quelt-test-player", ResDir, false},
      {"a name with a '/' is taken in the working folder", "/nonexistent", "../../bin/quelt-test-player", ResDir, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::size_t before = Records.Read().size();
    setenv("PATH", c.Path.c_str(), 1);
    const bool started = StartProgram(c.File, "x", c.Folder);
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(started, c.Started);
    EXPECT_EQ(Records.WaitFor(before + (c.Started ? 1 : 0)).size(), before + (c.Started ? 1 : 0));
  }
  ExpectNoChildren();
}

TEST_F(ProgramStart, NullOrEmptyParametersGiveNoArguments) {
  ASSERT_TRUE(StartProgram(FakePlayerPath(), nullptr, ResDir));
  ASSERT_TRUE(StartProgram(FakePlayerPath(), "", ResDir));
  const std::vector<TPlayerRecord> records = Records.WaitFor(2);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].Arguments, Args{});
  EXPECT_EQ(records[1].Arguments, Args{});
}

TEST_F(ProgramStart, TheProgramGetsAFreshProcessState) {
  // What quelt's own process has that a player must not get: an ignored SIGPIPE, a blocked
  // signal, descriptors that are not close-on-exec, a terminal or pipe as standard input.
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  sigset_t blocked;
  sigset_t oldMask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &blocked, &oldMask);
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  int input[2];
  ASSERT_EQ(pipe(input), 0);
  const int savedStdin = dup(STDIN_FILENO);
  dup2(input[0], STDIN_FILENO);

  const bool started = StartProgram(FakePlayerPath(), "a", ResDir);

  dup2(savedStdin, STDIN_FILENO);
  close(savedStdin);
  for (int fd : {pair[0], pair[1], input[0], input[1]}) close(fd);
  pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  sigaction(SIGPIPE, &previous, nullptr);

  ASSERT_TRUE(started);
  const std::vector<TPlayerRecord> records = Records.WaitFor(1);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].StdinIsDevNull);
  EXPECT_EQ(records[0].ExtraDescriptors, "");
  EXPECT_EQ(records[0].BlockedSignals, "0000000000000000");
  EXPECT_EQ(records[0].IgnoredSignals, "0000000000000000");
  EXPECT_NE(records[0].ParentPid, getpid());
}

TEST_F(ProgramStart, NothingOfTheCallersStateReachesTheProgram) {
  // Each row gives the caller something more that a player must not get, and returns how to take
  // it back: signals past the first 32, a descriptor far up, no standard input at all.
  using TTakeBack = std::function<void()>;
  const struct {
    const char* Name;
    std::function<TTakeBack()> Give;
  } cases[] = {
      {"real-time signals ignored and blocked",
       [] {
         struct sigaction ignore {};
         ignore.sa_handler = SIG_IGN;
         sigaction(SIGRTMIN + 1, &ignore, nullptr);
         sigaction(SIGRTMAX, &ignore, nullptr);
         sigset_t blocked;
         sigemptyset(&blocked);
         sigaddset(&blocked, SIGRTMIN);
         sigaddset(&blocked, SIGRTMAX - 1);
         pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
         return TTakeBack([blocked] {
           pthread_sigmask(SIG_UNBLOCK, &blocked, nullptr);
           std::signal(SIGRTMIN + 1, SIG_DFL);
           std::signal(SIGRTMAX, SIG_DFL);
         });
       }},
      {"a descriptor far above 2, not close-on-exec",
       [] {
         const int far = fcntl(STDERR_FILENO, F_DUPFD, 900);
         return TTakeBack([far] { close(far); });
       }},
      {"standard input closed",
       [] {
         const int saved = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
         close(STDIN_FILENO);
         return TTakeBack([saved] {
           dup2(saved, STDIN_FILENO);
           close(saved);
         });
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::size_t before = Records.Read().size();
    const TTakeBack takeBack = c.Give();
    const bool started = StartProgram(FakePlayerPath(), "a", ResDir);
    takeBack();
    ASSERT_TRUE(started);
    const std::vector<TPlayerRecord> records = Records.WaitFor(before + 1);
    ASSERT_EQ(records.size(), before + 1);
    EXPECT_TRUE(records.back().StdinIsDevNull);
    EXPECT_EQ(records.back().ExtraDescriptors, "");
    EXPECT_EQ(records.back().BlockedSignals, "0000000000000000");
    EXPECT_EQ(records.back().IgnoredSignals, "0000000000000000");
  }
}

TEST_F(ProgramStart, LeavesNoChildAndDoesNotWaitForTheProgram) {
  // The player ends at once; had it been our child, it would now be a zombie.
  ASSERT_TRUE(StartProgram(FakePlayerPath(), "a", ResDir));
  ASSERT_EQ(Records.WaitFor(1).size(), 1u);
  ExpectNoChildren();
  // A program that runs on: the call comes back while it runs.
  ASSERT_TRUE(StartProgram(FakePlayerPath(), "--linger", ResDir));
  const std::vector<TPlayerRecord> records = Records.WaitFor(2);
  ASSERT_EQ(records.size(), 2u);
  const pid_t lingering = records[0].Arguments == Args{"--linger"} ? records[0].Pid : records[1].Pid;
  EXPECT_EQ(kill(lingering, 0), 0);
  ExpectNoChildren();
  kill(lingering, SIGKILL);
}

TEST_F(ProgramStart, WhatCannotBeStartedStartsNothing) {
  std::filesystem::create_directories(Root + "/app/not-a-program");
  {
    std::ofstream script(Root + "/app/not-executable");
    script << "#!/bin/sh\n";
  }
  const struct {
    const char* Name;
    std::string File;
    std::string Folder;
  } cases[] = {
      {"empty program text", "", ResDir},
      {"missing program", Root + "/app/missing", ResDir},
      {"name in no PATH folder", "quelt-no-such-player-anywhere", ResDir},
      {"a folder", "../not-a-program", ResDir},
      {"not executable", "../not-executable", ResDir},
      {"missing working folder", FakePlayerPath(), Root + "/missing/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_FALSE(StartProgram(c.File, "a", c.Folder));
  }
  EXPECT_EQ(Records.Read().size(), 0u);
  ExpectNoChildren();
}

TEST_F(ProgramStart, ManyThreadsStartAtOnce) {
  constexpr int threads = 8;
  constexpr int each = 5;
  std::vector<std::thread> starters;
  for (int t = 0; t < threads; ++t)
    starters.emplace_back([&, t] {
      for (int i = 0; i < each; ++i)
        EXPECT_TRUE(StartProgram(FakePlayerPath(), ("/S \"" + std::to_string(t) + " " + std::to_string(i) + "\"").c_str(), ResDir));
    });
  for (std::thread& starter : starters) starter.join();
  const std::vector<TPlayerRecord> records = Records.WaitFor(threads * each);
  ASSERT_EQ(records.size(), static_cast<std::size_t>(threads * each));
  std::set<std::string> seen;
  for (const TPlayerRecord& record : records) {
    ASSERT_EQ(record.Arguments.size(), 2u);
    EXPECT_EQ(record.Arguments[0], "/S");
    seen.insert(record.Arguments[1]);
    EXPECT_EQ(record.ExtraDescriptors, "");
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(threads * each));
  ExpectNoChildren();
}

TEST_F(ProgramStart, AWaitForAnyChildElsewhereGetsOnlyItsOwn) {
  // Another part of quelt waits for any child of its own, as a process launcher does. The starts
  // made meanwhile hand it none of theirs, and still learn whether the program started.
  ASSERT_TRUE(StartProgram(FakePlayerPath(), "a", ResDir));
  if (ProgramStartsUseVfork())
    GTEST_SKIP() << "the starts take the second way here, whose middle process such a wait can take";
  pid_t own = 0;
  char* const argv[] = {const_cast<char*>("sleep"), const_cast<char*>("30"), nullptr};
  ASSERT_EQ(posix_spawnp(&own, "sleep", nullptr, nullptr, argv, environ), 0);
  std::atomic<pid_t> waiterId = 0;
  pid_t reaped = 0;
  int status = 0;
  std::thread waiter([&] {
    waiterId = gettid();
    reaped = waitpid(-1, &status, 0);
  });
  // The starts begin once the waiter sleeps in its wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((waiterId == 0 || ThreadState(waiterId) != 'S') && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(ThreadState(waiterId), 'S');
  constexpr std::size_t starts = 10;
  for (std::size_t i = 0; i < starts; ++i) EXPECT_TRUE(StartProgram(FakePlayerPath(), "a", ResDir));
  EXPECT_FALSE(StartProgram(Root + "/app/missing", "a", ResDir));
  EXPECT_EQ(Records.WaitFor(starts + 1).size(), starts + 1);
  kill(own, SIGKILL);
  waiter.join();
  EXPECT_EQ(reaped, own);
  EXPECT_TRUE(WIFSIGNALED(status));
  ExpectNoChildren();
}

}  // namespace
