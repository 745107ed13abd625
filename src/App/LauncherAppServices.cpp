#include "App/LauncherAppServices.h"

#include "App/Launcher.h"
#include "App/TargetIntegrityOption.h"
#include "Config/qxIntegrityOptions.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Stats/StatisticsCollector.h"

using qx::utils::LauncherInfoSingle;

std::optional<qx::String> LauncherAppServices::GetCustomerSupportLink(std::int32_t kind) {
  return LauncherInfoSingle::GetLocked()->GetCustomerSupportLink(kind);
}

std::int32_t LauncherAppServices::GetDisplayScaling() { return LauncherInfoSingle::GetLocked()->GetDisplayScaling(); }

std::int32_t LauncherAppServices::GetWindowScaling() { return LauncherInfoSingle::GetLocked()->GetWindowScaling(); }

void LauncherAppServices::SetWindowScaling(std::int32_t step) {
  LauncherInfoSingle::GetLocked()->SetWindowScaling(static_cast<WINDOW_SCALING>(step));
}

std::int32_t LauncherAppServices::GetDisplayAutoUpdate() {
  return LauncherInfoSingle::GetLocked()->GetDisplayAutoUpdate();
}

qx::String LauncherAppServices::BuildContentList() {
  return LauncherInfoSingle::GetLocked()->GetChainsConfig().BuildContentList();
}

bool LauncherAppServices::IsIntegrityRecoveryShown() { return qx::utils::IsIntegrityRecoveryShown(); }

void LauncherAppServices::SetExitCode(std::uint32_t word) {
  if (QXLauncherApp* app = QXLauncherApp::GetApp()) app->SetExitCode(word);
}

std::int32_t LauncherAppServices::GetLauncherMode() {
  const QXLauncherApp* app = QXLauncherApp::GetApp();
  return app ? app->GetMode() : LAUNCHER_MODE_NORMAL;
}

qx::String LauncherAppServices::GetInstallationId() {
  // Takes the collector's lock itself.
  return StatisticsCollector::Instance().GetInstallationId();
}

void LauncherAppServices::SetTargetIntegrityOption(const qx::String& part, bool add, bool save) {
  ::SetTargetIntegrityOption(part, add, save);
}
