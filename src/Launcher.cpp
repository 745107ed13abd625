/*
 * Holds the process's application pointer and writes its log. Lines pass through a shared queue,
 * whose lock also guards opening, replacing and closing the file, so lines logged early wait there
 * until they can be written.
 */
#include "Launcher.h"

#include <atomic>

#include "Base/qxSystem.h"
#include "LogLineQueue.h"
#include "Platform/Text.h"
#include "Platform/Time.h"

namespace {
std::atomic<QXLauncherApp*> gApp{nullptr};
}

QXLauncherApp::QXLauncherApp() { gApp.store(this); }

QXLauncherApp::~QXLauncherApp() {
  LogLineQueueLock lock(LogLineQueue::Instance().Lock());
  QXLauncherApp* self = this;
  // Clears the pointer only if it still names this object.
  gApp.compare_exchange_strong(self, nullptr);
  pvt_logDescriptor.store(-1);
  pvt_logFile.Close();
}

QXLauncherApp* QXLauncherApp::GetApp() { return gApp.load(); }

bool QXLauncherApp::WriteLogLine(const wchar_t* line) {
  LogLineQueue& queue = LogLineQueue::Instance();
  LogLineQueueLock lock(queue.Lock());
  QXLauncherApp* app = GetApp();
  // Queued before the application is looked up, so a line logged without one is kept.
  queue.Lines().emplace_back(line);
  if (!app) return false;
  while (!queue.Lines().empty()) {
    if (!app->WriteLogText(queue.Lines().front().c_str())) return false;
    // Removed only after its write succeeded; a failed line stays in front and the order holds.
    queue.Lines().pop_front();
  }
  return true;
}

// Takes no lock itself; WriteLogLine calls it with the queue's lock held.
bool QXLauncherApp::WriteLogText(const wchar_t* text) {
  if (!pvt_logFile.IsOpen() || text == nullptr || *text == L'\0') return false;
  const std::string bytes = qx::platform::ToUtf16LeBytes(text);
  // A short write is completed rather than leaving half a line behind.
  return pvt_logFile.WriteAll(bytes.data(), bytes.size());
}

void QXLauncherApp::AttachLogFile(qx::platform::File file) {
  LogLineQueueLock lock(LogLineQueue::Instance().Lock());
  // Withdrawn before the file is replaced, so that a lock-free reader is not handed the number of
  // a closed descriptor.
  pvt_logDescriptor.store(-1);
  pvt_logFile = std::move(file);
  pvt_logDescriptor.store(pvt_logFile.Descriptor());
}

void QXLauncherApp::CloseLogFile() {
  LogLineQueueLock lock(LogLineQueue::Instance().Lock());
  if (pvt_logFile.IsOpen()) {
    pvt_logDescriptor.store(-1);
    pvt_logFile.Flush();
    pvt_logFile.Close();
  }
}

bool QXLauncherApp::IsLogFileOpen() const {
  LogLineQueueLock lock(LogLineQueue::Instance().Lock());
  return pvt_logFile.IsOpen();
}

// The highest 32-bit tick count, 4294967295, gives 4294967; the next tick gives 0.
std::uint32_t GetTickSeconds() { return qx::platform::GetTickCount() / 1000u; }

namespace qx::utils {

bool IsMainWindowGone() {
  const QXLauncherApp* app = QXLauncherApp::GetApp();
  return app == nullptr || app->GetMainWnd() == nullptr;
}

}  // namespace qx::utils
