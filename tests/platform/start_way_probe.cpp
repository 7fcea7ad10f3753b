// Starts PLAYER COUNT times from four threads at once, in FOLDER, after having the kernel refuse the
// usual start with ERROR (EINVAL or ENOSYS; "none" refuses nothing), and prints "vfork" when the
// starts took the second way, else "first". Exits 1 when a start failed.
//
//   quelt_start_way_probe none|EINVAL|ENOSYS PLAYER COUNT FOLDER

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "refused_clone.h"
#include "start_program.h"
#include "start_program_way.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: quelt_start_way_probe none|EINVAL|ENOSYS PLAYER COUNT FOLDER\n");
    return 2;
  }
  const std::string refusal = argv[1];
  if (refusal != "none" && !RefuseCloneWithoutExitSignal(refusal == "EINVAL" ? EINVAL : ENOSYS)) {
    std::perror("seccomp");
    return 2;
  }
  const std::string player = argv[2];
  const int count = std::atoi(argv[3]);
  const std::string folder = argv[4];
  std::atomic<int> failed {0};
  std::vector<std::thread> starters;
  for (int thread = 0; thread < 4; ++thread)
    starters.emplace_back([&, thread] {
      for (int i = thread; i < count; i += 4)
        if (!StartProgram(player, "a", folder)) ++failed;
    });
  for (std::thread& starter : starters) starter.join();
  std::printf("%s\n", ProgramStartsUseVfork() ? "vfork" : "first");
  return failed == 0 ? 0 : 1;
}
