#include "path_names.h"

#include <algorithm>
#include <string>

namespace {

// The device names of Windows. COM and LPT take a digit, also the superscript digits that Windows
// counts as digits there (U+00B9, U+00B2, U+00B3), in the ANSI code page of Western Europe and in
// UTF-8, the two code pages in which a name's bytes can carry them.
constexpr std::string_view WindowsDeviceNames[] = {
    "CON",  "PRN",  "AUX",  "NUL",  "CONIN$", "CONOUT$",
    "COM0", "COM1", "COM2", "COM3", "COM4",   "COM5",    "COM6",      "COM7",      "COM8",      "COM9",
    "COM\xB9",     "COM\xB2",     "COM\xB3",     "COM\xC2\xB9", "COM\xC2\xB2", "COM\xC2\xB3",
    "LPT0", "LPT1", "LPT2", "LPT3", "LPT4",   "LPT5",    "LPT6",      "LPT7",      "LPT8",      "LPT9",
    "LPT\xB9",     "LPT\xB2",     "LPT\xB3",     "LPT\xC2\xB9", "LPT\xC2\xB2", "LPT\xC2\xB3",
};

bool OnlyDotsAndSpaces(std::string_view Part) { return Part.find_first_not_of(". ") == std::string_view::npos; }

// Whether a part opens a device: its name before the first dot (what follows is an extension),
// without the spaces that end it, in any letter case.
bool IsDeviceName(std::string_view Part, std::span<const std::string_view> DeviceNames) {
  if (DeviceNames.empty()) return false;
  std::string_view name = Part.substr(0, Part.find('.'));
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  std::string upper(name);
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  return std::find(DeviceNames.begin(), DeviceNames.end(), upper) != DeviceNames.end();
}

}  // namespace

const TPathRules PosixPathRules{'/', false, false, {}};
const TPathRules WindowsPathRules{'\\', true, true, WindowsDeviceNames};

const char* RefusedNamePart(std::string_view Part, const TPathRules& Rules) {
  // A drive-relative name ("C:x") leaves the folder as surely as a ".." does.
  if (Rules.ColonNamesDriveOrStream && Part.find(':') != std::string_view::npos)
    return "a drive or stream name, leading outside";
  // Where the dots and spaces that end a part are dropped, a part of only dots and spaces with two
  // dots or more is a ".." part.
  const bool dotDot = Rules.DropsTrailingDotsAndSpaces
                          ? OnlyDotsAndSpaces(Part) && Part.find('.') != Part.rfind('.')
                          : Part == "..";
  if (dotDot) return "a .. folder part, leading outside";
  if (IsDeviceName(Part, Rules.DeviceNames)) return "a device name part, naming no file in";
  return nullptr;
}
