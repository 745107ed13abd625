#include <cstdio>

#include "App/CommitHold.h"
#include "App/Launcher.h"
#include "App/LauncherSeams.h"
#include "App/LauncherUsage.h"
#include "App/ProcessHandOver.h"
#include "App/ProcessObjects.h"
#include "App/qxCrashHandler.h"

int main(int argc, char** argv) {
  // Before anything else: a launcher that took a restarted run's process over closes
  // as the player would at a signal from its first moment on.
  qx::app::TakeOverHandedProcess();
  qx::app::HoldCommitAtFirstStep(argc, argv);
  // A question, not a run: nothing is built, read or written for it.
  if (qx::app::AsksForUsage(argc, argv)) {
    std::fputs(qx::app::UsageText(), stdout);
    return 0;
  }
  // Before the process-wide objects: a restarted launcher takes the process over only
  // once exit has destroyed them.
  qx::app::InstallExitHandOver();
  // Before anything else is built, so that exit destroys the process-wide objects in
  // the reverse order.
  qx::app::BuildProcessObjects();
  qx::app::InstallLauncherSeams(qx::app::ProcessStatistics());
  // A crashed launcher starts a copy of the program only to ask the player whether to restart.
  if (argc > 1 && qx::String(argv[1]) == qx::utils::kCrashPromptSwitch) {
    QXLauncherApp::InstallWindowLayer(true);
    return qx::utils::RunCrashRestartPrompt();
  }

  std::uint32_t word = 0;
  int status = 0;
  std::unique_ptr<qx::platform::ProcessImage> restarted;
  {
    QXLauncherApp app(argc, argv);
    if (app.InitInstance()) app.Run();
    word = app.ExitInstance();
    status = app.GetExitStatus();
    restarted = app.TakeHandOver();
  }
  // The exit-code word leaves the process whole on standard output, as its last line;
  // a restarted launcher that takes the process over prints its own after it.
  std::printf("exit_code=0x%08X\n", word);
  std::fflush(stdout);
  qx::app::HandOverAtExit(std::move(restarted));
  return status;
}
