#include "shell_execute.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

std::vector<std::string> SplitCommandLine(const std::string& Line) {
  std::vector<std::string> arguments;
  std::size_t i = 0;
  const std::size_t size = Line.size();
  while (true) {
    while (i < size && (Line[i] == ' ' || Line[i] == '\t')) ++i;
    if (i >= size) break;
    std::string argument;
    bool quoted = false;
    while (i < size && (quoted || (Line[i] != ' ' && Line[i] != '\t'))) {
      if (Line[i] == '\\') {
        std::size_t backslashes = 0;
        while (i < size && Line[i] == '\\') ++backslashes, ++i;
        if (i < size && Line[i] == '"') {
          argument.append(backslashes / 2, '\\');
          if (backslashes % 2 == 1) {
            argument += '"';
            ++i;
          }
        } else {
          argument.append(backslashes, '\\');
        }
      } else if (Line[i] == '"') {
        if (quoted && i + 1 < size && Line[i + 1] == '"') {
          argument += '"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        argument += Line[i++];
      }
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

namespace {

// Everything the started program needs, built before the fork: after it, in a child of a
// multithreaded process, only async-signal-safe calls are allowed, so nothing may allocate.
struct TLaunch {
  std::vector<std::string> Candidates;  // the paths to try, in order
  std::vector<std::string> Arguments;   // argv, argv[0] included
  std::vector<char*> Argv;
  std::string Directory;
  int OpenMax = 1024;
};

std::vector<std::string> CandidatePaths(const std::string& File) {
  if (File.find('/') != std::string::npos) return {File};
  const char* path = std::getenv("PATH");
  const std::string search = path != nullptr ? path : "/bin:/usr/bin";
  std::vector<std::string> candidates;
  std::size_t start = 0;
  while (true) {
    const std::size_t colon = search.find(':', start);
    const std::string folder = search.substr(start, colon == std::string::npos ? colon : colon - start);
    // An empty entry names the working folder, as in every PATH search.
    candidates.push_back(folder.empty() ? File : folder + "/" + File);
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return candidates;
}

// Closes every descriptor from Lowest up, except Keep (which is Lowest or above).
void CloseDescriptorsFrom(int Lowest, int Keep, int OpenMax) {
  // close_range needs Linux 5.9; older kernels get the loop.
  const bool below = Keep == Lowest || close_range(static_cast<unsigned>(Lowest), static_cast<unsigned>(Keep - 1), 0) == 0;
  if (below && close_range(static_cast<unsigned>(Keep + 1), ~0u, 0) == 0) return;
  for (int fd = Lowest; fd < OpenMax; ++fd)
    if (fd != Keep) close(fd);
}

[[noreturn]] void Fail(int Report, int Error) {
  [[maybe_unused]] const ssize_t written = write(Report, &Error, sizeof Error);
  _exit(127);
}

// The started program's side of the fork: the process state a freshly started program expects,
// then the exec. Reports errno on Report (close-on-exec, so a good exec reports nothing).
[[noreturn]] void BecomeProgram(const TLaunch& Launch, int Report) {
  // The report goes above the standard descriptors, which are set up next (it sits among them
  // only when quelt was started with some of them closed).
  if (Report <= STDERR_FILENO) Report = fcntl(Report, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &standard, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  const int input = open("/dev/null", O_RDONLY);
  if (input < 0) Fail(Report, errno);
  if (input != STDIN_FILENO) {
    if (dup2(input, STDIN_FILENO) < 0) Fail(Report, errno);
    if (input > STDERR_FILENO) close(input);
  }
  if (!Launch.Directory.empty() && chdir(Launch.Directory.c_str()) != 0) Fail(Report, errno);
  CloseDescriptorsFrom(STDERR_FILENO + 1, Report, Launch.OpenMax);

  // Try the paths like a PATH search does: go on past a path that is missing or not allowed.
  int error = ENOENT;
  for (const std::string& candidate : Launch.Candidates) {
    execve(candidate.c_str(), Launch.Argv.data(), environ);
    if (errno != ENOENT && errno != ENOTDIR && errno != EACCES) {
      error = errno;
      break;
    }
    if (errno == EACCES) error = EACCES;
  }
  Fail(Report, error);
}

}  // namespace

bool ShellExecuteA(const std::string& File, const char* Parameters, const std::string& Directory) {
  if (File.empty()) return false;
  TLaunch launch;
  launch.Candidates = CandidatePaths(File);
  launch.Arguments.push_back(File);
  if (Parameters != nullptr)
    for (std::string& argument : SplitCommandLine(Parameters)) launch.Arguments.push_back(std::move(argument));
  for (std::string& argument : launch.Arguments) launch.Argv.push_back(argument.data());
  launch.Argv.push_back(nullptr);
  launch.Directory = Directory;
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    launch.OpenMax = static_cast<int>(limit.rlim_cur);

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return false;
  // No signal handler may run in the children before they reset the dispositions: a handler of
  // quelt's would act for quelt there. The mask is restored here right after the fork.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  // Two forks: the middle process starts the program and ends at once, so the program is
  // re-parented to init (or the session's subreaper), which reaps it. The caller reaps only the
  // short-lived middle process, and never a child another thread is waiting for.
  const pid_t middle = fork();
  if (middle == 0) {
    close(report[0]);
    const pid_t program = fork();
    if (program == 0) BecomeProgram(launch, report[1]);
    if (program < 0) Fail(report[1], errno);
    _exit(0);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  close(report[1]);
  if (middle < 0) {
    close(report[0]);
    return false;
  }
  while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
  }
  // The report's write end closes at the exec, so end of file means the program runs.
  int error = 0;
  ssize_t got;
  do {
    got = read(report[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  close(report[0]);
  return got == 0;
}
