#pragma once
// The log lines written while no application object exists (they wait in the
// log-line queue), as level and text. Empties the queue, the count of lines it
// dropped too, when made and when it goes.
#include <cstdint>
#include <string>
#include <vector>

namespace qx::test {

struct LogEntry {
  std::int32_t level;  // 0 information, 1 warning, 2 error
  std::wstring text;
  bool operator==(const LogEntry&) const = default;
};

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogEntry> Entries() const;
  // Entries at a level whose text contains the fragment.
  std::size_t Count(std::int32_t level, const std::wstring& fragment) const;
  bool Empty() const { return Entries().empty(); }
  void Clear();
  // The texts of the lines, without time, level tag and line end.
  std::vector<std::wstring> Texts() const;
  // The whole lines.
  std::vector<std::wstring> Lines() const;
};

// Prints entries in test failure messages.
void PrintTo(const LogEntry& entry, std::ostream* out);

}  // namespace qx::test
