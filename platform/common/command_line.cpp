#include "command_line.h"

std::vector<std::string> SplitCommandLine(const std::string& Line) {
  std::vector<std::string> arguments;
  std::size_t i = 0;
  const std::size_t size = Line.size();
  while (true) {
    while (i < size && (Line[i] == ' ' || Line[i] == '\t')) ++i;
    if (i >= size) break;
    std::string argument;
    bool quoted = false;
    while (i < size && (quoted || (Line[i] != ' ' && Line[i] != '\t'))) {
      if (Line[i] == '\\') {
        std::size_t backslashes = 0;
        while (i < size && Line[i] == '\\') ++backslashes, ++i;
        if (i < size && Line[i] == '"') {
          argument.append(backslashes / 2, '\\');
          if (backslashes % 2 == 1) {
            argument += '"';
            ++i;
          }
        } else {
          argument.append(backslashes, '\\');
        }
      } else if (Line[i] == '"') {
        if (quoted && i + 1 < size && Line[i + 1] == '"') {
          argument += '"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        argument += Line[i++];
      }
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}
