#pragma once

#include <optional>
#include <string>

// An environment variable set (or, with no value, unset) for the life of the object, then put back
// as it was. Only while the process runs no other thread that reads the environment.
class TScopedVariable {
public:
  TScopedVariable(std::string Name, const std::optional<std::string>& Value);
  ~TScopedVariable();
  TScopedVariable(const TScopedVariable&) = delete;
  TScopedVariable& operator=(const TScopedVariable&) = delete;

private:
  std::string FName;
  std::optional<std::string> FSaved;
};
