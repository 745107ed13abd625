/*
 * Formats the names of a package's volumes for logs and alerts, writes internal errors to the log,
 * and passes interruption notices to one process-wide observer.
 */
#include "Archive/ArchiveText.h"

#include <atomic>

#include "Base/qxLog.h"

namespace qx::archive {
namespace {

std::atomic<InterruptionObserver> gInterruptionObserver{nullptr};

std::size_t LastSeparator(const String& path) { return path.find_last_of(L"/\\"); }

}  // namespace

String FormatVolumeList(const std::vector<String>& volumes) {
  if (volumes.empty()) return String();
  if (volumes.size() == 1) return volumes.front() + L"; ";
  const String& first = volumes.front();
  const std::size_t cut = LastSeparator(first);
  String text = L"multivolume archive, path: ";
  // Volumes /p/a.001 and /p/a.002 give the folder /p and the names "a.001; a.002; ".
  text += cut == String::npos ? String() : String(first.substr(0, cut));
  text += L", volumes: ";
  for (const String& volume : volumes) {
    const std::size_t sep = LastSeparator(volume);
    text += sep == String::npos ? volume : String(volume.substr(sep + 1));
    text += L"; ";
  }
  return text;
}

void LogInternalError(const String& text) {
  Log(LOG_WARNING, String::Format(L"Internal extraction error: %s", text));
}

void SetInterruptionObserver(InterruptionObserver observer) { gInterruptionObserver.store(observer); }

void NotifyInterrupted() {
  // Loaded once, so the null test and the call use the same pointer even if another thread
  // replaces the observer meanwhile.
  if (InterruptionObserver observer = gInterruptionObserver.load()) observer();
}

}  // namespace qx::archive
