#include "string_list.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "table_folder.h"

namespace {

using Lines = std::vector<std::string>;

class StringListFile : public TTableFolder {};

struct FormatCase {
  const char* Name;
  std::string Bytes;
  Lines Expected;
};

TEST_F(StringListFile, SplitsLinesAsTheFormatSays) {
  const FormatCase cases[] = {
      {"empty file", "", {}},
      {"CR LF ends", "a=1\r\nb=2\r\n", {"a=1", "b=2"}},
      {"lone LF ends", "a=1\nb=2\n", {"a=1", "b=2"}},
      {"lone CR ends", "a=1\rb=2\rc=3", {"a=1", "b=2", "c=3"}},
      {"mixed ends", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"last line without end", "a\r\nb", {"a", "b"}},
      {"empty lines kept", "\r\n\na\r\r\n", {"", "", "a", ""}},
      {"LF CR is two ends", "a\n\rb", {"a", "", "b"}},
      {"nothing trimmed", "  .ppt = ppt \t\r\n", {"  .ppt = ppt \t"}},
      {"NUL cuts the text", std::string("a=1\r\nb=2\0c=3\r\n", 15), {"a=1", "b=2"}},
      {"NUL first", std::string("\0a=1", 4), {}},
      {"section header stays", "[types]\r\n.mp4=video", {"[types]", ".mp4=video"}},
      {"bytes as they are", "\xC3\xA9=\xFF\x01", {"\xC3\xA9=\xFF\x01"}},
      // What Notepad writes at the start of a UTF-8 file.
      {"a byte order mark is skipped", "\xEF\xBB\xBF.ppt=ppt\r\n.mp4=video", {".ppt=ppt", ".mp4=video"}},
      {"a byte order mark alone", "\xEF\xBB\xBF", {}},
      {"a byte order mark before a line end", "\xEF\xBB\xBF\r\na", {"", "a"}},
      {"only the first is skipped", "\xEF\xBB\xBF\xEF\xBB\xBF=x", {"\xEF\xBB\xBF=x"}},
      {"one later in the file stays", "a\r\n\xEF\xBB\xBF.ppt=ppt", {"a", "\xEF\xBB\xBF.ppt=ppt"}},
      {"a part of a mark stays", "\xEF\xBB.ppt=ppt", {"\xEF\xBB.ppt=ppt"}},
      {"a UTF-16 mark stays", "\xFF\xFE.ppt=ppt", {"\xFF\xFE.ppt=ppt"}},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TStringList list;
    ASSERT_TRUE(list.LoadFromFile(Write(c.Bytes)));
    EXPECT_EQ(list.Strings(), c.Expected);
  }
}

TEST_F(StringListFile, TextGivesEveryEntryWithCrLf) {
  TStringList list;
  ASSERT_TRUE(list.LoadFromFile(Write("a=1\nb=2\r\rc")));
  EXPECT_EQ(list.Text(), "a=1\r\nb=2\r\n\r\nc\r\n");
  TStringList empty;
  EXPECT_EQ(empty.Text(), "");
}

TEST_F(StringListFile, AFailedLoadLeavesTheListAsItWas) {
  TStringList list;
  ASSERT_TRUE(list.LoadFromFile(Write("kept=1")));
  ASSERT_TRUE(std::filesystem::create_directory(Folder + "/folder"));
  const struct {
    const char* Name;
    std::string Path;
  } failures[] = {
      {"missing file", Folder + "/missing.ini"},
      {"a folder", Folder + "/folder"},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.Name);
    EXPECT_FALSE(list.LoadFromFile(f.Path));
    EXPECT_EQ(list.Strings(), Lines{"kept=1"});
  }
}

TEST_F(StringListFile, TheLoadLeavesTheFileAsItWas) {
  const std::string name = Write("a=1\r\n");
  const auto before = std::filesystem::last_write_time(name);
  TStringList list;
  ASSERT_TRUE(list.LoadFromFile(name));
  EXPECT_EQ(std::filesystem::last_write_time(name), before);
  std::ifstream in(name, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "a=1\r\n");
}

struct LookupCase {
  const char* Name;
  std::string Table;
  std::string Key;
  std::string Expected;
};

TEST(StringListValues, FindsTheFirstEntryWhoseNameMatches) {
  const LookupCase cases[] = {
      {"exact name", ".ppt=ppt", ".ppt", "ppt"},
      {"name case ignored", ".PPT=ppt", ".ppt", "ppt"},
      {"key case ignored", "video=/usr/bin/player", "VIDEO", "/usr/bin/player"},
      {"value kept exactly", ".ppt=PPT", ".ppt", "PPT"},
      {"value keeps its spaces", ".mp4= video ", ".mp4", " video "},
      {"name with a trailing space never matches", ".ppt =ppt", ".ppt", ""},
      {"name with a leading space never matches", " .ppt=ppt", ".ppt", ""},
      {"first of two duplicates", ".ppt=first\r\n.PPT=second", ".ppt", "first"},
      {"no such name", ".ppt=ppt", ".mp4", ""},
      {"entry without '=' never matches", ".ppt\r\n.ppt=ppt", ".ppt", "ppt"},
      {"entry without '=' is not a name", "clock", "clock", ""},
      {"value after the first '='", "a=b=c", "a", "b=c"},
      {"empty value", ".mp4=", ".mp4", ""},
      {"empty key matches an entry that begins with '='", "x\r\n=clock\r\n=later", "", "clock"},
      {"empty key with no such entry", "x\r\n.ppt=ppt", "", ""},
      {"empty line is no entry for the empty key", "\r\n=clock", "", "clock"},
      {"key is not a prefix", ".pptx=ppt", ".ppt", ""},
      {"prefix is not the key", ".ppt=ppt", ".pptx", ""},
      {"section header is skipped", "[ext]\r\n.ppt=ppt", ".ppt", "ppt"},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TStringList list;
    list.SetText(c.Table);
    EXPECT_EQ(list.Values(c.Key), c.Expected);
  }
}

}  // namespace
