#include "App/LauncherAppServices.h"

#include "App/Launcher.h"
#include "Actions/TargetIntegrityOption.h"

void LauncherAppServices::SetExitCode(std::uint32_t word) {
  if (QXLauncherApp* app = QXLauncherApp::GetApp()) app->SetExitCode(word);
}

std::int32_t LauncherAppServices::GetLauncherMode() {
  const QXLauncherApp* app = QXLauncherApp::GetApp();
  return app ? app->GetMode() : LAUNCHER_MODE_NORMAL;
}

void LauncherAppServices::SetTargetIntegrityOption(const qx::String& part, bool add, bool save) {
  ::SetTargetIntegrityOption(part, add, save);
}
