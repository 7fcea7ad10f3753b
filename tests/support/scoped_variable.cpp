#include "scoped_variable.h"

#include <cstdlib>

namespace {
void Put(const std::string& Name, const std::optional<std::string>& Value) {
  if (Value) setenv(Name.c_str(), Value->c_str(), 1);
  else unsetenv(Name.c_str());
}
}  // namespace

TScopedVariable::TScopedVariable(std::string Name, const std::optional<std::string>& Value) : FName(std::move(Name)) {
  if (const char* saved = std::getenv(FName.c_str())) FSaved = saved;
  Put(FName, Value);
}

TScopedVariable::~TScopedVariable() { Put(FName, FSaved); }
