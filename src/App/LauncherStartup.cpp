// The start-up of the application object: the modes, the common initialisation, the
// single-instance checks, the log, the configuration, the folders and the main window.
#include <cwchar>
#include <functional>
#include <mutex>

#include "Actions/Query/ActionGetUpdateInfo.h"
#include "Activities/ActivityCheckUpdates.h"
#include "Activities/CollectorStatistics.h"
#include "App/HeadlessPage.h"
#include "App/Launcher.h"
#include "App/LauncherAppServices.h"
#include "App/LauncherSeams.h"
#include "App/LauncherStagedFiles.h"
#include "App/LauncherTakeOver.h"
#include "App/ProcessObjects.h"
#include "App/TimerQueue.h"
#include "App/TrayCompanion.h"
#include "App/qxCrashHandler.h"
#include "Archive/SevenZipLibrary.h"
#include "Base/qxAlert.h"
#include "Base/qxFolderOps.h"
#include "Base/qxLog.h"
#include "Base/qxNamedEvent.h"
#include "Base/qxPathVariables.h"
#include "Base/qxProcess.h"
#include "Base/qxRegistry.h"
#include "Base/qxTextHelpers.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Config/qxLocalizedResources.h"
#include "Http/qxCurlGlobalHolder.h"
#include "Platform/ActivationChannel.h"
#include "Platform/EndSignals.h"
#include "Platform/Errors.h"
#include "Platform/HeadlessWindowSystem.h"
#include "Platform/System.h"
#include "Platform/Text.h"
#include "Platform/Time.h"
#include "Platform/WindowSystem.h"
#include "Stats/StatisticsCollector.h"
#include "Stats/StatisticsIdentifiers.h"
#include "Window/LauncherPage.h"
#include "Window/LauncherWnd.h"
#include "Window/LauncherWndHidden.h"
#include "Window/NativeMessageBox.h"
#include "Window/PostFunctions.h"
#include "Window/QXFrameWndPoster.h"
#include "Window/RegisteredMessages.h"

using qx::String;
using qx::utils::LauncherInfoSingle;
using qx::utils::PathVariables;

namespace {

constexpr std::size_t kMaxWorkingDirLength = 189;
constexpr int kLogOpenAttempts = 10;
constexpr std::uint32_t kLogOpenPauseMs = 200;

const PathVariables& Paths() { return PathVariables::Instance(); }

// A path as the player reads it: without the long-path prefix.
String PlainPath(const wchar_t* path) {
  String plain(path);
  plain.TrimLeft(L"\\?");
  return plain;
}

String StagedInfoFilePath() { return String(Paths().GetLauncherInfoFilePath()) + L".update"; }

// Every stored part version in the form the update service compares.
void NormalizePartVersions() {
  auto prefs = LauncherInfoSingle::GetLocked();
  for (const String& part : prefs->GetChainsConfig().GetAllParts()) {
    const auto& versions = prefs->GetVersions();
    const auto it = versions.find(part);
    if (it == versions.end()) continue;
    const String normalized = ActionGetUpdateInfo::normalizeVersion(part, it->second);
    if (normalized != it->second) prefs->SetValue(part, normalized);
  }
}

void ShowSaveError(const qx::Exception& e) {
  ShowNativeCriticalBox(String::Format(LocalizedText(L"APP_ERROR_SAVE_CONFIG_FILE"), PlainPath(e.GetFile())), true);
}

// A folder made level by level and then proved usable; a failure is logged at the level given.
bool PrepareFolder(const wchar_t* createLine, const wchar_t* testLine, const String& path, std::int32_t level,
                   const std::function<void(const qx::SysException&)>& report) {
  try {
    Log(LOG_INFO, String::Format(createLine, path));
    qx::utils::SysCreateComplexFolder(path, nullptr);
  } catch (const qx::SysException& e) {
    Log(level, String::Format(L"%s: %s", e.GetName(), e.GetDetail()));
    report(e);
    return false;
  }
  try {
    Log(LOG_INFO, String::Format(testLine, path));
    qx::utils::SysTestFolder(path);
  } catch (const qx::SysException& e) {
    Log(level, String::Format(L"%s: %s", e.GetName(), e.GetDetail()));
    report(e);
    return false;
  }
  return true;
}

}  // namespace

