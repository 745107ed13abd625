// The play command: the game client started with its switches, the client mutex
// handed over to it, and the client watched when the launcher stays open.
#include <cwchar>
#include <exception>
#include <mutex>
#include <set>
#include <vector>

#include "Base/ExitCode.h"
#include "Base/qxHResult.h"
#include "Base/qxLog.h"
#include "Base/qxPathVariables.h"
#include "Base/qxProcess.h"
#include "Base/qxTextHelpers.h"
#include "Config/qxIntegrityOptions.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Platform/Errors.h"
#include "Platform/FileSystem.h"
#include "Stats/StatisticsCollector.h"
#include "Window/LauncherWnd.h"
#include "Window/LauncherWndServices.h"
#include "Window/PageVocabulary.h"
#include "Window/PostFunctions.h"
#include "Window/RegisteredMessages.h"
#include "Window/qxPostCmd.h"

using qx::String;
using qx::platform::ChildProcess;
using qx::utils::LauncherInfoSingle;

namespace {

constexpr const wchar_t* kWaitForMutex = L"altv_wait_for_mutex";
// Counted in characters of the joined folder and file name. A longer path is logged, but the start
// is still tried.
constexpr std::size_t kMaxPath = 259;
// Warning icon, no close button.
constexpr std::uint32_t kClientRunningBoxType = 5120;

LauncherWndServices& Services() { return LauncherWndServices::Current(); }

// The words of a text, split at every character of the set; empty words dropped.
std::vector<String> SplitWords(const String& text, const wchar_t* separators) {
  // With the separators " ,;" the text "a, b" gives "a" and "b": the comma ends "a", and the blank
  // after it finds an empty word and adds nothing.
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
  // The last word has no separator behind it and would be lost without this step.
  if (!word.empty()) words.push_back(word);
  return words;
}

// The launch types' names as the statistics take them: one name alone, several
// each followed by ";".
String LaunchTypeText(const std::set<String>& names) {
  // One name "a" gives "a", while "a" and "b" give "a;b;" with the closing semicolon kept. The set
  // decides the order, so the order in which the page named them does not matter.
  if (names.size() == 1) return *names.begin();
  String text;
  for (const String& name : names) text += name + L";";
  return text;
}

// Starts the client and, only when access is denied, tries again through the elevator. After any
// other failure the child is returned not started, and the caller reads the reason from
// GetLastError, so nothing that could change that error belongs between the two.
ChildProcess StartClient(const String& path, const std::vector<String>& parameters, const String& folder) {
  std::vector<std::wstring> args{path};
  args.insert(args.end(), parameters.begin(), parameters.end());
  ChildProcess child = ChildProcess::Start(path, args, false, folder);
  if (child.IsStarted() || qx::platform::GetLastError() != qx::platform::ERROR_ACCESS_DENIED) return child;
  // Refused: once more through the elevator, which is given the program and its arguments.
  const String elevator = qx::utils::GetElevatorProgram();
  // The list already begins with the client's path as its own argument zero, so putting the
  // elevator in front gives elevator, client path, switches, which is the order the elevator
  // needs.
  args.insert(args.begin(), elevator);
  return ChildProcess::Start(elevator, args, false, folder);
}

}  // namespace

