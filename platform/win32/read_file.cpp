#include "read_file.h"

#include <algorithm>
#include <utility>

#include <windows.h>

namespace {

// Owns a file handle for the length of one read.
class TFileHandle {
public:
  explicit TFileHandle(HANDLE Handle) : FHandle(Handle) {}
  ~TFileHandle() {
    if (FHandle != INVALID_HANDLE_VALUE) CloseHandle(FHandle);
  }
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;
  HANDLE Get() const { return FHandle; }

private:
  HANDLE FHandle;
};

}  // namespace

bool ReadFileDenyingWriters(const std::string& FileName, std::string& Text) {
  // Opened sharing only reading: no program may write to it while it is open, and a file that a
  // writer holds cannot be opened. A folder cannot be opened this way (that needs
  // FILE_FLAG_BACKUP_SEMANTICS), a device is refused by its type below.
  const TFileHandle file(CreateFileA(FileName.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.Get() == INVALID_HANDLE_VALUE || GetFileType(file.Get()) != FILE_TYPE_DISK) return false;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart < 0) return false;
  std::string text(static_cast<std::size_t>(size.QuadPart), '\0');
  std::size_t done = 0;
  while (done < text.size()) {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1u << 20));
    if (!ReadFile(file.Get(), text.data() + done, want, &got, nullptr)) return false;
    if (got == 0) break;
    done += got;
  }
  text.resize(done);
  Text = std::move(text);
  return true;
}