void QXLauncherApp::InstallWindowLayer(bool wantDisplay) {
  std::unique_ptr<qx::platform::WindowSystem> system;
  if (wantDisplay) system = qx::platform::CreateGtkWindowSystem();
  const bool onConsole = !system;
  if (!system) system = qx::platform::CreateHeadlessWindowSystem();
  qx::platform::WindowSystem::Install(std::move(system));
  SetMessageBoxesOnConsole(onConsole);
  static NativeMessageBoxAsker asker;
  MessageBoxAsker::SetCurrent(&asker);
  static QXFrameWndPoster poster;
  WindowMessagePoster::SetCurrent(&poster);
}

bool QXLauncherApp::InitInstance() {
  qx::utils::InstallUnhandledExceptionFilter(&qx::utils::OnUnhandledException);
  SetExitCode(ExitCode(EXIT_REASON_INIT_FAILED).Word());
  stats::SetApplicationModeSource([this] { return GetMode(); });

  if (pvt_commandLine.HasOption(L"-openports")) return pvt_InitOpenPortsMode();
  if (pvt_commandLine.HasOption(L"-check_updates")) return pvt_InitCheckUpdatesMode();
  return pvt_InitNormalMode();
}

bool QXLauncherApp::pvt_InitOpenPortsMode() {
  SetMode(LAUNCHER_MODE_OPEN_PORTS);
  return pvt_InitCommon();
}

bool QXLauncherApp::pvt_InitCheckUpdatesMode() {
  SetMode(LAUNCHER_MODE_CHECK_UPDATES);
  if (!pvt_InitCommon()) return false;
  // One try: the check runs without a file when it cannot be opened.
  const String logName = String::Format(L"%s_%s", Paths().GetLauncherFileNoExt(), L"check_updates.log");
  OpenLogFile(qx::utils::JoinPath(Paths().GetLogPath(), logName));
  pvt_terminateEvent = std::make_unique<qx::ipc::NamedEvent>(String::Format(L"%s_terminate", kLauncherMutexName));
  LauncherInfoSingle::GetLocked();
  if (!LoadConfiguration()) return false;
  LogStartBanner();
  if (!pvt_protocolAccepted) {
    SetExitReason(EXIT_REASON_INVALID_SPECIFICATION);
    return false;
  }
  NormalizePartVersions();
  qx::http::curl_global_init_result();
  // Before the check starts: from then on a signal ends it as interrupted.
  pvt_WatchEndSignals();
  try {
    auto check = std::make_unique<ActivityCheckUpdates>(qx::app::RunStatistics(), qx::app::WindowControl(),
                                                        qx::utils::LauncherInfoSingle::Ref(), Paths());
    pvt_hiddenWnd = std::make_unique<LauncherWndHidden>(
        std::move(check), ActivityCheckUpdates::InterruptedWord(),
        [](std::uint32_t word) {
          if (QXLauncherApp* app = GetApp()) app->SetExitCode(word);
        });
    // The check posts its end to the main window: a check that fails at once must find it there.
    SetMainWnd(pvt_hiddenWnd.get());
    if (!pvt_hiddenWnd->Start()) QX_THROW_USR(L"the check refused to start");
  } catch (const qx::Exception& e) {
    Log(LOG_ERROR, String::Format(L"Cannot start checking updates: %s: %s", e.GetName(), e.GetDetail()));
    pvt_hiddenWnd.reset();
    return false;
  }
  pvt_terminateEvent->StartWatch(pvt_hiddenWnd->GetPostHandle(), QX_ON_CLOSE_LAUNCHER);
  return true;
}

