#pragma once
// Shortens the deadline of every in-memory fetch while it lives: a test of a
// server that drips cannot wait a minute for each attempt.
#include <cstdint>

#include "Http/qxFetchLimits.h"

namespace qx::test {

class ShortFetchDeadlines {
 public:
  explicit ShortFetchDeadlines(std::int32_t seconds = 1) { qx::http::set_fetch_deadline_for_testing(seconds); }
  ~ShortFetchDeadlines() { qx::http::set_fetch_deadline_for_testing(0); }
  ShortFetchDeadlines(const ShortFetchDeadlines&) = delete;
  ShortFetchDeadlines& operator=(const ShortFetchDeadlines&) = delete;
};

}  // namespace qx::test
