#pragma once
// The application object: one per process. It decides the run mode from the command
// line, keeps one launcher and one game client per user, opens the log, loads and
// repairs the configuration, prepares the working folders and shows the main window.
// It owns the log file, the exit-code word, the two single-instance mutexes, the game
// folder's lock, the terminate event, the timer queue and the main window.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Base/ExitCode.h"
#include "Base/qxString.h"
#include "Config/qxCommandLine.h"
#include "Platform/File.h"
#include "Platform/FileLock.h"

// The base of the launcher's top-level windows (the main window and the hidden one).
class QXFrameWnd;
class QXLauncherWnd;
class CollectorStatistics;
class StatisticsCollector;
class LauncherWndHidden;
class TimerQueue;
namespace qx::ipc {
class NamedMutex;
class NamedEvent;
}  // namespace qx::ipc
namespace qx::platform {
class ActivationListener;
class EndSignalWatch;
class ProcessImage;
}  // namespace qx::platform

class QXLauncherApp {
 public:
  // The work of the side modes, done by other parts of the launcher; what is not
  // installed fails its mode.
  struct SideModes {
    // The firewall operation: returns its exit-code word.
    std::function<std::uint32_t()> runOpenPorts;
  };

  // The single-instance mutexes' names.
  static constexpr const wchar_t* kLauncherMutexName = L"altv_launcher_mutex";
  static constexpr const wchar_t* kClientMutexName = L"altv_client_mutex";
  // How long "-restart", "-commit" and the integrity options wait for the mutexes' old owner.
  static constexpr std::uint32_t kMutexWaitMs = 30000;
  // The lock file in the launcher's folder. The mutexes live in the runtime folder of one
  // user's session; this one is seen by a launcher of any session or user that runs on
  // the same game folder.
  static constexpr const wchar_t* kFolderLockFileName = L"altv_launcher.lock";

  // Reports to the process's statistics.
  QXLauncherApp();
  // The program path and arguments as the process received them (main's argv).
  QXLauncherApp(int argc, const char* const* argv);
  // Reports to the given statistics, which must outlive the application.
  explicit QXLauncherApp(StatisticsCollector& statistics);
  virtual ~QXLauncherApp();
  QXLauncherApp(const QXLauncherApp&) = delete;
  QXLauncherApp& operator=(const QXLauncherApp&) = delete;

  // The process's application object, or null before it exists and after it is gone.
  static QXLauncherApp* GetApp();

  // The start-up: true when the run goes on with Run, false when it is refused (the
  // exit-code word then says why). ExitInstance follows in both cases.
  bool InitInstance();
  // The UI loop until the main window is gone; in the open-ports mode the operation.
  void Run();
  // Puts the mode into the exit-code word, shuts down and returns the word.
  std::uint32_t ExitInstance();
  // Logs "Stop. " with the word, deletes the timer queue, closes the log and releases
  // both mutexes. Runs again harmlessly.
  void Shutdown();

  // The log sink: queues the line and writes every queued line that can be
  // written, oldest first. True when the queue is empty afterwards.
  static bool WriteLogLine(const wchar_t* line);
  // Writes one text to the open log file as UTF-16LE; false when no file is open,
  // the text is null or empty, or the write fails.
  bool WriteLogText(const wchar_t* text);
  // Prepares and opens the log file at the path: the log folder is made, a file over
  // 102400 bytes becomes the ".bak" file, a new file begins with the byte-order mark,
  // and a header with the time is written. False when it cannot be opened.
  bool OpenLogFile(const wchar_t* path);
  // The four start lines: program and command line, session id, installation id, version.
  void LogStartBanner();

  // Hands the opened log file to the application, and flushes and closes it at
  // shut-down. Both take the log queue's lock so that no write reaches a closed file.
  void AttachLogFile(qx::platform::File file);
  void CloseLogFile();
  bool IsLogFileOpen() const;
  // The open log file's descriptor, or -1. One atomic read, so a crash handler may ask.
  int GetLogDescriptor() const { return pvt_logDescriptor.load(); }

  // The main window; null before it is created and after it is gone.
  QXFrameWnd* GetMainWnd() const;
  void SetMainWnd(QXFrameWnd* wnd);

  // The exit-code word, read and written whole.
  std::uint32_t GetExitCode() const { return pvt_exitCode.load(); }
  void SetExitCode(std::uint32_t word) { pvt_exitCode.store(word); }
  // Replaces the reason of the word as it stands.
  void SetExitReason(std::uint32_t reason);
  // The run closes itself while its update has failed or not yet ended. The word stays
  // that of the close; the process status tells the two apart.
  void SetUpdateFailed(bool failed) { pvt_updateFailed.store(failed); }
  // The process exit status for the word as it stands.
  int GetExitStatus() const;

