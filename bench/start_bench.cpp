// quelt's side of the player start benchmark: ShellExecuteA starts a tiny program COUNT times, one
// after the other, from a process made as big as quelt, with the design's slide parameters.
//
//   bench_start_quelt PROGRAM COUNT FOLDER
//
// Prints "rss_kb R threads T" and then, for each start, the nanoseconds from the call to its return
// (the program has been executed then). Exits 1 when a start failed.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "big_process.h"
#include "shell_execute.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_start_quelt PROGRAM COUNT FOLDER\n");
    return 2;
  }
  const std::string program = argv[1];
  const int count = std::atoi(argv[2]);
  const std::string folder = argv[3];
  MakeProcessLikeQuelt();
  PrintProcessSize();
  for (int i = 0; i < count; ++i) {
    const long long start = NowNanoseconds();
    const bool started = ShellExecuteA(program, "/S \"/srv/res/my talk.ppt\"", folder);
    const long long end = NowNanoseconds();
    if (!started) {
      std::fprintf(stderr, "start %d of %s failed\n", i, program.c_str());
      return 1;
    }
    std::printf("%lld\n", end - start);
  }
  return 0;
}
