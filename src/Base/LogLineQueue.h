#pragma once
// The process-wide queue of log lines that wait for the log file. Its lock also
// serialises every write to the file, so lines never interleave.
#include <deque>
#include <mutex>

#include "Base/qxString.h"

class LogLineQueue {
 public:
  static LogLineQueue& Instance();

  std::recursive_mutex& Lock() { return pvt_lock; }
  // Callers hold Lock() around these.
  std::deque<qx::String>& Lines() { return pvt_lines; }

 private:
  LogLineQueue() = default;
  std::recursive_mutex pvt_lock;
  std::deque<qx::String> pvt_lines;
};

using LogLineQueueLock = std::lock_guard<std::recursive_mutex>;
