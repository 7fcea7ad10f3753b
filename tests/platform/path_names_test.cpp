#include "path_names.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// The parts of a relative name that each system would resolve outside the folder it is joined to,
// or to a device instead of a file in it, and the ones that stay below it. A name from the network
// is split at either separator before this. Both systems' rules are checked on both systems; the
// system's own are the ones it uses.
struct TPartCase {
  std::string Part;
  const char* Posix;    // the reason's first words on POSIX, null when the part may be joined
  const char* Windows;  // and on Windows
};

constexpr const char* DotDot = "a .. folder part";
constexpr const char* Drive = "a drive or stream name";
constexpr const char* Device = "a device name part";

TEST(RefusedNamePart, RefusesWhatLeadsOutsideOrNamesADeviceAndNothingElse) {
  const TPartCase cases[] = {
      {"..", DotDot, DotDot},
      // Windows drops the dots and spaces that end a part.
      {".. ", nullptr, DotDot}, {"...", nullptr, DotDot}, {". .", nullptr, DotDot}, {" ..", nullptr, DotDot},
      // A colon names a drive or a file's stream there.
      {"C:", nullptr, Drive}, {"C:x", nullptr, Drive}, {"clip.mp4:stream", nullptr, Drive}, {"x:", nullptr, Drive},
      {"CON:", nullptr, Drive},
      // The device names, with an extension, with dots and spaces after them, in any case.
      {"CON", nullptr, Device}, {"PRN", nullptr, Device}, {"AUX", nullptr, Device}, {"NUL", nullptr, Device},
      {"CONIN$", nullptr, Device}, {"CONOUT$", nullptr, Device}, {"COM0", nullptr, Device}, {"COM1", nullptr, Device},
      {"COM9", nullptr, Device}, {"LPT0", nullptr, Device}, {"LPT5", nullptr, Device}, {"LPT9", nullptr, Device},
      {"NUL.mp4", nullptr, Device}, {"COM1.ppt", nullptr, Device}, {"aux.ppt", nullptr, Device},
      {"CON.ppt", nullptr, Device}, {"CONIN$.ppt", nullptr, Device}, {"CON .ppt", nullptr, Device},
      {"con", nullptr, Device}, {"Nul", nullptr, Device}, {"conout$.Txt", nullptr, Device},
      {"CON.tar.gz", nullptr, Device}, {"NUL.", nullptr, Device}, {"NUL..", nullptr, Device},
      {"NUL ", nullptr, Device}, {"NUL   .ppt", nullptr, Device}, {"prn. .ppt", nullptr, Device},
      // The superscript digits, in the Western European code page and in UTF-8.
      {"COM\xB9", nullptr, Device}, {"com\xB2.ppt", nullptr, Device}, {"LPT\xB3", nullptr, Device},
      {"COM\xC2\xB9.ppt", nullptr, Device}, {"lpt\xC2\xB2", nullptr, Device}, {"LPT\xC2\xB3.mp4", nullptr, Device},
      // Names that only look like them.
      {"CONSOLE.ppt", nullptr, nullptr}, {"COM10", nullptr, nullptr}, {"COM", nullptr, nullptr},
      {"LPT.ppt", nullptr, nullptr}, {"xCON.ppt", nullptr, nullptr}, {"CON_.ppt", nullptr, nullptr},
      {"CONIN", nullptr, nullptr}, {"CONOUT", nullptr, nullptr}, {"COM\xB9\xB9", nullptr, nullptr},
      {"COM\xC2", nullptr, nullptr}, {"COMA.ppt", nullptr, nullptr}, {"my CON.ppt", nullptr, nullptr},
      {".CON", nullptr, nullptr}, {"NULL", nullptr, nullptr},
      // Ordinary parts.
      {"", nullptr, nullptr}, {".", nullptr, nullptr}, {". ", nullptr, nullptr}, {" ", nullptr, nullptr},
      {"clip.mp4", nullptr, nullptr}, {"..clip.mp4", nullptr, nullptr}, {"a..b.mp4", nullptr, nullptr},
      {"sub", nullptr, nullptr}, {"my talk.ppt", nullptr, nullptr}, {".hidden", nullptr, nullptr},
  };
  for (const TPartCase& c : cases) {
    SCOPED_TRACE("\"" + c.Part + "\"");
    for (const bool windows : {false, true}) {
      SCOPED_TRACE(windows ? "Windows" : "POSIX");
      const char* expected = windows ? c.Windows : c.Posix;
      const char* reason = RefusedNamePart(c.Part, windows ? WindowsPathRules : PosixPathRules);
      if (expected == nullptr) {
        EXPECT_EQ(reason, nullptr) << reason;
      } else {
        ASSERT_NE(reason, nullptr);
        EXPECT_EQ(std::string(reason).rfind(expected, 0), 0u) << reason;
      }
    }
  }
}

TEST(RefusedNamePart, TheSystemsRulesAreItsOwn) {
#ifdef _WIN32
  EXPECT_EQ(&SystemPathRules, &WindowsPathRules);
  EXPECT_EQ(PathDelim, '\\');
  EXPECT_NE(RefusedNamePart("CON.ppt"), nullptr);
#else
  EXPECT_EQ(&SystemPathRules, &PosixPathRules);
  EXPECT_EQ(PathDelim, '/');
  EXPECT_EQ(RefusedNamePart("CON.ppt"), nullptr);
#endif
  EXPECT_EQ(PathDelim, SystemPathRules.Delim);
}

}  // namespace