bool QXLauncherApp::pvt_InitNormalMode() {
  if (pvt_commandLine.HasOption(L"-background")) SetMode(LAUNCHER_MODE_BACKGROUND);
  const bool background = GetMode() == LAUNCHER_MODE_BACKGROUND;
  pvt_InitCommon();
  pvt_InstallNormalModeSeams();
  pvt_LoadResources();
  bool configurationRead = LoadConfiguration();
  LauncherInfoSingle::GetLocked()->FilterLangs(Paths().GetLauncherInfoFilePath());
  // The lock before the rights are proved (by writing a file in the folder) and
  // before anything the load found is put right: a start refused because another
  // launcher works on the folder leaves it as it was, its save temporaries too.
  const FolderLockOutcome folderLock = pvt_LockGameFolder();
  if (folderLock.result == qx::platform::FileLock::Result::Held) return pvt_RefuseLockedFolder(background);
  if (!EnsureWriteAccess()) return false;
  if (!pvt_TakeSingleInstance(background, folderLock)) return false;
  pvt_ReadPreferencesAgain(configurationRead);
  // Only now is the folder this run's: what another launcher writes there stays.
  TidyOwnFiles();
  // This launcher has taken over: a previous one kept for a failed start is not needed.
  LetPreviousLauncherGo(qx::utils::JoinPath(Paths().GetWorkingDirUnc(), Paths().GetLauncherFile()));
  if (!pvt_CheckStartable(background, configurationRead)) return false;

  bool updateApplied = false;
  if (!pvt_ApplyStagedConfiguration(updateApplied)) return false;
  pvt_SettleStartupOptions();
  bool trayUpgraded = false;
  if (!pvt_CommitStagedProgramFiles(trayUpgraded)) return false;
  if (!pvt_PrepareFolders()) return false;
  const String startUrl = GetStartPageUrl();
  if (!pvt_SavePreferences(updateApplied)) return false;
  pvt_configurationChanged = false;
  qx::http::curl_global_init_result();
  return pvt_StartNormalRun(startUrl, trayUpgraded);
}

void QXLauncherApp::pvt_InstallNormalModeSeams() {
  // The window's services answer from the application, installed before any thread may ask.
  LauncherWndServices::Install(std::make_unique<LauncherAppServices>());
  // The restarting filter replaces the plain one once the window's services are in place.
  qx::utils::InstallUnhandledExceptionFilter(&qx::utils::OnUnhandledExceptionRestart);
  // Fixed before this run writes registry keys of its own.
  stats::IsFirstGame();
  // Built here, on the UI thread, before any other thread asks for it.
  LauncherInfoSingle::GetLocked();
}

QXLauncherApp::FolderLockOutcome QXLauncherApp::pvt_LockGameFolder() {
  FolderLockOutcome outcome;
  outcome.result = AcquireFolderLock();
  if (outcome.result != qx::platform::FileLock::Result::Acquired) outcome.error = qx::platform::GetLastError();
  return outcome;
}

bool QXLauncherApp::pvt_RefuseLockedFolder(bool background) {
  // A refused start still ends a check-updates run, as one refused by the mutex does.
  pvt_SignalTerminateEvent();
  // A launcher of another session or user updates this folder. Its window comes
  // forward when it is this user's and can be reached, as for a second start.
  SetExitReason(EXIT_REASON_OTHER_APP_RUNNING);
  LogAndSay(LOG_WARNING, String::Format(L"Another launcher works on the game folder %s: this one does not start",
                                        String(Paths().GetWorkingDir())));
  if (!background) pvt_ActivateOtherLauncher();
  return false;
}

bool QXLauncherApp::pvt_TakeSingleInstance(bool background, const FolderLockOutcome& folderLock) {
  pvt_SignalTerminateEvent();
  if (!AcquireLauncherMutex()) {
    SetExitReason(EXIT_REASON_OTHER_APP_RUNNING);
    LogAndSay(LOG_WARNING, L"Another launcher of this user is running: this one does not start");
    if (!background) pvt_ActivateOtherLauncher();
    return false;
  }
  if (!pvt_ReportFolderLock(folderLock)) return false;
  if (!AcquireClientMutex()) {
    SetExitReason(EXIT_REASON_OTHER_APP_RUNNING);
    LogAndSay(LOG_WARNING, L"The game is running (or the launcher that started it): the launcher does not start");
    if (!background) {
      ShowNativeWarningBox(
          String::Format(LocalizedText(L"APP_WARNING_ALREADY_STARTED"), LocalizedText(L"ALTV_APP_TITLE")), false);
      pvt_ActivateOtherLauncher();
    }
    return false;
  }
  return true;
}

