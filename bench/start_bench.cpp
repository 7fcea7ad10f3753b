// quelt's side of the player start benchmark: StartProgram starts a tiny program COUNT times, one
// after the other, from a process made as big as quelt, with the design's slide parameters.
//
//   bench_start_quelt [--second-way] PROGRAM COUNT FOLDER
//
// --second-way: the kernel refuses the usual start first, as qemu-user does (a system call filter,
// harness/refused_clone.h), so that every start takes StartProgram's second way.
// Prints "rss_kb R threads T" and then, for each start, the nanoseconds from the call to its return
// (the program has been executed then). Exits 1 when a start failed or took the other way.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "big_process.h"
#include "refused_clone.h"
#include "start_program.h"
#include "start_program_way.h"

int main(int argc, char** argv) {
  const bool secondWay = argc == 5 && std::string(argv[1]) == "--second-way";
  if (argc != 4 && !secondWay) {
    std::fprintf(stderr, "usage: bench_start_quelt [--second-way] PROGRAM COUNT FOLDER\n");
    return 2;
  }
  // Before the threads are made, so that the filter binds them too.
  if (secondWay && !RefuseCloneWithoutExitSignal(EINVAL)) {
    std::perror("bench_start_quelt: seccomp");
    return 1;
  }
  const std::string program = argv[argc - 3];
  const int count = std::atoi(argv[argc - 2]);
  const std::string folder = argv[argc - 1];
  MakeProcessLikeQuelt();
  PrintProcessSize();
  for (int i = 0; i < count; ++i) {
    const long long start = NowNanoseconds();
    const bool started = StartProgram(program, "/S \"/srv/res/my talk.ppt\"", folder);
    const long long end = NowNanoseconds();
    if (!started) {
      std::fprintf(stderr, "start %d of %s failed\n", i, program.c_str());
      return 1;
    }
    std::printf("%lld\n", end - start);
  }
  if (ProgramStartsUseVfork() != secondWay) {
    std::fprintf(stderr, "the starts took the %s way\n", secondWay ? "usual" : "second");
    return 1;
  }
  return 0;
}
