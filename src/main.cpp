#include <cstdio>

#include "Base/qxCrashHandler.h"
#include "Base/qxLauncherInfoSingle.h"
#include "Base/qxLocalizedResources.h"
#include "Base/qxLog.h"
#include "Base/qxPathVariables.h"
#include "ExitCode.h"
#include "ExitStatus.h"
#include "Launcher.h"
#include "LauncherPage.h"
#include "MainWindowRun.h"
#include "Platform/System.h"

int main(int argc, char** argv) {
  // A crashed launcher starts a copy of the program only to ask the player whether to restart.
  if (argc > 1 && qx::String(argv[1]) == qx::utils::kCrashPromptSwitch) return qx::utils::RunCrashRestartPrompt();

  qx::utils::InstallUnhandledExceptionFilter(&qx::utils::OnUnhandledException);
  QXLauncherApp app;
  ExitCode code(EXIT_REASON_INIT_FAILED);
  app.SetExitCode(code.Word());

  qx::utils::PathVariables& paths = qx::utils::PathVariables::Instance();
  paths.InitFromExecutable();
  qx::platform::SetCurrentDirectory(paths.GetWorkingDir());
  Log(LOG_INFO, qx::String::Format(L"Start \"%s\"", paths.GetLauncherFile()));

  // The main window with the localized page; the start-up proper comes around it later.
  qx::utils::LocalizedResources::Instance().LoadFromUrl(
      qx::String::Format(L"res://%s/htm/global/data/localized/launcher_res.xml", paths.GetLauncherFile()));
  const qx::String lang = qx::utils::LauncherInfoSingle::GetLocked()->GetLang();
  RunMainWindow(app, LocalizedPageUrl(paths.GetLauncherFile(), lang.c_str()));

  // The exit-code word leaves the process whole on standard output.
  std::printf("exit_code=0x%08X\n", app.GetExitCode());
  return ProcessExitStatus(app.GetExitCode());
}