void QXLauncherApp::pvt_ReadPreferencesAgain(bool& configurationRead) {
  if (!WaitedForAnotherLauncher()) return;
  // The launcher waited for may have installed and saved meanwhile: what it left counts.
  Log(LOG_INFO, L"Another launcher held the game folder until now: the configuration is read again");
  configurationRead = LoadConfiguration();
  LauncherInfoSingle::GetLocked()->FilterLangs(Paths().GetLauncherInfoFilePath());
}

bool QXLauncherApp::pvt_CheckStartable(bool background, bool configurationRead) {
  if (!pvt_OpenLogFileWithRetries()) {
    ShowNativeCriticalBox(
        String::Format(LocalizedText(L"APP_ERROR_CREATE_LOG_FILE"), String(Paths().GetLauncherLogFile())), false);
    return false;
  }
  LogStartBanner();
  if (background && !pvt_protocolAccepted) {
    SetExitReason(EXIT_REASON_INVALID_SPECIFICATION);
    return false;
  }
  if (!configurationRead) {
    ShowNativeCriticalBox(
        String::Format(L"Can't read configuration file: %s", PlainPath(Paths().GetLauncherInfoFilePath())), true);
    return false;
  }
  return true;
}

bool QXLauncherApp::pvt_ApplyStagedConfiguration(bool& updateApplied) {
  RecordWorkingFolder();
  CommitLauncherVersion();
  try {
    updateApplied = ApplyConfigUpdate();
  } catch (const qx::Exception& e) {
    Log(LOG_ERROR, String::Format(L"Can't apply config update. %s ", e.GetDetail()));
    ShowNativeCriticalBox(L"Can't apply config update", true);
    return false;
  }
  NormalizePartVersions();
  if (updateApplied) {
    pvt_configurationChanged = true;
    LauncherInfoSingle::GetLocked()->FilterLangs(StagedInfoFilePath());
  }
  return true;
}

void QXLauncherApp::pvt_SettleStartupOptions() {
  bool forceBindiffs = false;
  qx::Content::StringList keptParts;
  {
    auto prefs = LauncherInfoSingle::GetLocked();
    forceBindiffs = prefs->GetOptions().HasFlags(OPTION_FORCE_BINDIFFS);
    keptParts = prefs->GetChainsConfig().GetKeptParts();
  }
  if (forceBindiffs) {
    for (const String& part : keptParts) LauncherWndServices::Current().SetTargetIntegrityOption(part, true, false);
    LauncherInfoSingle::GetLocked()->GetOptions().ClearFlags(OPTION_FORCE_BINDIFFS);
  }
  PruneIntegrityOptions();
  auto prefs = LauncherInfoSingle::GetLocked();
  if (prefs->GetDisplayAutoUpdate() != DISPLAY_AUTO_UPDATE_SHOWN &&
      prefs->GetAutoUpdateType() != qx::utils::AUTO_UPDATE_DISABLED) {
    prefs->SetAutoUpdateType(qx::utils::AUTO_UPDATE_DISABLED);
  }
}

bool QXLauncherApp::pvt_CommitStagedProgramFiles(bool& trayUpgraded) {
  const bool applyUpdates = LauncherInfoSingle::GetLocked()->GetOptions().HasFlags(OPTION_APPLY_UPDATES);
  if (!applyUpdates && !pvt_commandLine.HasOption(L"-commit")) return true;
  // A copy that cannot be loaded or started is set aside, and the one in use stays.
  const qx::utils::StagedProgramProof module = qx::archive::SevenZipLibrary::StagedProof();
  if (!CommitStagedFile(Paths().GetZipDllFilePath(), Paths().GetZipDllFile(), nullptr, &module)) return false;
  const qx::utils::StagedProgramProof tray = qx::utils::StagedProgramProof::Startable();
  return CommitStagedFile(Paths().GetLauncherTrayFilePath(), Paths().GetLauncherTrayFile(), &trayUpgraded, &tray);
}

