#pragma once
// The application's side of the window's commands, answered at each call by the
// window's services in force then (tests install others while a window lives).
#include <memory>

#include "Base/qxString.h"
#include "Window/OptionsCommand.h"
#include "Window/PlayController.h"
#include "Window/UpdateCommands.h"


class ServicesShell final : public UpdateCommands::Shell, public PlayController::Shell, public OptionsCommand::Shell {
 public:
  // UpdateCommands::Shell
  void LoadInstallMode() override;
  std::unique_ptr<Action> CreateCleanupAction() override;
  void SetTargetIntegrityOption(const qx::String& part, bool add, bool save) override;
  bool RunOpenPortsElevated() override;

  // PlayController::Shell
  bool IsIntegrityRecoveryShown() override;
  void ReleaseClientMutex() override;
  bool AcquireClientMutex() override;

  // OptionsCommand::Shell
  bool IsTrayCompanionAllowed() override;
  void UpdateTrayStartupEntry() override;
  void SendTrayCommand(const wchar_t* command) override;
  void SetDownloadRateLimit(std::int32_t limit) override;
};
