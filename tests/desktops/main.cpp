// The tests on real desktops: headless Wayland compositors and X window managers. Each run of the
// binary enters namespaces of its own first, while it is still one thread; listing the tests does
// not need them.

#include <string>

#include <gtest/gtest.h>

#include "private_namespaces.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (!GTEST_FLAG_GET(list_tests)) {
    std::string reason;
    EnterPrivateNamespaces(reason);
  }
  return RUN_ALL_TESTS();
}