bool QXLauncherApp::pvt_StartNormalRun(const String& startUrl, bool trayUpgraded) {
  pvt_counted->Count(event::LauncherStarted{pvt_commandLine});
  pvt_timerQueue = std::make_unique<TimerQueue>();
  if (!pvt_CreateMainWindow(startUrl)) return false;
  // Without a display no page script runs: its load is completed for it.
  qx::app::CompleteHeadlessPage(*pvt_launcherWnd, startUrl);

  StartTrayCompanion(trayUpgraded, pvt_commandLine.HasOption(L"-restart") || pvt_commandLine.HasOption(L"-commit"),
                     GetMode());
  // The window takes the front (except in the background run) once its page has
  // sized and shown it.
  return true;
}

bool QXLauncherApp::pvt_InitCommon() {
  const std::int32_t mode = GetMode();
  InstallWindowLayer(mode == LAUNCHER_MODE_NORMAL || mode == LAUNCHER_MODE_BACKGROUND);
  // Nobody watches a run without a display: every error it logs is said on standard
  // error too, from the first (a bad option, staged preferences that cannot be read).
  // An open-ports run reports on its standard output instead.
  if (AreMessageBoxesOnConsole() && mode != LAUNCHER_MODE_OPEN_PORTS) qx::SetLogErrorEcho(&ShowLogErrorOnConsole);
  pvt_LocateSelf();
  if (!qx::platform::SetCurrentDirectory(Paths().GetWorkingDir())) {
    Log(LOG_WARNING, String::Format(L"Cannot make the launcher's folder the current folder: %s",
                                    String(Paths().GetWorkingDir())));
  }
  return true;
}

void QXLauncherApp::pvt_LocateSelf() {
  PathVariables::Instance().InitFromExecutable();
  const std::size_t length = std::wcslen(Paths().GetWorkingDir());
  if (length > kMaxWorkingDirLength) {
    Log(LOG_WARNING, String::Format(L"Working directory path length exceeds maximum (%d). It is: %d.",
                                    kMaxWorkingDirLength, length));
  }
  if (GetMode() == LAUNCHER_MODE_NORMAL) qx::utils::RenameInfoFileSafe(Paths().GetLauncherInfoFilePath());
}

void QXLauncherApp::pvt_LoadResources() {
  Log(LOG_INFO, L"Loading localized resources...");
  const String url =
      String::Format(L"res://%s/htm/global/data/localized/launcher_res.xml", String(Paths().GetLauncherFile()));
  if (!qx::utils::LocalizedResources::Instance().LoadFromUrl(url)) QX_THROW_USR(L"Inner error!");
}

void QXLauncherApp::pvt_SignalTerminateEvent() {
  // Set and let go: a check-updates run that holds the event sees it and ends, and
  // one started later finds a fresh event.
  qx::ipc::NamedEvent terminate(String::Format(L"%s_terminate", kLauncherMutexName));
  terminate.Set();
}

bool QXLauncherApp::pvt_ReportFolderLock(const FolderLockOutcome& folderLock) {
  using Result = qx::platform::FileLock::Result;
  const std::uint32_t error = folderLock.error;
  const String path = qx::utils::JoinPath(Paths().GetWorkingDirUnc(), kFolderLockFileName);
  switch (folderLock.result) {
    case Result::Acquired:
      return true;
    case Result::Held:  // refused before the folder was touched
      return false;
    case Result::Unsupported:
      // A file system without locks: the run goes on as it would without the lock.
      Log(LOG_WARNING, String::Format(L"The game folder cannot be locked (%s): %s", PlainPath(path),
                                      qx::utils::GetSystemErrorText(error)));
      return true;
    default: {
      const String text = String::Format(L"Can't lock the game folder: %s (%s)", PlainPath(path),
                                         qx::utils::GetSystemErrorText(error));
      Log(LOG_ERROR, text);
      ShowNativeCriticalBox(text, true);
      return false;
    }
  }
}

