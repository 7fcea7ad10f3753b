// The C reference of the player start benchmark: the start quelt's StartProgram makes, written as
// plainly as C allows, from a process made as big as quelt, starting PROGRAM COUNT times with the
// design's slide parameters.
//
//   bench_start_reference clone|spawn PROGRAM COUNT FOLDER
//
// clone: a middle process that shares the memory (clone with CLONE_VM and CLONE_VFORK) starts the
//   program the same way and ends, so that the program is re-parented. The program sets default
//   signal dispositions, /dev/null as standard input and FOLDER as its working folder, closes every
//   descriptor above 2, empties its signal mask and executes; a failure is written to the shared
//   memory. The same calls as StartProgram, without its PATH search and argument split.
// spawn: one posix_spawn with the same file actions and attributes; the program is a child of this
//   process, reaped after the time is taken. For scale: one start, no middle process.
//
// Prints "rss_kb R threads T" and then, for each start, the nanoseconds from the call to its return
// (the program has been executed then). Exits 1 when a start failed.

#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "big_process.h"

extern char** environ;

enum { StackBytes = 8192, KernelSignalSetBytes = (NSIG - 1) / 8 };

struct Start {
  const char* Program;
  char* const* Arguments;
  const char* Folder;
  int Error;
  _Alignas(16) char MiddleStack[StackBytes];
  _Alignas(16) char ProgramStack[StackBytes];
};

// The program's side: raw system calls only, on the memory it shares with the caller.
static int BecomeProgram(void* Argument) {
  struct Start* start = Argument;
  const unsigned long standard[8] = {0};  // SIG_DFL, no flags, an empty mask
  for (int signal = 1; signal < NSIG; ++signal)
    syscall(SYS_rt_sigaction, signal, standard, NULL, KernelSignalSetBytes);
  const long input = syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDONLY);
  if (input < 0 || (input != STDIN_FILENO && syscall(SYS_dup3, input, STDIN_FILENO, 0) < 0) ||
      syscall(SYS_chdir, start->Folder) != 0 || syscall(SYS_close_range, 3, ~0U, 0) != 0) {
    start->Error = errno;
    return 127;
  }
  const unsigned long none = 0;
  syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, NULL, KernelSignalSetBytes);
  syscall(SYS_execve, start->Program, start->Arguments, environ);
  start->Error = errno;
  return 127;
}

static int RunMiddle(void* Argument) {
  struct Start* start = Argument;
  const int program = clone(BecomeProgram, start->ProgramStack + StackBytes, CLONE_VM | CLONE_VFORK | SIGCHLD, start);
  if (program < 0)
    start->Error = errno;
  else if (start->Error != 0)
    syscall(SYS_wait4, program, NULL, 0, NULL);
  return 0;
}

static int StartByClone(struct Start* Start) {
  const unsigned long all = ~0UL;
  unsigned long previous = 0;
  syscall(SYS_rt_sigprocmask, SIG_SETMASK, &all, &previous, KernelSignalSetBytes);
  Start->Error = 0;
  const int middle = clone(RunMiddle, Start->MiddleStack + StackBytes, CLONE_VM | CLONE_VFORK, Start);
  const int error = errno;
  syscall(SYS_rt_sigprocmask, SIG_SETMASK, &previous, NULL, KernelSignalSetBytes);
  if (middle < 0) return error;
  while (waitpid(middle, NULL, __WCLONE) < 0 && errno == EINTR) {
  }
  return Start->Error;
}

static int StartBySpawn(const struct Start* Start, pid_t* Program) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, Start->Folder);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  const int error = posix_spawn(Program, Start->Program, &actions, &attributes, Start->Arguments, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return error;
}

int main(int argc, char** argv) {
  const int byClone = argc == 5 && strcmp(argv[1], "clone") == 0;
  if (argc != 5 || (!byClone && strcmp(argv[1], "spawn") != 0)) {
    fprintf(stderr, "usage: bench_start_reference clone|spawn PROGRAM COUNT FOLDER\n");
    return 2;
  }
  char* arguments[] = {argv[2], "/S", "/srv/res/my talk.ppt", NULL};
  static struct Start start;
  start.Program = argv[2];
  start.Arguments = arguments;
  start.Folder = argv[4];
  const int count = atoi(argv[3]);
  MakeProcessLikeQuelt();
  PrintProcessSize();
  for (int i = 0; i < count; ++i) {
    pid_t program = 0;
    const long long begin = NowNanoseconds();
    const int error = byClone ? StartByClone(&start) : StartBySpawn(&start, &program);
    const long long end = NowNanoseconds();
    if (error != 0) {
      fprintf(stderr, "start %d of %s failed: %s\n", i, argv[2], strerror(error));
      return 1;
    }
    if (!byClone) waitpid(program, NULL, 0);
    printf("%lld\n", end - begin);
  }
  return 0;
}
