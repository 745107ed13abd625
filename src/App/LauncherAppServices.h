#pragma once
// The window's services as the application answers them: the preferences, the game
// description, the run's mode, the statistics identifiers and the integrity requests.
#include "Window/LauncherWndServices.h"

class LauncherAppServices : public LauncherWndServices {
 public:
  std::optional<qx::String> GetCustomerSupportLink(std::int32_t kind) override;
  std::int32_t GetDisplayScaling() override;
  std::int32_t GetWindowScaling() override;
  void SetWindowScaling(std::int32_t step) override;
  std::int32_t GetDisplayAutoUpdate() override;
  qx::String BuildContentList() override;
  bool IsIntegrityRecoveryShown() override;
  void SetExitCode(std::uint32_t word) override;
  std::int32_t GetLauncherMode() override;
  qx::String GetInstallationId() override;
  void SetTargetIntegrityOption(const qx::String& part, bool add, bool save) override;
};
