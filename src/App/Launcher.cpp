/*
 * Carries a launcher process from its arguments to its exit code and owns its log file, locks and
 * windows. The instance registers itself in gApp, through which WriteLogLine finds it; the lock of
 * the shared line queue guards both that use and each change of the log file. The Acquire methods
 * wait for another launcher only under certain options. Run lasts as long as the main window, then
 * ExitInstance destroys the windows, settles the exit code and calls Shutdown, which closes the
 * log before it gives up the locks.
 */
#include "App/Launcher.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "Activities/CollectorStatistics.h"
#include "App/LauncherConfiguration.h"
#include "App/LauncherLogFile.h"
#include "App/LauncherStagedFiles.h"
#include "App/ProcessHandOver.h"
#include "App/ProcessObjects.h"
#include "App/TimerQueue.h"
#include "Base/ExitStatus.h"
#include "Base/LogLineQueue.h"
#include "Base/qxHResult.h"
#include "Base/qxLog.h"
#include "Base/qxNamedEvent.h"
#include "Base/qxNamedMutex.h"
#include "Base/qxPathVariables.h"
#include "Base/qxSystem.h"
#include "Base/qxTextHelpers.h"
#include "Config/qxIntegrityOptions.h"
#include "Platform/ActivationChannel.h"
#include "Platform/EndSignals.h"
#include "Platform/ProcessImage.h"
#include "Platform/Errors.h"
#include "Platform/Text.h"
#include "Platform/Time.h"
#include "Platform/WindowSystem.h"
#include "Stats/StatisticsCollector.h"
#include "Stats/StatisticsManager.h"
#include "Window/LauncherWnd.h"
#include "Window/LauncherWndHidden.h"

using qx::String;

namespace {

std::atomic<QXLauncherApp*> gApp{nullptr};

std::mutex& SideModesLock() {
  static std::mutex lock;
  return lock;
}

// A static inside the function is made on first use, so modes can be installed even while other
// files' statics are still being initialised.
QXLauncherApp::SideModes& InstalledSideModes() {
  static QXLauncherApp::SideModes modes;
  return modes;
}

}  // namespace

QXLauncherApp::QXLauncherApp() : QXLauncherApp(qx::app::ProcessStatistics()) {}

QXLauncherApp::QXLauncherApp(StatisticsCollector& statistics)
    : pvt_statistics(statistics), pvt_counted(std::make_unique<CollectorStatistics>(statistics)) {
  qx::SetLogSink(&QXLauncherApp::WriteLogLine);
  // Answers true when there is no main window. It looks the instance up on each call instead of
  // capturing this, so it can still be asked after the object is gone.
  qx::utils::SetMainWindowProbe([] {
    const QXLauncherApp* app = QXLauncherApp::GetApp();
    return app == nullptr || app->GetMainWnd() == nullptr;
  });
  gApp.store(this);
}

QXLauncherApp::QXLauncherApp(int argc, const char* const* argv) : QXLauncherApp() {
  std::vector<String> words;
  // Arguments are bytes: one that is not UTF-8 (a file name) must reach its file as given.
  for (int i = 0; i < argc; ++i) words.emplace_back(qx::platform::FromSystemBytes(argv[i]));
  SetArguments(std::move(words));
}

QXLauncherApp::~QXLauncherApp() {
  pvt_DestroyMainWindow();
  pvt_terminateEvent.reset();
  // WriteLogLine takes this same lock before it looks up the instance. Holding it to the end of
  // the body means no log line can be using this object while it unregisters and closes its file.
  const auto queue = LogLineQueue::Instance().GetLocked();
  QXLauncherApp* self = this;
  // Clears the pointer only if it still names this object, so an instance registered later stays
  // in place.
  gApp.compare_exchange_strong(self, nullptr);
  pvt_logDescriptor.store(-1);
  pvt_logFile.Close();
}

QXLauncherApp* QXLauncherApp::GetApp() { return gApp.load(); }

void QXLauncherApp::SetSideModes(SideModes modes) {
  std::lock_guard<std::mutex> guard(SideModesLock());
  InstalledSideModes() = std::move(modes);
}

// Returns a copy, so the caller runs a mode's operation without holding the lock.
QXLauncherApp::SideModes QXLauncherApp::pvt_GetSideModes() {
  std::lock_guard<std::mutex> guard(SideModesLock());
  return InstalledSideModes();
}

