#pragma once
#include <string>
#include <vector>

namespace qx::test {

// The log lines written while it lives. Lines stay queued while no application object
// exists, so a test without one reads them from the queue.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The texts of the lines, without time, level tag and line end.
  std::vector<std::wstring> Texts() const;
  // The whole lines.
  std::vector<std::wstring> Lines() const;
};

}  // namespace qx::test
