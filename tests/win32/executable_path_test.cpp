#include "executable_path.h"

#include <filesystem>

#include <gtest/gtest.h>

namespace {

TEST(ExecutablePath, NamesThisProgramAndItsFolderWithTheTrailingBackslash) {
  const std::string path = ExecutablePath();
  const std::string folder = ExecutableFolder();
  const std::string name = ExecutableName();
  ASSERT_FALSE(path.empty());
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '\\');
  EXPECT_EQ(name, "platform_tests.exe");
  EXPECT_EQ(folder + name, path);
  EXPECT_TRUE(std::filesystem::is_regular_file(path));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  // A full path: a drive and its root.
  EXPECT_EQ(path.substr(1, 2), ":\\");
}

}  // namespace