void QXLauncherApp::pvt_ActivateOtherLauncher() {
  const std::uint32_t other = qx::utils::FindRunningProcess(Paths().GetLauncherFile());
  if (other != 0) qx::utils::ActivateProcessWindow(other);
}

bool QXLauncherApp::pvt_OpenLogFileWithRetries() {
  for (int attempt = 0; attempt < kLogOpenAttempts; ++attempt) {
    if (OpenLogFile(Paths().GetLauncherLogFilePath())) return true;
    qx::platform::Sleep(kLogOpenPauseMs);
  }
  return false;
}

bool QXLauncherApp::pvt_PrepareFolders() {
  const auto boxWithError = [](const qx::SysException& e) {
    ShowNativeCriticalBox(String::Format(L"(%d) \"%s\"", e.GetCode(), e.GetMessage()), true);
  };
  const String temp = qx::utils::JoinPath(Paths().GetWorkingDirUnc(), L"UpdatesData/temp");
  // The work folders are the launcher's own: a link or a file in their place goes.
  qx::utils::ClearWayForOwnEntry(Paths().GetPatchPath(), Paths().GetPatchPath(), qx::utils::OwnEntry::Folder);
  qx::utils::ClearWayForOwnEntry(Paths().GetPatchWorkPath(), temp, qx::utils::OwnEntry::Folder);
  if (!PrepareFolder(L"Create update folder: path=\"%s\"", L"Try access patch folder: path=\"%s\"",
                     Paths().GetPatchPath(), LOG_ERROR, boxWithError)) {
    return false;
  }
  if (!PrepareFolder(L"Create temp folder: path=\"%s\"", L"Try access temp folder: path=\"%s\"", temp, LOG_WARNING,
                     [](const qx::SysException&) { ShowNativeCriticalBox(L"Can't create temp folder", true); })) {
    return false;
  }
  try {
    qx::utils::CleanupComplexFolderSafe(temp, nullptr);
  } catch (const qx::SysException& e) {
    Log(LOG_ERROR, String::Format(L"%s: %s", e.GetName(), e.GetDetail()));
  }
  return true;
}

bool QXLauncherApp::pvt_SavePreferences(bool updateApplied) {
  const String path = Paths().GetLauncherInfoFilePath();
  if (updateApplied) {
    // The flag stays in the file until the staged file is gone, so that an interrupted
    // start applies it again.
    try {
      auto prefs = LauncherInfoSingle::GetLocked();
      prefs->GetOptions().SetFlags(OPTION_APPLY_UPDATES);
      prefs->Save(path);
    } catch (const qx::Exception& e) {
      ShowSaveError(e);
      return false;
    }
    try {
      qx::utils::KillFileSafe(StagedInfoFilePath());
    } catch (const qx::Exception& e) {
      const String text = String::Format(L"%s: %s", e.GetName(), e.GetDetail());
      Log(LOG_ERROR, text);
      ShowNativeCriticalBox(text, true);
      return false;
    }
  }
  try {
    auto prefs = LauncherInfoSingle::GetLocked();
    prefs->GetOptions().ClearFlags(OPTION_APPLY_UPDATES);
    Log(LOG_INFO, String::Format(L"Save configuration: path=\"%s\"", path));
    prefs->Save(path);
  } catch (const qx::Exception& e) {
    ShowSaveError(e);
    return false;
  }
  try {
    auto prefs = LauncherInfoSingle::GetLocked();
    qx::Content& content = prefs->GetChainsConfig();
    content.ResetProcessing();
    if (pvt_configurationChanged) content.SaveAppType();
  } catch (const qx::Exception& e) {
    ShowSaveError(e);
    return false;
  }
  return true;
}

