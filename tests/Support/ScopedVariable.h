#pragma once
// Sets (or, given null, removes) an environment variable while it lives, then puts
// the old value back. Only for tests that start no threads which read the environment.
#include <stdlib.h>

#include <optional>
#include <string>

namespace qx::test {

class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : pvt_name(name) {
    if (const char* old = ::getenv(name)) pvt_old = old;
    Set(value);
  }
  ~ScopedVariable() { Set(pvt_old ? pvt_old->c_str() : nullptr); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  void Set(const char* value) const {
    if (value) {
      ::setenv(pvt_name.c_str(), value, 1);
    } else {
      ::unsetenv(pvt_name.c_str());
    }
  }

  std::string pvt_name;
  std::optional<std::string> pvt_old;
};

}  // namespace qx::test