  // 0 normal, 2 check updates, 3 background, 4 open ports.
  std::int32_t GetMode() const { return pvt_mode.load(); }
  void SetMode(std::int32_t mode) { pvt_mode.store(mode); }

  // The program's path followed by its arguments, each word as given; and the options
  // parsed from the arguments.
  const std::vector<qx::String>& GetArguments() const { return pvt_arguments; }
  void SetArguments(std::vector<qx::String> programAndArguments);
  const qx::utils::CommandLine& GetCommandLine() const { return pvt_commandLine; }
  // The words joined into one line, only to be shown (the log's start banner).
  qx::String GetCommandLineText() const;

  // Reads the command-line options and the preferences file into the preferences;
  // false only when the file exists and cannot be read. It writes nothing.
  bool LoadConfiguration();
  // Puts right, once the game folder is this run's, what the load found there and
  // what killed saves left (TidyLauncherFiles).
  void TidyOwnFiles();
  // Removes stored integrity options that no longer validate.
  void PruneIntegrityOptions();
  // False when "-protocol" was given with a value other than 1.
  bool IsProtocolAccepted() const { return pvt_protocolAccepted; }
  // The chain selection or the preferences changed at start-up: app_type.xml is written.
  bool IsConfigurationChanged() const { return pvt_configurationChanged; }

  // The single-instance mutexes. "-restart", "-commit" and the integrity options wait
  // (at most the wait limit) for the old owner instead of giving up at once.
  bool AcquireLauncherMutex();
  void ReleaseLauncherMutex();
  bool AcquireClientMutex();
  void ReleaseClientMutex();
  void SetMutexWaitLimit(std::uint32_t milliseconds) { pvt_mutexWaitMs = milliseconds; }
  // The game folder's lock: one launcher per game folder. Those that wait for the
  // mutexes wait for it too (at most the same limit).
  // A launcher that took a restarted run's process over takes the lock it was handed.
  qx::platform::FileLock::Result AcquireFolderLock();
  void ReleaseFolderLock() { pvt_folderLock.Release(); }
  // Whether the folder's lock or a mutex was held by another when asked for, and
  // waited for: the preferences read before may be stale by then.
  bool WaitedForAnotherLauncher() const { return pvt_waitedForAnother; }

  // The hand-over from a previous launcher: the committed version, the staged
  // preferences (true when loaded; set aside as "<file>.bad" when they cannot be),
  // and the folder's write access (a folder that is not writable is reported and
  // ends the run; the launcher is never run again as root for it).
  void CommitLauncherVersion();
  bool ApplyConfigUpdate();
  bool EnsureWriteAccess();

  // Registers this installation's folder for the current user in the registry.
  void RecordWorkingFolder();
  // The localized start page: "res://<program>/htm/altv/html/localized/<page of the language>",
  // the English one when the language has none.
  static qx::String GetStartPageUrl();

  static void SetSideModes(SideModes modes);

  // The process's timer queue; null before the main window is made and after shut-down.
  TimerQueue* GetTimerQueue() const { return pvt_timerQueue.get(); }
  // Replaces the queue (the start-up makes one on the tick count; tests give one on their clock).
  void SetTimerQueue(std::unique_ptr<TimerQueue> queue);

  // The restarted launcher that takes this process over at its end (the restart of a
  // background run); null when the process just ends.
  void SetHandOver(std::unique_ptr<qx::platform::ProcessImage> image);
  const qx::platform::ProcessImage* GetHandOver() const { return pvt_handOver.get(); }
  std::unique_ptr<qx::platform::ProcessImage> TakeHandOver();

  // The event that a starting launcher sets to end a running check-updates run.
  qx::ipc::NamedEvent* GetTerminateEvent() const { return pvt_terminateEvent.get(); }

  // Installs the window layer: GTK when a display is wanted and there is one, else the
  // headless system with every message box echoed to the log and standard error; the
  // message-box asker and the poster that reaches windows by their post handles.
  static void InstallWindowLayer(bool wantDisplay);