void QXLauncherApp::SetArguments(std::vector<String> programAndArguments) {
  pvt_arguments = std::move(programAndArguments);
  // With no words at all the range is end to end, since begin() + 1 would lie outside the vector.
  const std::vector<String> arguments(pvt_arguments.empty() ? pvt_arguments.end() : pvt_arguments.begin() + 1,
                                      pvt_arguments.end());
  pvt_commandLine.Parse(arguments);
}

String QXLauncherApp::GetCommandLineText() const { return JoinCommandLine(pvt_arguments); }

void QXLauncherApp::SetExitReason(std::uint32_t reason) {
  ExitCode code = ExitCode::FromWord(GetExitCode());
  code.SetReason(reason);
  SetExitCode(code.Word());
}

int QXLauncherApp::GetExitStatus() const { return ProcessExitStatus(GetExitCode(), pvt_updateFailed.load()); }

// The open-ports mode does its work here without a message loop, and what the operation returns
// becomes the whole exit code. In other modes a missing main window makes this return at once.
void QXLauncherApp::Run() {
  if (GetMode() == LAUNCHER_MODE_OPEN_PORTS) {
    const std::function<std::uint32_t()> operation = pvt_GetSideModes().runOpenPorts;
    if (operation) {
      SetExitCode(operation());
    } else {
      Log(LOG_ERROR, L"This build cannot open the firewall's ports");
      // Binding the firewall failed, for a reason of no known kind.
      ExitCode code(LAUNCHER_MODE_OPEN_PORTS, EXIT_REASON_OPERATION_FINISHED);
      code.SetResult(5);
      SetExitCode(code.Word());
    }
    return;
  }
  // Ends when the main window is destroyed.
  if (GetMainWnd() != nullptr) qx::platform::WindowSystem::Current().GetLoop().Run();
}

std::uint32_t QXLauncherApp::ExitInstance() {
  pvt_DestroyMainWindow();
  // Read after the windows are gone, so that a code set while they close still counts.
  ExitCode code = ExitCode::FromWord(GetExitCode());
  const std::int32_t mode = GetMode();
  // Only these three modes are written into the exit code; otherwise the mode already in it stays.
  if (mode == LAUNCHER_MODE_CHECK_UPDATES || mode == LAUNCHER_MODE_BACKGROUND || mode == LAUNCHER_MODE_OPEN_PORTS) {
    code.SetMode(static_cast<std::uint32_t>(mode));
  }
  SetExitCode(code.Word());
  // The last statistics leave while the log can still tell about them (bounded).
  pvt_statistics.Sender().Shutdown();
  Shutdown();
  return code.Word();
}

void QXLauncherApp::Shutdown() {
  Log(LOG_INFO, String::Format(L"Stop. %s", ExitCode::FromWord(GetExitCode()).ToString()));
  pvt_timerQueue.reset();
  CloseLogFile();
  ReleaseClientMutex();
  // Before the launcher mutex: a launcher that finds that free finds the folder free too.
  if (pvt_handOver) {
    pvt_HandFolderLockOver();
  } else {
    ReleaseFolderLock();
  }
  ReleaseLauncherMutex();
}

// Counterpart of the Adopt step in AcquireFolderLock. Detach takes the descriptor out of
// pvt_folderLock, so this object no longer answers for it.
void QXLauncherApp::pvt_HandFolderLockOver() {
  // The launcher that takes this process over finds the folder locked for it all along.
  pvt_handOver->PassDescriptor(pvt_folderLock.Detach(), qx::app::kHandedFolderLockVariable);
}

void QXLauncherApp::SetHandOver(std::unique_ptr<qx::platform::ProcessImage> image) {
  pvt_handOver = std::move(image);
}

// Leaves pvt_handOver empty, and Shutdown would then release the folder lock instead of passing it
// on. Call this after Shutdown.
std::unique_ptr<qx::platform::ProcessImage> QXLauncherApp::TakeHandOver() { return std::move(pvt_handOver); }

void QXLauncherApp::SetTimerQueue(std::unique_ptr<TimerQueue> queue) { pvt_timerQueue = std::move(queue); }