// Runs on the page's play command. The checks that can refuse come before the client mutex is let
// go; after that point the method either hands the client on or tries to take the mutex back. It
// ends by closing the launcher or by staying open and watching the client.
void QXLauncherWnd::PlayClient(const qx::http::PostCmd& command) {
  StopShutdownTimer();
  StopRetryTimer();

  std::set<String> names;
  String switches;
  // Without this field both the names and the switches stay empty, and the client starts with the
  // mutex switch alone. The set merges a name given twice.
  if (const wchar_t* options = command.GetValue(L"launch_options")) {
    for (const String& name : SplitWords(options, L" ,;")) names.insert(name);
    switches = LauncherInfoSingle::GetLocked()->GetLaunchTypesConfig().BuildCommandLine(names);
  }
  const qx::utils::PathVariables& paths = qx::utils::PathVariables::Instance();
  const String clientFile(paths.GetClientFile());
  Log(LOG_INFO, String::Format(L"User has launched client. Executable: %s %s", clientFile, switches));

  // A folder of that name is refused just like a missing entry, since only a plain file can be
  // started.
  if (qx::platform::LookupEntry(paths.GetClientFilePath()).kind != qx::platform::EntryKind::File) {
    const bool recovery = Services().IsIntegrityRecoveryShown();
    const String hint = LocalizedText(recovery ? L"APP_ERROR_RUN_INTEGRITY" : L"APP_ERROR_REINSTALL_GAME");
    const String text = String::Format(LocalizedText(L"APP_ERROR_CLIENT_NOT_FOUND"), qx::utils::EscapeHtml(clientFile));
    Log(LOG_ERROR, L"Client executable file was not found");
    ShowCriticalBox(LocalizedText(L"ALTV_APP_TITLE"), text, hint, L"", 0);
    return;
  }

  const String folder(paths.GetWorkingDir());
  String clientPath = folder;
  // Adds the slash only where it is missing: "/game" and "/game/" both lead to "/game/" plus the
  // file name. An empty folder leaves the bare file name.
  if (!clientPath.empty() && clientPath.back() != L'/') clientPath += L'/';
  clientPath += clientFile;
  if (clientPath.size() > kMaxPath) {
    Log(LOG_ERROR, String::Format(L"Client's file path length exceeds maximum (%d). It is: %d",
                                  static_cast<int>(kMaxPath), static_cast<int>(clientPath.size())));
  }
  // Each switch is one argument of its own; nothing is joined into a command line.
  std::vector<String> parameters{String(kWaitForMutex)};
  // Words are split at white space only and quotes have no meaning here, so a switch whose value
  // contains a blank would arrive as two arguments.
  for (const String& word : SplitWords(switches, L" \t\r\n")) parameters.push_back(word);

  // Must come before the start: the client is told to wait for the mutex, and would wait on this
  // launcher if it were still held.
  Services().ReleaseClientMutex();
  ChildProcess client = StartClient(clientPath, parameters, folder);
  if (!client.IsStarted()) {
    const std::uint32_t error = qx::platform::GetLastError();
    Log(LOG_ERROR, qx::utils::FormatErrorTextWithPrefix(L"Failed to launch client", 0,
                                                        static_cast<std::uint32_t>(qx::HResultFromWin32(error))));
  }
  // Without a main window there is nobody to show an error to or to receive the client's end, so
  // the child is let go and the method stops.
  if (QXFrameWnd::GetMainWnd() == nullptr) {
    client.Detach();
    return;
  }
  if (!client.IsStarted()) {
    PostCriticalError(LocalizedText(L"ALTV_APP_TITLE"), LocalizedText(L"APP_ERROR_CLIENT_START"), 0);
    // The client never ran, so the launcher takes the mutex back; failing to get it is only
    // logged.
    if (!Services().AcquireClientMutex()) {
      Log(LOG_WARNING, String::Format(L"Mutex %s was not released by client/OS after client launch failed",
                                      L"altv_client_mutex"));
    }
    return;
  }

  // Added after the switches were built, so "default" reaches the statistics but never the
  // client's arguments.
  if (names.empty()) names.insert(L"default");
  StatisticsCollector::Report(
      [&names](StatisticsCollector& collector) { collector.OnGameLaunched(LaunchTypeText(names)); });

  bool closing;
  {
    // The block limits the lock to these reads. The content is a reference into the locked data
    // and must not be used after the block, and OnCloseLauncher below runs without the lock.
    auto info = LauncherInfoSingle::GetLocked();
    const qx::Content& content = info->GetChainsConfig();
    closing = content.IsChainCompleted() || content.IsChainStarted();
  }
  if (closing) {
    // The client goes on after the launcher has gone.
    client.Detach();
    OnCloseLauncher(ExitCode(EXIT_REASON_USER_STARTED_GAME).Word());
    return;
  }
  OnClientStarted(std::move(client));
}

