#include "read_file.h"

#include <filesystem>
#include <fstream>

#include <windows.h>

#include <gtest/gtest.h>

#include "temp_folder.h"

namespace {

class ReadFileDenying : public ::testing::Test {
protected:
  std::string Write(const std::string& Bytes) const {
    const std::string name = Temp.Path() + "\\table.ini";
    std::ofstream(name, std::ios::binary) << Bytes;
    return name;
  }
  // Another handle on the file, as another program would hold it.
  static HANDLE OpenOther(const std::string& Name, DWORD Access, DWORD Sharing) {
    return CreateFileA(Name.c_str(), Access, Sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }

  TTempFolder Temp{"read"};
};

TEST_F(ReadFileDenying, ReadsTheWholeFileAsItIs) {
  const std::string bytes("a=1\r\n\xC3\xA9\0b\n", 10);
  std::string text = "before";
  ASSERT_TRUE(ReadFileDenyingWriters(Write(bytes), text));
  EXPECT_EQ(text, bytes);
  ASSERT_TRUE(ReadFileDenyingWriters(Write(""), text));
  EXPECT_EQ(text, "");
}

TEST_F(ReadFileDenying, AFileThatAnotherHandleWritesIsRefusedUntilItCloses) {
  const std::string name = Write("a=1");
  // Sharing everything itself: only the reader's own sharing mode can keep it out.
  const HANDLE writer = OpenOther(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  std::string text = "kept";
  EXPECT_FALSE(ReadFileDenyingWriters(name, text));
  EXPECT_EQ(text, "kept");
  CloseHandle(writer);
  EXPECT_TRUE(ReadFileDenyingWriters(name, text));
  EXPECT_EQ(text, "a=1");
}

TEST_F(ReadFileDenying, AnotherReaderDoesNotKeepItOut) {
  const std::string name = Write("a=1");
  const HANDLE reader = OpenOther(name, GENERIC_READ, FILE_SHARE_READ);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  std::string text;
  EXPECT_TRUE(ReadFileDenyingWriters(name, text));
  EXPECT_EQ(text, "a=1");
  CloseHandle(reader);
}

TEST_F(ReadFileDenying, WhileItReadsNoWriterGetsIn) {
  // The sharing mode that the read holds is what a writer meets: one that asks for write access
  // while a handle of the same mode is open is refused.
  const std::string name = Write("a=1");
  const HANDLE likeTheRead = OpenOther(name, GENERIC_READ, FILE_SHARE_READ);
  ASSERT_NE(likeTheRead, INVALID_HANDLE_VALUE);
  const HANDLE writer = OpenOther(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
  CloseHandle(likeTheRead);
}

TEST_F(ReadFileDenying, WhatIsNoReadableFileIsRefusedAndLeavesTheTextAlone) {
  std::filesystem::create_directory(Temp.Path() + "\\folder");
  for (const std::string& name : {Temp.Path() + "\\missing.ini", Temp.Path() + "\\folder", std::string("NUL"),
                                 std::string("CON")}) {
    SCOPED_TRACE(name);
    std::string text = "kept";
    EXPECT_FALSE(ReadFileDenyingWriters(name, text));
    EXPECT_EQ(text, "kept");
  }
}

}  // namespace
