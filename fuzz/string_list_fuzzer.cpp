// The launch tables' loader and lookup on any bytes: a file's text, loaded through a real file, and a
// key looked up in it.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz_check.h"
#include "locale_compare.h"
#include "string_list.h"

namespace {

// The lines of a file's text by a plain reading of the format: a UTF-8 byte order mark that begins
// it is no part of it, it is cut at the first NUL, every line end (CR LF, LF or CR) ends an entry,
// and a last line without an end is an entry too.
std::vector<std::string> Lines(std::string Text) {
  if (Text.rfind("\xEF\xBB\xBF", 0) == 0) Text.erase(0, 3);
  Text = Text.substr(0, Text.find('\0'));
  std::string unified;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') continue;
    unified += Text[i] == '\r' ? '\n' : Text[i];
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < unified.size()) {
    const std::size_t end = unified.find('\n', start);
    lines.push_back(unified.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// The file the loader reads: a memory file, so that every input goes through the real open, lock and
// read without touching the disk.
const std::string& FilePath() {
  static const std::string path = "/proc/self/fd/" + std::to_string(memfd_create("ini", MFD_CLOEXEC));
  return path;
}

void WriteFile(const std::string& Text) {
  const int fd = std::stoi(FilePath().substr(FilePath().rfind('/') + 1));
  FUZZ_REQUIRE(ftruncate(fd, 0) == 0);
  FUZZ_REQUIRE(pwrite(fd, Text.data(), Text.size(), 0) == static_cast<ssize_t>(Text.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  FuzzedDataProvider input(Data, Size);
  const std::string key = input.ConsumeRandomLengthString(64);
  const std::string text = input.ConsumeRemainingBytesAsString();

  TStringList list;
  WriteFile(text);
  FUZZ_REQUIRE(list.LoadFromFile(FilePath()));
  FUZZ_REQUIRE(list.Strings() == Lines(text));

  // The text of the table reads back as the same table.
  TStringList again;
  again.SetText(list.Text());
  FUZZ_REQUIRE(again.Strings() == list.Strings());

  // The first entry whose name matches gives the value; names compare as the same text both ways.
  std::string expected;
  for (const std::string& line : list.Strings()) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = line.substr(0, equals);
    FUZZ_REQUIRE(LocaleSameText(name, name));
    FUZZ_REQUIRE(LocaleSameText(name, key) == LocaleSameText(key, name));
    if (LocaleSameText(name, key)) {
      expected = line.substr(equals + 1);
      break;
    }
  }
  FUZZ_REQUIRE(list.Values(key) == expected);

  // ASCII letters fold whatever the locale: a key of ASCII bytes finds the same in either case.
  std::string upper = key, lower = key;
  bool ascii = true;
  for (std::size_t i = 0; i < key.size(); ++i) {
    ascii = ascii && static_cast<unsigned char>(key[i]) < 0x80;
    if (key[i] >= 'a' && key[i] <= 'z') upper[i] = static_cast<char>(key[i] - 'a' + 'A');
    if (key[i] >= 'A' && key[i] <= 'Z') lower[i] = static_cast<char>(key[i] - 'A' + 'a');
  }
  if (ascii) FUZZ_REQUIRE(list.Values(upper) == list.Values(lower));
  return 0;
}