// Runs from ExitInstance and again from the destructor; the second pass finds empty pointers and
// does nothing.
void QXLauncherApp::pvt_DestroyMainWindow() {
  // The come-forward requests stop before the window they raise goes.
  pvt_activation.reset();
  if (pvt_launcherWnd) {
    // The window may already have been closed, which is what normally ends Run, so it is destroyed
    // only if it still exists.
    if (pvt_launcherWnd->IsWindow()) pvt_launcherWnd->DestroyWindow();
    pvt_launcherWnd.reset();
  }
  // Its destructor stops a check that still runs.
  pvt_hiddenWnd.reset();
  // From here a signal ends the process at once again.
  pvt_endSignals.reset();
}

// True for a start that may follow a launcher about to end: "-restart", "-commit" or an integrity
// option. Any other start gives up as soon as it finds a lock taken.
bool QXLauncherApp::pvt_MayWaitForMutex() const {
  if (pvt_commandLine.HasOption(L"-restart") || pvt_commandLine.HasOption(L"-commit")) return true;
  for (String name : pvt_commandLine.GetOptionNames()) {
    // The leading dashes go from a copy, because IsIntegrityOption is asked about the bare name.
    name.TrimLeft(L"-");
    if (qx::utils::IsIntegrityOption(name)) return true;
  }
  return false;
}

// Tries once without waiting and, if the options allow it, once more for up to pvt_mutexWaitMs.
// The holder keeps the mutex object even after a failure, so only the result tells whether it was
// taken.
bool QXLauncherApp::pvt_AcquireMutex(const wchar_t* name, std::unique_ptr<qx::ipc::NamedMutex>& holder) {
  holder = std::make_unique<qx::ipc::NamedMutex>(name);
  const qx::HRESULT first = holder->Lock(0);
  if (first == qx::S_OK) return true;
  // A timeout just means that someone else holds the mutex, so it is not worth a warning. Other
  // errors are logged and then treated the same way.
  if (first != qx::HResultFromWin32(qx::platform::WAIT_TIMEOUT)) {
    Log(LOG_WARNING, String::Format(L"Cannot take the mutex %s: %s", name,
                                    qx::utils::FormatErrorText(L"", static_cast<std::uint32_t>(first))));
  }
  if (!pvt_MayWaitForMutex()) return false;
  // A restarted launcher waits for the old one to end; a bounded wait keeps a start
  // beside a launcher that goes on running from hanging.
  pvt_waitedForAnother = true;
  if (holder->Lock(pvt_mutexWaitMs) == qx::S_OK) return true;
  Log(LOG_WARNING, String::Format(L"Gave up waiting for the mutex %s after %u ms", name, pvt_mutexWaitMs));
  return false;
}

bool QXLauncherApp::AcquireLauncherMutex() { return pvt_AcquireMutex(kLauncherMutexName, pvt_launcherMutex); }

void QXLauncherApp::ReleaseLauncherMutex() { pvt_launcherMutex.reset(); }

bool QXLauncherApp::AcquireClientMutex() { return pvt_AcquireMutex(kClientMutexName, pvt_clientMutex); }

void QXLauncherApp::ReleaseClientMutex() { pvt_clientMutex.reset(); }

qx::platform::FileLock::Result QXLauncherApp::AcquireFolderLock() {
  using Result = qx::platform::FileLock::Result;
  const String path = qx::utils::JoinPath(qx::utils::PathVariables::Instance().GetWorkingDirUnc(), kFolderLockFileName);
  // A lock handed over by the previous launcher comes first: it is held already, and adopting it
  // leaves no moment at which another start could slip in.
  if (pvt_folderLock.Adopt(qx::app::TakeHandedFolderLock(), path)) return Result::Acquired;
  const Result first = pvt_folderLock.Lock(path, 0);
  // Only a lock held by another is worth waiting for. Unlike in pvt_AcquireMutex, any other
  // failure is returned at once.
  if (first != Result::Held || !pvt_MayWaitForMutex()) return first;
  pvt_waitedForAnother = true;
  const Result waited = pvt_folderLock.Lock(path, pvt_mutexWaitMs);
  if (waited == Result::Held) {
    Log(LOG_WARNING, String::Format(L"Gave up waiting for the lock %s after %u ms", path, pvt_mutexWaitMs));
  }
  return waited;
}

// The main window is the window layer's: it clears it when the window goes.
QXFrameWnd* QXLauncherApp::GetMainWnd() const { return QXFrameWnd::GetMainWnd(); }

void QXLauncherApp::SetMainWnd(QXFrameWnd* wnd) { QXFrameWnd::SetMainWnd(wnd); }

