// The launcher's restart: the activities stopped, a staged launcher swapped into
// place, the new process started with "-restart" or "-commit" and this one ended. A
// background run's caller waits for the whole update: there the new launcher takes
// this process over once it has ended (ProcessHandOver.h), rather than running beside.
#include <vector>

#include "App/Launcher.h"
#include "App/LauncherAppServices.h"
#include "App/LauncherStagedFiles.h"
#include "App/LauncherTakeOver.h"
#include "Base/ExitCode.h"
#include "Base/qxAlert.h"
#include "Base/qxLog.h"
#include "Base/qxPathVariables.h"
#include "Platform/Errors.h"
#include "Platform/FileSystem.h"
#include "Platform/Process.h"
#include "Platform/ProcessImage.h"
#include "Platform/Text.h"
#include "Window/MainWindowControl.h"
#include "Window/QXFrameWnd.h"
#include "Window/PostFunctions.h"
#include "Window/UpdateFlow.h"

using qx::String;

namespace {

void LogFailure(const qx::Exception& error) {
  Log(LOG_ERROR, String::Format(L"%s: %s", error.GetName(), error.GetDetail()));
}

String Quoted(const std::vector<String>& arguments) {
  String line;
  for (const String& argument : arguments) {
    if (!line.empty()) line += L' ';
    line += argument;
  }
  return String(L"\"") + line + L"\"";
}

// False, with the last error set, when the launcher cannot be started. A watch, when
// given, follows the new launcher until it has taken over.
bool StartRestartedLauncher(QXLauncherApp* app, bool background, const String& path,
                            const std::vector<String>& arguments,
                            std::unique_ptr<qx::platform::TakeOverWatch> watch) {
  const std::vector<std::wstring> words(arguments.begin(), arguments.end());
  if (background && app != nullptr) {
    auto image = std::make_unique<qx::platform::ProcessImage>(path, words);
    // Found out now, while the page can still show the failure.
    if (!image->CanRun()) return false;
    image->SetTakeOverWatch(std::move(watch));
    app->SetHandOver(std::move(image));
    return true;
  }
  if (!watch) return qx::platform::StartProgram(path, words) != 0;
  bool watched = false;
  if (watch->StartWatched(path, words, &watched) == 0) return false;
  if (!watched) {
    Log(LOG_WARNING, String::Format(L"Nothing watches the restarted launcher: the previous one stays as %s",
                                    String(qx::platform::FromSystemBytes(watch->Kept()))));
  }
  return true;
}

}  // namespace

void LauncherAppServices::RestartLauncher(MainWindowControl& window, bool filesStaged, const wchar_t* version) {
  Log(LOG_INFO, L"Restarting...");
  window.StopActivities();

  const qx::utils::PathVariables& paths = qx::utils::PathVariables::Instance();
  const String launcherFile(paths.GetLauncherFile());
  String launcherPath(paths.GetWorkingDirUnc());
  if (!launcherPath.empty() && launcherPath.back() != L'/') launcherPath += L'/';
  launcherPath += launcherFile;
  const bool background = GetLauncherMode() == LAUNCHER_MODE_BACKGROUND;
  // A version that is not a version text never reaches the new process.
  const std::vector<String> arguments = BuildRestartArguments(version, background);

  bool failed = false;
  // The previous launcher, kept until the new one has taken over.
  bool kept = false;
  const auto staged = [&launcherPath] {
    return qx::platform::LookupEntry(launcherPath + L".update").kind == qx::platform::EntryKind::File;
  };
  // One that cannot run never takes the name of one that can: the update of the
  // launcher fails instead, and this launcher goes on.
  if (filesStaged && staged()) failed = !ProveStagedLauncher(launcherPath);
  if (filesStaged && !failed && staged()) {
    try {
      // One rename: the launcher's name never stands empty.
      kept = SwapInStagedLauncher(launcherPath);
    } catch (const qx::Exception& error) {
      LogFailure(error);
      failed = true;
    }
  }
  if (filesStaged && !failed) {
    try {
      SetApplyUpdatesOption(true, true);
    } catch (const qx::Exception& error) {
      LogFailure(error);
      failed = true;
    }
  }
  QXLauncherApp* app = QXLauncherApp::GetApp();
  if (!failed) {
    Log(LOG_INFO, String(String(L"restart launcher: cmd=") + Quoted(arguments)));
    // By its path, not by the running module: after a swap that names the retired file.
    if (!StartRestartedLauncher(app, background, launcherPath, arguments,
                                kept ? MakeLauncherTakeOverWatch(launcherPath, background) : nullptr)) {
      Log(LOG_ERROR, String::Format(L"start process: name=\"%s\" sys_error=\"%u\"", launcherFile,
                                    qx::platform::GetLastError()));
      failed = true;
    }
  }
  pvt_restartFailed = failed;

  if (failed && kept) PutPreviousLauncherBack(launcherPath);

  if (app == nullptr || QXFrameWnd::GetMainWnd() == nullptr) return;
  if (failed) {
    PostLauncherUpdateFailed();
    // Retry and continue find an update to start.
    window.AddUpdateActivity();
    return;
  }
  pvt_restarted = true;
  app->SetExitCode(ExitCode(EXIT_REASON_SELF_RESTART).Word());
  // The new process waits for the mutexes that this frees.
  app->Shutdown();
  window.PostCloseMessage();
}
