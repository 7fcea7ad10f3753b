#pragma once

#include <span>
#include <string_view>

// How file names are put together on a system: its folder separator, and the parts of a name that
// must not be joined below a folder, because they lead out of it or name no file in it. The rule is
// one; what differs per system is data.
struct TPathRules {
  char Delim;  // the folder separator
  // The system drops the dots and spaces that end a part ("..." and ". ." are ".." there) and
  // reads a colon as a drive ("C:") or a file's stream.
  bool DropsTrailingDotsAndSpaces;
  bool ColonNamesDriveOrStream;
  // Names that open a device wherever they stand, with any extension and any letter case (ASCII
  // capitals here); empty where the system has none.
  std::span<const std::string_view> DeviceNames;
};

extern const TPathRules PosixPathRules;
extern const TPathRules WindowsPathRules;
// This system's: one of the two above.
extern const TPathRules& SystemPathRules;
// This system's folder separator.
extern const char PathDelim;

// Why a part of a relative name (between separators) may not be joined below a folder, as the
// words after "has " in the refusal: "a .. folder part, leading outside", to be followed by the
// folder. Null for a part that may.
const char* RefusedNamePart(std::string_view Part, const TPathRules& Rules = SystemPathRules);
