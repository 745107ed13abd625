#pragma once
// The one way a test waits for something another thread or process does: it
// polls the condition until a deadline, so a stuck test fails instead of hanging.
#include <chrono>
#include <functional>

namespace qx::test {

// True as soon as done() is; false when it is still not after the limit.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace qx::test