// The launcher stays open here: the observer takes over the process, a box tells the player that
// the client runs, and the update is shut down until OnClientProcessTerminated.
void QXLauncherWnd::OnClientStarted(ChildProcess process) {
  m_clientObserver.Start(std::move(process), this);
  PostShowTrackableMessageBox(LocalizedText(L"CLIENT_RUNNING_TITLE"), LocalizedText(L"CLIENT_RUNNING_MSG"),
                              kClientRunningBoxType, kClientRunningBoxId);
  // Noted before ShutdownUpdate, while the update still counts as running. This reason is what
  // later lets the update start again; an update that was not running leaves the reason untouched.
  if (IsUpdateRunning()) m_updateStopReason = UPDATE_STOP_REASON_CLIENT_STARTED;
  PostSetApplicationIcon(APPLICATION_ICON_FAILED);
  ShutdownUpdate();
}

// Undoes OnClientStarted: takes the mutex back, hides the box by the same id, and restarts the
// update only if the client's start was what stopped it.
void QXLauncherWnd::OnClientProcessTerminated() {
  if (!Services().AcquireClientMutex()) {
    Log(LOG_WARNING, String::Format(L"Mutex %s was not released by client/OS after client handle was closed",
                                    L"altv_client_mutex"));
  }
  PostHideTrackableMessageBox(kClientRunningBoxId);
  if (m_updateStopReason == UPDATE_STOP_REASON_CLIENT_STARTED) RestartUpdate();
}

QXLauncherWnd::ClientProcessObserver::~ClientProcessObserver() { Stop(); }

void QXLauncherWnd::ClientProcessObserver::Start(ChildProcess process, QXFrameWnd* window) {
  // An earlier watch has to be over first: assigning to a std::thread that is still joinable ends
  // the program, and the old thread still uses the process and event replaced below.
  Stop();
  m_process = std::make_unique<ChildProcess>(std::move(process));
  m_window = window != nullptr ? window->GetPostHandle() : 0;
  m_stopEvent = std::make_unique<qx::platform::LocalEvent>();
  try {
    // The thread gets bare pointers, so the process and the event belong to this object and must
    // outlive the thread. If the thread cannot be made, the process stays held here but its end is
    // not reported.
    m_thread = std::thread(&ClientProcessObserver::pvt_Watch, m_process.get(), m_stopEvent.get(), m_window);
  } catch (const std::exception& error) {
    Log(LOG_ERROR, String::Format(L"Cannot watch the game client: %S", error.what()));
  }
}

void QXLauncherWnd::ClientProcessObserver::Stop() {
  // The order matters: the event wakes the watching thread, the join waits until it has finished,
  // and only then are the event and the process it points to destroyed. Calling this again, or
  // without a Start, does nothing.
  if (m_stopEvent) m_stopEvent->Set();
  if (m_thread.joinable()) m_thread.join();
  m_stopEvent.reset();
  // A client still running is let go, never ended.
  if (m_process) m_process->Detach();
  m_process.reset();
  m_window = 0;
}

void QXLauncherWnd::ClientProcessObserver::pvt_Watch(ChildProcess* process, const qx::platform::LocalEvent* stop,
                                                     std::uintptr_t window) {
  if (process == nullptr || stop == nullptr) return;
  const std::uint32_t id = process->Id();
  // Being told to stop posts nothing; only a client that really ended sends the message, with its
  // process id as the last parameter.
  if (process->WaitUntilEndedOr(*stop) != ChildProcess::WaitResult::Ended) return;
  QXFrameWnd::PostToHandle(window, QX_ON_CLIENT_PROCESS_TERMINATED, 0, static_cast<std::intptr_t>(id));
}
