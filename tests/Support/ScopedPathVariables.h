#pragma once
// Keeps the process's path store as it was: whatever a test sets in it is undone
// when the guard goes.
#include <utility>

#include "Base/qxPathVariables.h"

namespace qx::test {

class ScopedPathVariables {
 public:
  ScopedPathVariables() : pvt_saved(utils::PathVariables::Instance().Snapshot()) {}
  ~ScopedPathVariables() { utils::PathVariables::Instance().Restore(std::move(pvt_saved)); }
  ScopedPathVariables(const ScopedPathVariables&) = delete;
  ScopedPathVariables& operator=(const ScopedPathVariables&) = delete;

 private:
  utils::PathVariables::Values pvt_saved;
};

}  // namespace qx::test
