#include "request_line.h"

namespace {
bool IsControlOrSpace(char C) { return static_cast<unsigned char>(C) <= 32; }
}  // namespace

std::string TrimControl(const std::string& Text) {
  std::size_t first = 0, last = Text.size();
  while (first < last && IsControlOrSpace(Text[first])) ++first;
  while (last > first && IsControlOrSpace(Text[last - 1])) --last;
  return Text.substr(first, last - first);
}

std::string UpperCaseAscii(std::string Text) {
  for (char& c : Text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return Text;
}

std::optional<TRequest> SplitRequestLine(const std::string& Line) {
  const std::size_t space = Line.find(' ');
  if (space == std::string::npos) return std::nullopt;
  return TRequest{TrimControl(UpperCaseAscii(Line.substr(0, space))), TrimControl(Line.substr(space + 1))};
}

std::array<std::string, 8> ReplyLines(const std::string& Now) {
  return {"HTTP/1.1 200 OK",   "Server: quelt",     "Content-Type: text/plain; charset=UTF-8", "Now: " + Now,
          "Connection: close", "Content-Length: 2", "",                                        "OK"};
}
