#include "path_names.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// The parts of a relative name that Windows would resolve outside the folder it is joined to, and
// the ones that stay below it. A name from the network is split at either separator before this.
TEST(RefusedNamePart, RefusesDotPartsDrivesAndStreamsAndNothingElse) {
  const struct {
    const char* Part;
    bool Refused;
  } cases[] = {
      {"..", true},        {".. ", true},       {"...", true},         {". .", true},     {" ..", true},
      {"C:", true},        {"C:x", true},       {"clip.mp4:stream", true}, {"x:", true},
      {"", false},         {".", false},        {". ", false},         {" ", false},      {"clip.mp4", false},
      {"..clip.mp4", false}, {"a..b.mp4", false}, {"sub", false},      {"my talk.ppt", false}, {".hidden", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.Part + "\"");
    EXPECT_EQ(RefusedNamePart(c.Part) != nullptr, c.Refused);
  }
  EXPECT_EQ(PathDelim, '\\');
}

}  // namespace
