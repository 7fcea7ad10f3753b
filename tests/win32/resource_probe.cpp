// Reads a Windows program's version resource and application manifest as the system does
// (GetFileVersionInfoW, VerQueryValueW, LoadLibraryExW with the data-file flag):
//   resource_probe FILE
// prints "FileVersion=...", "ProductVersion=...", "ProductName=...", "FileDescription=...",
// "OriginalFilename=...", "Fixed=a.b.c.d" and then the manifest's text after a line "manifest:".
// Exit code 1 when the file has no version resource.

#include <cstdio>
#include <string>
#include <vector>

#include <windows.h>

namespace {

std::string Narrow(const wchar_t* Text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, Text, -1, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
  if (size > 1) WideCharToMultiByte(CP_UTF8, 0, Text, -1, narrow.data(), size, nullptr, nullptr);
  return narrow;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(argv[1], &ignored);
  if (size == 0) return 1;
  std::vector<char> data(size);
  if (!GetFileVersionInfoW(argv[1], 0, size, data.data())) return 1;
  for (const wchar_t* name : {L"FileVersion", L"ProductVersion", L"ProductName", L"FileDescription", L"OriginalFilename"}) {
    void* value = nullptr;
    UINT length = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (VerQueryValueW(data.data(), path.c_str(), &value, &length))
      std::printf("%s=%s\n", Narrow(name).c_str(), Narrow(static_cast<const wchar_t*>(value)).c_str());
  }
  void* fixed = nullptr;
  UINT length = 0;
  if (VerQueryValueW(data.data(), L"\\", &fixed, &length)) {
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(fixed);
    std::printf("Fixed=%lu.%lu.%lu.%lu\n", info->dwFileVersionMS >> 16, info->dwFileVersionMS & 0xFFFF,
                info->dwFileVersionLS >> 16, info->dwFileVersionLS & 0xFFFF);
  }
  const HMODULE module = LoadLibraryExW(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) return 0;
  if (const HRSRC manifest = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
    const HGLOBAL loaded = LoadResource(module, manifest);
    std::printf("manifest:\n");
    std::fwrite(LockResource(loaded), 1, SizeofResource(module, manifest), stdout);
  }
  FreeLibrary(module);
  return 0;
}
