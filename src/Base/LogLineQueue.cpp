/*
 * Holds log lines until a write function accepts them, dropping the oldest when full and counting
 * the loss. The lock is recursive, so a thread that holds a GetLocked handle can still call Push,
 * Drain and Clear.
 */
#include "Base/LogLineQueue.h"

#include <string>

#include "Base/qxLog.h"
#include "Platform/Time.h"

LogLineQueue& LogLineQueue::Instance() {
  // Built on first use, so lines logged during static initialisation are kept too.
  static LogLineQueue queue;
  return queue;
}

void LogLineQueue::Push(const wchar_t* line) {
  std::lock_guard lock(pvt_lock);
  pvt_lines.emplace_back(line);
  while (pvt_lines.size() > pvt_capacity) {
    pvt_lines.pop_front();
    ++pvt_dropped;
  }
}

bool LogLineQueue::Drain(const std::function<bool(const wchar_t*)>& write) {
  std::lock_guard lock(pvt_lock);
  if (pvt_dropped != 0) {
    const std::wstring text =
        std::to_wstring(pvt_dropped) + L" log lines were dropped while the log could not be written";
    const qx::String notice = qx::FormatLogLine(LOG_WARNING, text.c_str(), qx::platform::GetLocalTime());
    if (!write(notice.c_str())) return false;
    // Reset only once the notice is written, so a failed write keeps the count.
    pvt_dropped = 0;
  }
  while (!pvt_lines.empty()) {
    if (!write(pvt_lines.front().c_str())) return false;
    // Removed only after its write succeeded, so a refused line stays first.
    pvt_lines.pop_front();
  }
  return true;
}

void LogLineQueue::Clear() {
  std::lock_guard lock(pvt_lock);
  pvt_lines.clear();
  pvt_dropped = 0;
}
