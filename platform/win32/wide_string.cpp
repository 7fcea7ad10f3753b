#include "wide_string.h"

#include <windows.h>

namespace {

std::wstring WideFrom(UINT CodePage, std::string_view Text) {
  if (Text.empty()) return {};
  const int size = static_cast<int>(Text.size());
  const int length = MultiByteToWideChar(CodePage, 0, Text.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CodePage, 0, Text.data(), size, wide.data(), length);
  return wide;
}

}  // namespace

std::wstring WideFromUtf8(std::string_view Text) { return WideFrom(CP_UTF8, Text); }

std::wstring WideFromAnsi(std::string_view Text) { return WideFrom(CP_ACP, Text); }
