// The window's page-command dispatcher and the commands that are the window's
// own: closing, minimizing and handing addresses outside. The others go to the
// parts that answer them.
#include <exception>
#include <memory>

#include "Base/ExitCode.h"
#include "Base/qxAlert.h"
#include "Base/qxLog.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Window/LauncherPostCmdCreator.h"
#include "Window/LauncherWnd.h"
#include "Window/LauncherWndServices.h"
#include "Window/OutsideLinks.h"
#include "Window/PageOptions.h"
#include "Window/qxPostCmd.h"

using qx::String;
using qx::http::PostCmd;

namespace {

// A missing field counts as the empty text.
String FieldText(const PostCmd& command, const wchar_t* name) { return String(command.GetValue(name)); }

}  // namespace

// Takes ownership of the command at once, so every way out of this method frees it, and a handler
// gets a reference that is good only until it returns.
void QXLauncherWnd::OnPostCmd(PostCmd* command) {
  const std::unique_ptr<PostCmd> owned(command);
  if (!owned) return;
  using CommandHandler = void (QXLauncherWnd::*)(const PostCmd&);
  // The position in this table is the command's index: 0 runs OnPostCmd_Play, 1 runs
  // OnPostCmd_Exit. A new command has to be inserted at the place of its constant, or every later
  // entry answers the wrong command.
  static constexpr CommandHandler kHandlers[PAGE_COMMAND_COUNT] = {
      &QXLauncherWnd::OnPostCmd_Play,          &QXLauncherWnd::OnPostCmd_Exit,
      &QXLauncherWnd::OnPostCmd_ExitYes,       &QXLauncherWnd::OnPostCmd_Cancel,
      &QXLauncherWnd::OnPostCmd_Continue,      &QXLauncherWnd::OnPostCmd_Retry,
      &QXLauncherWnd::OnPostCmd_Minimize,      &QXLauncherWnd::OnPostCmd_StartDrag,
      &QXLauncherWnd::OnPostCmd_LoadLauncher,  &QXLauncherWnd::OnPostCmd_OpenUri,
      &QXLauncherWnd::OnPostCmd_OpenLocalUri,  &QXLauncherWnd::OnPostCmd_MailTo,
      &QXLauncherWnd::OnPostCmd_ChangeOptions, &QXLauncherWnd::OnPostCmd_LaunchIntegrity,
      &QXLauncherWnd::OnPostCmd_OpenPorts,
  };
  // Both ends are checked because the index is used directly on the table; an index equal to
  // PAGE_COMMAND_COUNT is already one past the last handler. Such a command is dropped without a
  // log line.
  if (owned->index < 0 || owned->index >= PAGE_COMMAND_COUNT) return;
  // Nothing the page sends may end the program: a handler's failure is logged.
  try {
    (this->*kHandlers[owned->index])(*owned);
  } catch (const qx::Exception& error) {
    Log(LOG_ERROR, String::Format(L"Page command %s failed: %s: %s",
                                  LauncherPostCmdCreator::GetCommandName(owned->index), error.GetName(),
                                  error.GetDetail()));
  } catch (const std::exception& error) {
    // what() gives narrow text, hence %S here and %s for the wide texts above.
    Log(LOG_ERROR, String::Format(L"Page command %s failed: %S",
                                  LauncherPostCmdCreator::GetCommandName(owned->index), error.what()));
  }
}

void QXLauncherWnd::OnPostCmd_Play(const PostCmd& command) { LauncherWndServices::Current().OnPlay(*this, command); }

void QXLauncherWnd::OnPostCmd_Exit(const PostCmd& command) {
  // The locked access is a temporary that ends with the condition, so the exit below runs without
  // holding it.
  if (!qx::utils::LauncherInfoSingle::GetLocked()->GetInstallModeEnabled()) {
    OnPostCmd_ExitYes(command);
    return;
  }
  // While the game installs, the page asks first; "YES" comes back as the exit confirmation.
  m_page.AskWindowClose();
}

void QXLauncherWnd::OnPostCmd_ExitYes(const PostCmd&) {
  Log(LOG_INFO, L"User requested to close the application");
  OnCloseLauncher(ExitCode(static_cast<std::uint32_t>(LauncherWndServices::Current().GetLauncherMode()), EXIT_REASON_USER_CLOSED).Word());
}

// The common way out for a user's exit and for a started game. The exit word is stored and the
// activities are stopped before the close is posted, so both are settled when WM_CLOSE is handled.
void QXLauncherWnd::OnCloseLauncher(std::uint32_t exitCode) {
  LauncherWndServices::Current().SetExitCode(exitCode);
  StopActivities();
  LauncherWndServices::Current().CountStatistics(event::LauncherClosed{});
  PostCloseMessage();
}

// Posted, not sent: the command that asked for the close returns first, and the window closes from
// its message loop.
void QXLauncherWnd::PostCloseMessage() { PostMessage(WM_CLOSE); }

void QXLauncherWnd::OnPostCmd_Minimize(const PostCmd&) { qxHtmlWnd::OnSysCommand(SysCommand::Minimize); }

// A command without "uri" still reaches OpenWebAddress, with the empty text that FieldText gives;
// the two commands below treat "addr" and "file" the same way.
void QXLauncherWnd::OnPostCmd_OpenUri(const PostCmd& command) { OpenWebAddress(FieldText(command, L"uri")); }

void QXLauncherWnd::OnPostCmd_MailTo(const PostCmd& command) { OpenOutside(MailToUri(FieldText(command, L"addr"))); }

void QXLauncherWnd::OnPostCmd_OpenLocalUri(const PostCmd& command) { OpenLocalFile(FieldText(command, L"file")); }

void QXLauncherWnd::OnPostCmd_ChangeOptions(const PostCmd& command) {
  // The language test is handed in as a function, so PageOptions::Read needs no knowledge of the
  // window.
  const PageOptions options = PageOptions::Read(command, [](const String& code) { return IsLauncherLanguage(code); });
  LauncherWndServices::Current().OnChangeOptions(*this, options);
}

void QXLauncherWnd::StopShutdownTimer() { LauncherWndServices::Current().StopShutdownTimer(*this); }

void QXLauncherWnd::StopRetryTimer() { LauncherWndServices::Current().StopRetryTimer(*this); }

void QXLauncherWnd::StartRetryTimer() { LauncherWndServices::Current().StartRetryTimer(*this); }

bool QXLauncherWnd::IsRetryTimerRunning() const { return LauncherWndServices::Current().IsRetryTimerRunning(); }
