// The player start's cases again, on a system that refuses StartProgram's usual start as qemu-user
// does, so that its second way is tried on every machine:
//   start_program_refused_tests --refuse-with=EINVAL|ENOSYS [gtest options]

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "refused_clone.h"
#include "start_program.h"
#include "start_program_way.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // CTest lists the cases without the option.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  const std::string option = argc == 2 ? argv[1] : "";
  const int error = option == "--refuse-with=EINVAL" ? EINVAL : option == "--refuse-with=ENOSYS" ? ENOSYS : 0;
  if (error == 0) {
    std::fprintf(stderr, "usage: %s --refuse-with=EINVAL|ENOSYS [gtest options]\n", argv[0]);
    return 2;
  }
  if (!RefuseCloneWithoutExitSignal(error)) {
    std::fprintf(stderr, "no system call filter could be installed: %s\n", std::strerror(errno));
    return 1;
  }
  const int result = RUN_ALL_TESTS();
  // Every case starts a program at least once, so the starts must have met the refusal.
  if (!ProgramStartsUseVfork()) {
    std::fprintf(stderr, "the starts did not take the second way under the filter\n");
    return 1;
  }
  return result;
}
