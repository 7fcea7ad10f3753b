#include "string_list.h"

#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "table_folder.h"

// The string list's loads that meet POSIX file kinds and locks: a FIFO, and a writer's flock. (The
// Windows read's keeping writers out has its own cases in win32/read_file_test.cpp.)

namespace {

using Lines = std::vector<std::string>;

class StringListPosixFile : public TTableFolder {};

TEST_F(StringListPosixFile, AFifoIsRefusedWithoutBlockingAndLeavesTheList) {
  TStringList list;
  ASSERT_TRUE(list.LoadFromFile(Write("kept=1")));
  ASSERT_EQ(mkfifo((Folder + "/fifo").c_str(), 0600), 0);
  EXPECT_FALSE(list.LoadFromFile(Folder + "/fifo"));
  EXPECT_EQ(list.Strings(), Lines{"kept=1"});
}

TEST_F(StringListPosixFile, AFileLockedByAWriterIsNotRead) {
  const std::string name = Write("a=1");
  const int writer = open(name.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(flock(writer, LOCK_EX), 0);
  TStringList list;
  EXPECT_FALSE(list.LoadFromFile(name));
  EXPECT_EQ(list.Count(), 0);
  close(writer);
  EXPECT_TRUE(list.LoadFromFile(name));
  EXPECT_EQ(list.Strings(), Lines{"a=1"});
}

}  // namespace