 private:
  // A copy of the installed side modes.
  static SideModes pvt_GetSideModes();
  bool pvt_InitCommon();
  void pvt_LocateSelf();
  void pvt_LoadResources();
  bool pvt_InitOpenPortsMode();
  bool pvt_InitCheckUpdatesMode();
  bool pvt_InitNormalMode();
  // The steps of the normal and background start-up, in their order; those that
  // answer false have shown or logged why the start-up ends.
  void pvt_InstallNormalModeSeams();
  // The game folder's lock, taken before anything touches the folder.
  struct FolderLockOutcome {
    qx::platform::FileLock::Result result = qx::platform::FileLock::Result::Acquired;
    std::uint32_t error = 0;  // why it was not taken
  };
  FolderLockOutcome pvt_LockGameFolder();
  // Another launcher works on the game folder: the start ends (reason 16) as a second
  // start in the session does, its window brought forward when it can be reached.
  bool pvt_RefuseLockedFolder(bool background);
  bool pvt_TakeSingleInstance(bool background, const FolderLockOutcome& folderLock);
  // A launcher that waited for another reads the preferences again, as that one left them.
  void pvt_ReadPreferencesAgain(bool& configurationRead);
  bool pvt_CheckStartable(bool background, bool configurationRead);
  // Records the run, applies a staged preferences update (updateApplied tells).
  bool pvt_ApplyStagedConfiguration(bool& updateApplied);
  // The one-shot options of the preferences: forced binary differences, stale
  // integrity options, an automatic-update mode the page does not offer.
  void pvt_SettleStartupOptions();
  bool pvt_CommitStagedProgramFiles(bool& trayUpgraded);
  bool pvt_StartNormalRun(const qx::String& startUrl, bool trayUpgraded);
  void pvt_SignalTerminateEvent();
  void pvt_ActivateOtherLauncher();
  bool pvt_OpenLogFileWithRetries();
  bool pvt_AcquireMutex(const wchar_t* name, std::unique_ptr<qx::ipc::NamedMutex>& holder);
  bool pvt_MayWaitForMutex() const;
  // False when the folder's lock file cannot be opened; a file system without locks
  // is only logged.
  bool pvt_ReportFolderLock(const FolderLockOutcome& folderLock);
  bool pvt_PrepareFolders();
  bool pvt_SavePreferences(bool updateApplied);
  bool pvt_CreateMainWindow(const qx::String& startUrl);
  // SIGTERM and SIGINT (and SIGHUP without a display) close the main window as the
  // player's confirmed close does.
  void pvt_WatchEndSignals();
  void pvt_DestroyMainWindow();
  // The shut-down of a run whose process is handed over: the folder's lock goes with it.
  void pvt_HandFolderLockOver();

  qx::platform::File pvt_logFile;
  std::atomic<int> pvt_logDescriptor{-1};
  std::atomic<std::uint32_t> pvt_exitCode{0};
  std::atomic<std::int32_t> pvt_mode{LAUNCHER_MODE_NORMAL};
  std::atomic<bool> pvt_updateFailed{false};

  std::unique_ptr<qx::ipc::NamedMutex> pvt_clientMutex;
  std::unique_ptr<qx::ipc::NamedMutex> pvt_launcherMutex;
  qx::platform::FileLock pvt_folderLock;
  std::unique_ptr<TimerQueue> pvt_timerQueue;
  std::unique_ptr<qx::ipc::NamedEvent> pvt_terminateEvent;
  std::unique_ptr<QXLauncherWnd> pvt_launcherWnd;
  // The check-updates run's message-only main window.
  std::unique_ptr<LauncherWndHidden> pvt_hiddenWnd;
  std::unique_ptr<qx::platform::ActivationListener> pvt_activation;
  std::unique_ptr<qx::platform::EndSignalWatch> pvt_endSignals;
  std::unique_ptr<qx::platform::ProcessImage> pvt_handOver;
  std::vector<qx::String> pvt_arguments;
  qx::utils::CommandLine pvt_commandLine;
  // Where the shell's statistics go: the configuration's session id, the banner; and
  // the same as its events count there: the start, the integrity asked for on the
  // command line.
  StatisticsCollector& pvt_statistics;
  std::unique_ptr<CollectorStatistics> pvt_counted;
  std::uint32_t pvt_mutexWaitMs = kMutexWaitMs;
  bool pvt_configurationChanged = false;
  bool pvt_protocolAccepted = true;
  bool pvt_infoFileUnreadable = false;
  bool pvt_waitedForAnother = false;
};

// The words as one line for display: joined by blanks, each word that is empty or
// holds a blank in double quotes. Never parsed again: a word may hold quotes itself.
qx::String JoinCommandLine(const std::vector<qx::String>& words);
