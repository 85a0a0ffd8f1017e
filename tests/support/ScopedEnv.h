#pragma once
// Environment variables changed for one scope (a test or a fixture): the destructor puts every old
// value back, the last change first. Header-only; tests only, on the main thread.

#include <stdlib.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qortest {

class TScopedEnv {
 public:
  TScopedEnv() = default;
  TScopedEnv(const char* Name, const char* Value) { Set(Name, Value); }
  ~TScopedEnv() {
    for (auto It = FSaved.rbegin(); It != FSaved.rend(); ++It) {
      if (It->second)
        ::setenv(It->first.c_str(), It->second->c_str(), 1);
      else
        ::unsetenv(It->first.c_str());
    }
  }
  TScopedEnv(const TScopedEnv&) = delete;
  TScopedEnv& operator=(const TScopedEnv&) = delete;

  // Sets Name to Value; a null Value removes it.
  void Set(const char* Name, const char* Value) {
    const char* Old = ::getenv(Name);
    FSaved.emplace_back(Name, Old ? std::optional<std::string>(Old) : std::nullopt);
    if (Value)
      ::setenv(Name, Value, 1);
    else
      ::unsetenv(Name);
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> FSaved;
};

}  // namespace qortest
