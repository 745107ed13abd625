#include "Window/PlayController.h"

#include <cwchar>
#include <vector>

#include "Base/ExitCode.h"
#include "Base/qxHResult.h"
#include "Base/qxLog.h"
#include "Base/qxPathVariables.h"
#include "Base/qxProcess.h"
#include "Base/qxTextHelpers.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Platform/Errors.h"
#include "Platform/FileSystem.h"
#include "Window/LauncherExit.h"
#include "Window/LauncherTimers.h"
#include "Window/LauncherWndServices.h"
#include "Window/PageVocabulary.h"
#include "Window/PostFunctions.h"
#include "Window/QXFrameWnd.h"
#include "Window/UpdateControl.h"
#include "Window/qxPostCmd.h"

using qx::String;
using qx::platform::ChildProcess;
using qx::utils::LauncherInfoSingle;

namespace {

constexpr const wchar_t* kWaitForMutex = L"altv_wait_for_mutex";
constexpr std::size_t kMaxPath = 259;
// Warning icon, no close button.
constexpr std::uint32_t kClientRunningBoxType = 5120;

// The words of a text, split at every character of the set; empty words dropped.
std::vector<String> SplitWords(const String& text, const wchar_t* separators) {
  std::vector<String> words;
  String word;
  for (const wchar_t c : text) {
    if (std::wcschr(separators, c) != nullptr) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

// The launch types' names as the statistics take them: one name alone, several
// each followed by ";".
String LaunchTypeText(const std::set<String>& names) {
  if (names.size() == 1) return *names.begin();
  String text;
  for (const String& name : names) text += name + L";";
  return text;
}

// The client is started as the player only. A client refused to the player is not
// tried again as root: it lies in the game folder, which the player may write, so
// root would run whatever was put there. (The elevated second try of Windows maps to
// a plain start as the player, which is the one just refused.) The game is the
// player's own program: it goes on when the launcher ends, whatever ends it.
ChildProcess StartClient(const String& path, const std::vector<String>& parameters, const String& folder) {
  std::vector<std::wstring> args{path};
  args.insert(args.end(), parameters.begin(), parameters.end());
  return ChildProcess::StartIndependent(path, args, folder);
}

}  // namespace

void PlayController::Play(const qx::http::PostCmd& command) {
  m_timers.StopShutdownTimer();
  m_timers.StopRetryTimer();

  std::set<String> names;
  String switches;
  if (const wchar_t* options = command.GetValue(L"launch_options")) {
    for (const String& name : SplitWords(options, L" ,;")) names.insert(name);
    switches = LauncherInfoSingle::GetLocked()->GetLaunchTypesConfig().BuildCommandLine(names);
  }
  const String clientFile(qx::utils::PathVariables::Instance().GetClientFile());
  Log(LOG_INFO, String::Format(L"User has launched client. Executable: %s %s", clientFile, switches));
  if (!pvt_CheckClientFile(clientFile)) return;

  ChildProcess client = pvt_StartClient(clientFile, switches);
  if (QXFrameWnd::GetMainWnd() == nullptr) {
    client.Detach();
    return;
  }
  if (!client.IsStarted()) {
    pvt_OnStartFailed();
    return;
  }
  pvt_OnStarted(std::move(client), std::move(names));
}

bool PlayController::pvt_CheckClientFile(const String& clientFile) {
  const String path(qx::utils::PathVariables::Instance().GetClientFilePath());
  if (qx::platform::LookupEntry(path).kind == qx::platform::EntryKind::File) return true;
  const bool recovery = m_shell.IsIntegrityRecoveryShown();
  const String hint = LocalizedText(recovery ? L"APP_ERROR_RUN_INTEGRITY" : L"APP_ERROR_REINSTALL_GAME");
  const String text = String::Format(LocalizedText(L"APP_ERROR_CLIENT_NOT_FOUND"), qx::utils::EscapeHtml(clientFile));
  Log(LOG_ERROR, L"Client executable file was not found");
  ShowCriticalBox(LocalizedText(L"ALTV_APP_TITLE"), text, hint, L"", 0);
  return false;
}

ChildProcess PlayController::pvt_StartClient(const String& clientFile, const String& switches) {
  const String folder(qx::utils::PathVariables::Instance().GetWorkingDir());
  String clientPath = folder;
  if (!clientPath.empty() && clientPath.back() != L'/') clientPath += L'/';
  clientPath += clientFile;
  if (clientPath.size() > kMaxPath) {
    Log(LOG_ERROR, String::Format(L"Client's file path length exceeds maximum (%d). It is: %d",
                                  static_cast<int>(kMaxPath), static_cast<int>(clientPath.size())));
  }
  // Each switch is one argument of its own; nothing is joined into a command line.
  std::vector<String> parameters{String(kWaitForMutex)};
  for (const String& word : SplitWords(switches, L" \t\r\n")) parameters.push_back(word);

  m_shell.ReleaseClientMutex();
  ChildProcess client = StartClient(clientPath, parameters, folder);
  if (!client.IsStarted()) {
    const auto error = static_cast<std::uint32_t>(qx::HResultFromWin32(qx::platform::GetLastError()));
    Log(LOG_ERROR, qx::utils::FormatErrorTextWithPrefix(L"Failed to launch client", 0, error));
    LogAndSay(LOG_ERROR,
              String::Format(L"Cannot start the game client %s: %s", clientPath, qx::utils::GetSystemErrorText(error)));
  }
  return client;
}

void PlayController::pvt_OnStartFailed() {
  PostCriticalError(LocalizedText(L"ALTV_APP_TITLE"), LocalizedText(L"APP_ERROR_CLIENT_START"), 0);
  if (!m_shell.AcquireClientMutex()) {
    Log(LOG_WARNING, String::Format(L"Mutex %s was not released by client/OS after client launch failed",
                                    L"altv_client_mutex"));
  }
}

void PlayController::pvt_OnStarted(ChildProcess client, std::set<String> names) {
  if (names.empty()) names.insert(L"default");
  // Statistics never stop the launch.
  LauncherWndServices::Current().CountStatistics(event::GameLaunched{LaunchTypeText(names)});

  bool closing;
  {
    auto info = LauncherInfoSingle::GetLocked();
    const qx::Content& content = info->GetChainsConfig();
    closing = content.IsChainCompleted() || content.IsChainStarted();
  }
  if (closing) {
    // The client goes on after the launcher has gone.
    client.Detach();
    m_exit.OnCloseLauncher(ExitCode(EXIT_REASON_USER_STARTED_GAME).Word());
    return;
  }
  OnClientStarted(std::move(client));
}

void PlayController::OnClientStarted(ChildProcess process) {
  m_clientObserver.Start(std::move(process), &m_window);
  PostShowTrackableMessageBox(LocalizedText(L"CLIENT_RUNNING_TITLE"), LocalizedText(L"CLIENT_RUNNING_MSG"),
                              kClientRunningBoxType, kClientRunningBoxId);
  if (m_update.IsUpdateRunning()) m_update.SetUpdateStopReason(UPDATE_STOP_REASON_CLIENT_STARTED);
  PostSetApplicationIcon(APPLICATION_ICON_FAILED);
  m_update.ShutdownUpdate();
}

void PlayController::OnClientProcessTerminated() {
  if (!m_shell.AcquireClientMutex()) {
    Log(LOG_WARNING, String::Format(L"Mutex %s was not released by client/OS after client handle was closed",
                                    L"altv_client_mutex"));
  }
  PostHideTrackableMessageBox(kClientRunningBoxId);
  if (m_update.GetUpdateStopReason() == UPDATE_STOP_REASON_CLIENT_STARTED) m_update.RestartUpdate();
}
