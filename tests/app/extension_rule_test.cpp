#include "extension_rule.h"

#include <gtest/gtest.h>

namespace {

TEST(ExtensionRule, TakesTheTextFromTheLastDotAfterTheLastSeparator) {
  const struct {
    const char* Name;
    std::string FileName;
    std::string Expected;
  } cases[] = {
      {"plain", "talk.ppt", ".ppt"},
      {"lower-cased", "Talk.PPT", ".ppt"},
      {"last dot", "a.tar.gz", ".gz"},
      {"dot in a folder, backslash", "dir.d\\clip", ""},
      {"dot in a folder, slash", "dir.d/clip", ""},
      {"dot after a colon", "C:clip", ""},
      {"dot in a drive-like part", "x.y:clip", ""},
      {"no dot", "clip", ""},
      {"empty name", "", ""},
      {"only a dot", ".", "."},
      {"trailing dot", "clip.", "."},
      {"hidden-style name", ".mp4", ".mp4"},
      {"in a subfolder", "sub\\clip.MP4", ".mp4"},
      {"spaces kept", "my talk.p pt ", ".p pt "},
      {"only ASCII capitals change", "a.\xC3\x89XT", ".\xC3\x89xt"},
      {"other bytes stay", "a.[Z]_@", ".[z]_@"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(FileExtension(c.FileName), c.Expected);
  }
}

}  // namespace