// The line is queued before the instance is checked, so it is handed to the queue even when no
// launcher exists yet. GetApp is called under the lock, which keeps the instance alive until the
// drain is done.
bool QXLauncherApp::WriteLogLine(const wchar_t* line) {
  const auto queue = LogLineQueue::Instance().GetLocked();
  QXLauncherApp* app = GetApp();
  queue->Push(line);
  if (!app) return false;
  return queue->Drain([app](const wchar_t* text) { return app->WriteLogText(text); });
}

// Takes no lock itself: the caller must hold the line queue's, as WriteLogLine does.
bool QXLauncherApp::WriteLogText(const wchar_t* text) {
  if (!pvt_logFile.IsOpen() || text == nullptr || *text == L'\0') return false;
  // The log is read as UTF-16: a file name's undecodable byte is shown, not passed on.
  const std::string bytes = qx::platform::ToUtf16LeBytes(qx::platform::ShowEscapedBytes(text));
  // A short write is completed rather than leaving half a line behind.
  return pvt_logFile.WriteAll(bytes.data(), bytes.size());
}

void QXLauncherApp::AttachLogFile(qx::platform::File file) {
  const auto queue = LogLineQueue::Instance().GetLocked();
  // The assignment below replaces the old file, so its descriptor is withdrawn first and the new
  // one published only once the file is in place.
  pvt_logDescriptor.store(-1);
  pvt_logFile = std::move(file);
  pvt_logDescriptor.store(pvt_logFile.Descriptor());
}

// Harmless to repeat, as a file that is not open is left alone. The descriptor is withdrawn before
// the close, so that nobody picks up a closed one.
void QXLauncherApp::CloseLogFile() {
  const auto queue = LogLineQueue::Instance().GetLocked();
  if (pvt_logFile.IsOpen()) {
    pvt_logDescriptor.store(-1);
    pvt_logFile.Flush();
    pvt_logFile.Close();
  }
}

bool QXLauncherApp::IsLogFileOpen() const {
  const auto queue = LogLineQueue::Instance().GetLocked();
  return pvt_logFile.IsOpen();
}

// Words that are empty or hold a blank are put in quotes: a, b c and an empty word give a "b c"
// "". Quotes inside a word are not escaped, so the text is for reading and cannot always be split
// back.
String JoinCommandLine(const std::vector<String>& words) {
  String line;
  for (const String& word : words) {
    if (!line.empty()) line += L' ';
    const bool quoted = word.empty() || word.find(L' ') != std::wstring::npos;
    line += quoted ? String(String(L"\"") + word + L"\"") : word;
  }
  return line;
}


bool QXLauncherApp::LoadConfiguration() {
  const ConfigurationLoad load = LoadLauncherConfiguration(pvt_commandLine);
  // Taken over only when the load found a value; otherwise the earlier one stands.
  if (load.protocolAccepted) pvt_protocolAccepted = *load.protocolAccepted;
  // Set but not cleared here, so a later load without changes does not hide an earlier one.
  if (load.changed) pvt_configurationChanged = true;
  pvt_infoFileUnreadable = load.unreadable;
  pvt_statistics.Records().SetSessionId(load.sessionId);
  if (load.integrityRequested) pvt_counted->Count(event::IntegrityAskedByPlayer{});
  return load.read;
}

// Relies on the flag that LoadConfiguration sets, so the configuration has to be loaded first.
void QXLauncherApp::TidyOwnFiles() { TidyLauncherFiles(pvt_infoFileUnreadable); }

void QXLauncherApp::PruneIntegrityOptions() { PruneStaleIntegrityOptions(); }

// The new file is opened before the current one is touched, so a failure leaves the log as it was.
bool QXLauncherApp::OpenLogFile(const wchar_t* path) {
  qx::platform::File file = OpenLauncherLogFile(path);
  if (!file) return false;
  AttachLogFile(std::move(file));
  return true;
}

// The leading colons pick the free function; without them the name would mean this method.
void QXLauncherApp::LogStartBanner() { ::LogStartBanner(GetCommandLineText(), pvt_statistics); }

// Like ApplyConfigUpdate, this works from the parsed command line, so SetArguments must have run
// before.
void QXLauncherApp::CommitLauncherVersion() { CommitLauncherVersionOption(pvt_commandLine); }

bool QXLauncherApp::ApplyConfigUpdate() { return ApplyStagedPreferences(pvt_commandLine); }

bool QXLauncherApp::EnsureWriteAccess() { return CheckWorkingFolderWritable(); }
