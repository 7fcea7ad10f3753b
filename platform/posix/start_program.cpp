#include "start_program.h"
#include "start_program_way.h"

#include <atomic>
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
#include "diagnostics.h"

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
  int Report;                // the second way: a pipe's close-on-exec write end for Error; else -1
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

// Under the second way the memory may be a copy (an emulator makes the middle process a fork), so
// the reason goes through the pipe as well.
QUELT_UNSANITIZED int Fail(TStartArea& Start, int Error) {
  Start.Error = Error;
  if (Start.Report >= 0) syscall(SYS_write, Start.Report, &Error, sizeof Error);
  return 127;
}

// How the middle process and a program that failed to start end. qemu-user runs the second way's
// clones as forks of its own many-threaded process, and a plain exit (what glibc's clone makes of
// the function's return) takes a lock of qemu's there that a thread of quelt starting a thread may
// have held at the fork, for good; exit_group takes none. On a kernel both end a process of one
// thread alike.
[[noreturn]] QUELT_UNSANITIZED void EndProcess(int Status) {
  syscall(SYS_exit_group, Status);
  __builtin_unreachable();
}

// Closes the descriptors From to To, both included. close_range needs Linux 5.9; older kernels get
// the loop, up to the limit of open descriptors.
QUELT_UNSANITIZED void CloseDescriptors(unsigned From, unsigned To, int OpenMax) {
  if (From > To || syscall(SYS_close_range, From, To, 0) == 0) return;
  for (unsigned fd = From; fd <= To && fd < static_cast<unsigned>(OpenMax); ++fd) syscall(SYS_close, fd);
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
  // Every descriptor above 2, close-on-exec or not (the copy of /dev/null among them), but the
  // report pipe, which the exec closes. close_range needs Linux 5.9; older kernels get the loop.
  if (start.Report < 0) {
    CloseDescriptors(STDERR_FILENO + 1, ~0u, start.OpenMax);
  } else {
    CloseDescriptors(STDERR_FILENO + 1, static_cast<unsigned>(start.Report) - 1, start.OpenMax);
    CloseDescriptors(static_cast<unsigned>(start.Report) + 1, ~0u, start.OpenMax);
  }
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

QUELT_UNSANITIZED int RunProgram(void* Area) { EndProcess(BecomeProgram(Area)); }

// The middle process: starts the program, sharing the memory and waiting (CLONE_VFORK) until it
// has executed or ended, and ends, so that the program is re-parented to init (or the session's
// subreaper), which reaps it. A program that failed to start has ended; the middle process reaps
// it before it ends itself.
QUELT_UNSANITIZED int RunMiddle(void* Area) {
  TStartArea& start = *static_cast<TStartArea*>(Area);
  const int program = __clone(RunProgram, start.ProgramStack + StackBytes, CLONE_VM | CLONE_VFORK | SIGCHLD, Area);
  if (program < 0)
    Fail(start, errno);
  else if (start.Error != 0)
    syscall(SYS_wait4, program, nullptr, 0, nullptr);
  EndProcess(0);
}

// The middle process of the first way has no exit signal. qemu-user refuses such a clone (EINVAL),
// and so may a sandbox's system call filter (EINVAL, or ENOSYS); the second way is the same start
// with SIGCHLD as the middle's exit signal, the clone that glibc's vfork makes on arm64, which
// qemu-user runs as a fork. Once the first way is refused, every later start takes the second.
std::atomic<bool> FirstWayRefused {false};

bool IsRefusal(int Error) { return Error == EINVAL || Error == ENOSYS; }

// Once, from whichever start learns it first.
void TakeTheSecondWay(int Error) {
  if (FirstWayRefused.exchange(true)) return;
  Diagnose(TDiagnosticKind::Notice, std::string("players start through vfork: the system refused a start in quelt's memory without an exit signal (") +
                                     (Error == EINVAL ? "EINVAL" : "ENOSYS") + ")");
}

// A descriptor of the pipe above 2: the program's standard descriptors are set up before its exec,
// and one of them may be free in the caller (a closed standard input).
int AboveStandard(int Descriptor) {
  if (Descriptor > STDERR_FILENO) return Descriptor;
  const int moved = fcntl(Descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  close(Descriptor);
  return moved;
}

// The second way: the middle process is an ordinary child for its short life (a wait for any child
// elsewhere could take it, which the first way's cannot be), so the start's result comes through a
// close-on-exec pipe rather than from the middle: the program writes why it failed, and an exec,
// the program's end and the middle's end each close a write end, so the read sees the end of the
// pipe once the program has executed or failed. With signals blocked, as for the first way.
bool StartWithExitSignal(TStartArea& Start) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  const int readEnd = AboveStandard(ends[0]);
  Start.Report = AboveStandard(ends[1]);
  if (readEnd < 0 || Start.Report < 0) {
    if (readEnd >= 0) close(readEnd);
    if (Start.Report >= 0) close(Start.Report);
    return false;
  }
  TKernelSignalSet previous = 0;
  syscall(SYS_rt_sigprocmask, SIG_SETMASK, &AllSignals, &previous, sizeof(TKernelSignalSet));
  const int middle = __clone(RunMiddle, Start.MiddleStack + StackBytes, CLONE_VM | CLONE_VFORK | SIGCHLD, &Start);
  syscall(SYS_rt_sigprocmask, SIG_SETMASK, &previous, nullptr, sizeof(TKernelSignalSet));
  close(Start.Report);
  int error = middle < 0 ? errno : 0;
  if (middle >= 0) {
    ssize_t got = 0;
    while ((got = read(readEnd, &error, sizeof error)) < 0 && errno == EINTR) {
    }
    if (got != static_cast<ssize_t>(sizeof error)) error = 0;
    // A wait for any child elsewhere may have taken it already (ECHILD): then it is reaped too.
    while (waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  close(readEnd);
  return middle >= 0 && error == 0;
}

}  // namespace

bool StartProgram(const std::string& File, const char* Parameters, const std::string& Directory) {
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

  start.Report = -1;
  if (FirstWayRefused.load()) return StartWithExitSignal(start);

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
  const int error = errno;
  syscall(SYS_rt_sigprocmask, SIG_SETMASK, &previous, nullptr, sizeof(TKernelSignalSet));
  if (middle < 0) {
    if (!IsRefusal(error)) return false;
    TakeTheSecondWay(error);
    return StartWithExitSignal(start);
  }
  while (waitpid(middle, nullptr, __WCLONE) < 0 && errno == EINTR) {
  }
  return start.Error == 0;
}

bool ProgramStartsUseVfork() { return FirstWayRefused.load(); }
