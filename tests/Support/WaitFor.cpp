/*
 * Polls a condition against a steady clock, with each limit stretched by a factor that is read
 * from the environment once per process.
 */
#include "Support/WaitFor.h"

#include <cstdlib>
#include <string>
#include <thread>

namespace qx::test {

namespace {

long DeadlineScale() {
  static const long scale = [] {
    const char* text = std::getenv("QX_TEST_DEADLINE_SCALE");
    if (text == nullptr) return 1L;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // Text after the number, or a value outside 1 to 100, falls back to 1.
    return end != text && *end == '\0' && value >= 1 && value <= 100 ? value : 1L;
  }();
  return scale;
}

}  // namespace

std::chrono::milliseconds Deadline(std::chrono::milliseconds limit) { return limit * DeadlineScale(); }

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + Deadline(limit);
  for (;;) {
    // Checked before the deadline, so even a zero limit tries once.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace qx::test