bool QXLauncherApp::pvt_CreateMainWindow(const String& startUrl) {
  pvt_WatchEndSignals();
  pvt_launcherWnd = std::make_unique<QXLauncherWnd>(startUrl.c_str());
  if (!pvt_launcherWnd->IsWindow()) {
    Log(LOG_ERROR, L"Cannot create the main window");
    pvt_launcherWnd.reset();
    return false;
  }
  SetMainWnd(pvt_launcherWnd.get());
  qx::platform::UiLoop& loop = qx::platform::WindowSystem::Current().GetLoop();
  // Another launcher's start asks this one to come forward; the window is raised on the UI thread.
  pvt_activation = std::make_unique<qx::platform::ActivationListener>([&loop] {
    const QXLauncherApp* app = GetApp();
    if (app == nullptr || app->GetMainWnd() == nullptr) return false;
    loop.Post([] {
      const QXLauncherApp* current = GetApp();
      QXFrameWnd* window = current ? current->GetMainWnd() : nullptr;
      if (window == nullptr || !window->IsWindow()) return;
      if (window->GetFrame()->IsMinimized()) window->GetFrame()->Show(qx::platform::FrameWindow::ShowMode::Normal);
      window->GetFrame()->Present();
    });
    return true;
  });
  return true;
}

void QXLauncherApp::pvt_WatchEndSignals() {
  // A terminal's hang-up does not end a launcher that shows its window on a display.
  const bool hangUpEnds = dynamic_cast<qx::platform::HeadlessWindowSystem*>(&qx::platform::WindowSystem::Current());
  qx::platform::UiLoop& loop = qx::platform::WindowSystem::Current().GetLoop();
  pvt_endSignals = std::make_unique<qx::platform::EndSignalWatch>(
      [this, &loop](int signal) {
        Log(LOG_INFO, String::Format(L"Signal %S received: closing the application",
                                     qx::platform::EndSignalName(signal).c_str()));
        // The check-updates run's 0 counts as an interrupted check, as the terminate event's does.
        const std::int32_t mode = GetMode();
        const std::uint32_t word = mode == LAUNCHER_MODE_CHECK_UPDATES
                                       ? 0
                                       : ExitCode(static_cast<std::uint32_t>(mode), EXIT_REASON_USER_CLOSED).Word();
        // Through the UI loop: a signal that comes while the start-up still runs reaches
        // the main window once the loop runs, and the window exists by then.
        loop.Post([word] { QXFrameWnd::PostToMainWindow(QX_ON_CLOSE_LAUNCHER, word); });
      },
      hangUpEnds);
}

String QXLauncherApp::GetStartPageUrl() {
  return LocalizedPageUrl(Paths().GetLauncherFile(), LauncherInfoSingle::GetLocked()->GetLang().c_str());
}

void QXLauncherApp::RecordWorkingFolder() {
  const String keyPath = L"Software\\QuorvexNet\\Launcher\\Apps\\altv";
  const String folder = Paths().GetWorkingDir();
  const std::u16string units = qx::platform::ToUtf16(folder);
  std::string bytes;
  for (const char16_t unit : units) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  const String valueName = qx::utils::WidenString(qx::utils::Sha1Hex(bytes.data(), bytes.size()));

  qx::utils::RegistryKey key;
  std::uint32_t error = qx::utils::RegistryKey::Open(keyPath, key);
  if (error == qx::platform::ERROR_FILE_NOT_FOUND || error == qx::platform::ERROR_PATH_NOT_FOUND) {
    error = qx::utils::RegistryKey::Create(keyPath, key);
    if (error != 0) {
      Log(LOG_WARNING, String::Format(L"Unable to create record (path: %s) in registry. Error: %s.", keyPath,
                                      qx::utils::GetSystemErrorText(error)));
      return;
    }
  } else if (error != 0) {
    Log(LOG_WARNING, String::Format(L"Unable to open record (path: %s) in registry. Error: %s.", keyPath,
                                    qx::utils::GetSystemErrorText(error)));
    return;
  }
  error = key.SetString(valueName, folder);
  if (error != 0) {
    Log(LOG_WARNING, String::Format(L"Unable to set string value (%s : %s) in registry on path: %s. Error: %s.",
                                    valueName, folder, keyPath, qx::utils::GetSystemErrorText(error)));
  }
}
