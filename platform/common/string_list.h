#pragma once

#include <string>
#include <vector>

// An ordered list of text lines loaded from a file: the table type of ext.ini and bin.ini. Bytes are
// kept as they are. Loaded once on one thread; after that any number of threads may read it at once.
class TStringList {
public:
  TStringList() = default;
  TStringList(const TStringList&) = delete;
  TStringList& operator=(const TStringList&) = delete;

  // Replaces the lines with those of the file: split at CR LF, LF or CR, cut at the first NUL,
  // nothing trimmed, every line an entry (the last one needs no line end); a UTF-8 byte order mark
  // that begins the file is skipped. The file is opened
  // read-only and must be a regular file. False, with the lines unchanged, when it cannot be opened
  // or read, or when a writer holds an exclusive lock on it.
  bool LoadFromFile(const std::string& FileName);

  // Replaces the lines with those of the text, split as LoadFromFile splits a file.
  void SetText(const std::string& Text);

  // Every entry in order, each followed by CR LF; the empty text for an empty list.
  std::string Text() const;

  const std::vector<std::string>& Strings() const { return FStrings; }
  int Count() const { return static_cast<int>(FStrings.size()); }

  // The value of the first entry whose name (the text before its first '=') equals Name regardless
  // of case under the user's locale: the text after that '='. Empty when no entry matches; an entry
  // without '=' never matches.
  std::string Values(const std::string& Name) const;

private:
  std::vector<std::string> FStrings;
};
