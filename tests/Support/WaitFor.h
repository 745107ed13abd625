#pragma once
// The one way a test waits for something another thread or process does: it
// polls the condition until a deadline, so a stuck test fails instead of hanging.
#include <chrono>
#include <functional>

namespace qx::test {

// A limit that only bounds a broken run, stretched by the factor in the
// environment variable QX_TEST_DEADLINE_SCALE (a whole number, 1 when unset): the
// sanitizer builds run the code several times slower. Never for timed assertions.
std::chrono::milliseconds Deadline(std::chrono::milliseconds limit);

// True as soon as done() is; false when it is still not after the (stretched) limit.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace qx::test
