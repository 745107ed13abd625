#pragma once
// The process-wide queue of log lines that wait for the log file. Its lock also
// serialises every write to the file, so lines never interleave. It holds at
// most a fixed number of lines: while writing keeps failing the oldest go, and
// the next write that succeeds first says how many went.
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

#include "Base/qxLocked.h"
#include "Base/qxString.h"

class LogLineQueue {
 public:
  static constexpr std::size_t kCapacity = 10000;

  static LogLineQueue& Instance();
  explicit LogLineQueue(std::size_t capacity = kCapacity) : pvt_capacity(capacity) {}

  // The queue under its lock; the log file's writer holds it to keep its writes in order.
  qx::utils::Locked<LogLineQueue, std::recursive_mutex> GetLocked() { return {pvt_lock, *this}; }
  // Through a GetLocked handle only.
  std::deque<qx::String>& Lines() { return pvt_lines; }
  // These take the lock themselves.
  void Push(const wchar_t* line);
  // Writes the held lines oldest first, after a warning line with the count of
  // lines dropped since the last successful write; stops at the first write
  // that fails and keeps what was not written. True when nothing is left.
  bool Drain(const std::function<bool(const wchar_t*)>& write);
  // Forgets the held lines and the count of dropped ones (for tests, which start from an empty queue).
  void Clear();

 private:
  std::recursive_mutex pvt_lock;
  std::deque<qx::String> pvt_lines;
  std::size_t pvt_capacity;
  std::size_t pvt_dropped = 0;
};
