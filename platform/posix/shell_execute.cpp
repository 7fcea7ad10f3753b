#include "shell_execute.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "command_line.h"

extern char** environ;

// glibc's clone() under its other exported name. ThreadSanitizer wraps clone() as if the new
// process had a copy of the memory: in the child, its wrapper resets the runtime's record of every
// other thread, which here is quelt's own record. No sanitizer wraps __clone.
extern "C" int __clone(int (*Function)(void*), void* Stack, int Flags, void* Argument, ...) noexcept;

namespace {

// The middle process and the program (until its exec) share quelt's memory and run on stacks of
// their own with the calling thread's thread pointer, while that thread waits. A sanitizer's
// instrumentation there would take them for the calling thread and update its records from the
// wrong stack, so their functions have none, and they call the kernel directly (syscall): the
// sanitizers' wrappers of open, close or sigaction would record the change as quelt's.
#if defined(__clang__)
#define QUELT_UNSANITIZED __attribute__((disable_sanitizer_instrumentation, no_sanitize("address", "thread", "undefined")))
#else
#define QUELT_UNSANITIZED __attribute__((no_sanitize("address", "thread", "undefined")))
#endif

// The kernel's sigaction and signal set, which are not libc's (whose set has 1024 bits): all zero
// is SIG_DFL with no flags and an empty mask. This layout is the one of x86-64 and arm64.
struct TKernelSigaction {
  void* Handler;
  unsigned long Flags;
  void* Restorer;
  std::uint64_t Mask;
};
using TKernelSignalSet = std::uint64_t;
static_assert(NSIG - 1 == 64, "the kernel's signal set has 64 bits here");
constexpr TKernelSigaction DefaultAction {};
constexpr TKernelSignalSet NoSignals = 0;
constexpr TKernelSignalSet AllSignals = ~TKernelSignalSet {0};

// Room for the few frames of the middle process and of the program before its exec; neither
// recurses or has an array of its own.
constexpr std::size_t StackBytes = 8192;

// What the middle process and the program read and write: plain pointers into memory that the
// caller builds before the start and keeps until both are done (after the clone, only
// async-signal-safe system calls are allowed, so nothing there may allocate), and their stacks.
struct TStartArea {
  const char* const* Paths;  // the paths to try, in order, ended by a null pointer
  char* const* Argv;         // argv[0] included, ended by a null pointer
  char* const* Environment;
  const char* Directory;     // null: the caller's working folder
  int OpenMax;
  int Error;                 // why the start failed, written by the middle process or the program
  alignas(16) std::byte MiddleStack[StackBytes];
  alignas(16) std::byte ProgramStack[StackBytes];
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

QUELT_UNSANITIZED int Fail(TStartArea& Start, int Error) {
  Start.Error = Error;
  return 127;
}

// The program's side, in a process of its own on quelt's memory until the exec: the process state
// a freshly started program expects, then the exec. Its return value is its exit status.
QUELT_UNSANITIZED int BecomeProgram(void* Area) {
  TStartArea& start = *static_cast<TStartArea*>(Area);
  // Every signal to its default action before any is let through: a handler would run quelt's
  // code in this process, and an ignored signal would stay ignored in the program. SIGKILL and
  // SIGSTOP refuse, and are at their default anyway.
  for (int signal = 1; signal < NSIG; ++signal)
    syscall(SYS_rt_sigaction, signal, &DefaultAction, nullptr, sizeof(TKernelSignalSet));

  const long input = syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDONLY);
  if (input < 0) return Fail(start, errno);
  if (input != STDIN_FILENO && syscall(SYS_dup3, input, STDIN_FILENO, 0) < 0) return Fail(start, errno);
  // Before the exec: a path with a '/', and an empty PATH entry, are taken relative to it.
  if (start.Directory != nullptr && syscall(SYS_chdir, start.Directory) != 0) return Fail(start, errno);
  // Every descriptor above 2, close-on-exec or not (the copy of /dev/null among them). close_range
  // needs Linux 5.9; older kernels get the loop.
  if (syscall(SYS_close_range, STDERR_FILENO + 1, ~0u, 0) != 0)
    for (int fd = STDERR_FILENO + 1; fd < start.OpenMax; ++fd) syscall(SYS_close, fd);
  syscall(SYS_rt_sigprocmask, SIG_SETMASK, &NoSignals, nullptr, sizeof(TKernelSignalSet));

  // Try the paths like a PATH search does: go on past a path that is missing or not allowed.
  int error = ENOENT;
  for (const char* const* path = start.Paths; *path != nullptr; ++path) {
    syscall(SYS_execve, *path, start.Argv, start.Environment);
    if (errno != ENOENT && errno != ENOTDIR && errno != EACCES) return Fail(start, errno);
    if (errno == EACCES) error = EACCES;
  }
  return Fail(start, error);
}

// The middle process: starts the program, sharing the memory and waiting (CLONE_VFORK) until it
// has executed or ended, and ends, so that the program is re-parented to init (or the session's
// subreaper), which reaps it. A program that failed to start has ended; the middle process reaps
// it before it ends itself.
QUELT_UNSANITIZED int RunMiddle(void* Area) {
  TStartArea& start = *static_cast<TStartArea*>(Area);
  const int program = __clone(BecomeProgram, start.ProgramStack + StackBytes, CLONE_VM | CLONE_VFORK | SIGCHLD, Area);
  if (program < 0)
    start.Error = errno;
  else if (start.Error != 0)
    syscall(SYS_wait4, program, nullptr, 0, nullptr);
  return 0;
}

}  // namespace

bool ShellExecuteA(const std::string& File, const char* Parameters, const std::string& Directory) {
  if (File.empty()) return false;
  const std::vector<std::string> candidates = CandidatePaths(File);
  std::vector<const char*> paths;
  for (const std::string& candidate : candidates) paths.push_back(candidate.c_str());
  paths.push_back(nullptr);
  std::vector<std::string> arguments {File};
  if (Parameters != nullptr)
    for (std::string& argument : SplitCommandLine(Parameters)) arguments.push_back(std::move(argument));
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  TStartArea start;
  start.Paths = paths.data();
  start.Argv = argv.data();
  start.Environment = environ;
  start.Directory = Directory.empty() ? nullptr : Directory.c_str();
  start.OpenMax = 1024;
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    start.OpenMax = static_cast<int>(limit.rlim_cur);
  start.Error = 0;

  // No signal may be handled in the new processes before the program has reset the dispositions:
  // a handler of quelt's would act on quelt's memory there. So every signal is blocked from here
  // until the start is over, glibc's own too (pthread_sigmask leaves those out); the processes
  // inherit the mask.
  TKernelSignalSet previous = 0;
  syscall(SYS_rt_sigprocmask, SIG_SETMASK, &AllSignals, &previous, sizeof(TKernelSignalSet));
  // The middle process shares the memory, so nothing is copied, and this thread waits until it
  // has ended (CLONE_VFORK), by when the program has executed or failed. It has no exit signal:
  // no SIGCHLD reaches quelt for it, and a waitpid(-1) elsewhere in quelt does not see it (only
  // one with __WALL or __WCLONE would). It is reaped here by its id, so the start never takes a
  // child that another part of quelt waits for.
  const int middle = __clone(RunMiddle, start.MiddleStack + StackBytes, CLONE_VM | CLONE_VFORK, &start);
  syscall(SYS_rt_sigprocmask, SIG_SETMASK, &previous, nullptr, sizeof(TKernelSignalSet));
  if (middle < 0) return false;
  while (waitpid(middle, nullptr, __WCLONE) < 0 && errno == EINTR) {
  }
  return start.Error == 0;
}
