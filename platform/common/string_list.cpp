#include "string_list.h"

#include <algorithm>
#include <string_view>

#include "locale_compare.h"
#include "read_file.h"

bool TStringList::LoadFromFile(const std::string& FileName) {
  std::string text;
  if (!ReadFileDenyingWriters(FileName, text)) return false;
  // The byte order mark that Notepad writes at the start of a UTF-8 file is no part of the first
  // entry's name.
  constexpr std::string_view Utf8Mark = "\xEF\xBB\xBF";
  if (std::string_view(text).substr(0, Utf8Mark.size()) == Utf8Mark) text.erase(0, Utf8Mark.size());
  SetText(text);
  return true;
}

void TStringList::SetText(const std::string& Text) {
  FStrings.clear();
  const std::size_t end = std::min(Text.find('\0'), Text.size());
  std::size_t start = 0;
  while (start < end) {
    std::size_t stop = start;
    while (stop < end && Text[stop] != '\r' && Text[stop] != '\n') ++stop;
    FStrings.push_back(Text.substr(start, stop - start));
    if (stop < end && Text[stop] == '\r') ++stop;
    if (stop < end && Text[stop] == '\n') ++stop;
    start = stop;
  }
}

std::string TStringList::Text() const {
  std::string text;
  for (const std::string& line : FStrings) text += line + "\r\n";
  return text;
}

std::string TStringList::Values(const std::string& Name) const {
  for (const std::string& line : FStrings) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    // The value starts after the entry's own '=', not after the key's length: under case folding
    // a matching name may differ from the key in byte length.
    if (LocaleSameText(line.substr(0, equals), Name)) return line.substr(equals + 1);
  }
  return {};
}
