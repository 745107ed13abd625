#pragma once
// The window's services as the application answers them: the run's exit code and
// mode and the integrity requests. The preferences, the game description and the
// statistics identifier are answered by the window's services themselves.
#include "Window/LauncherWndServices.h"

class LauncherAppServices : public LauncherWndServices {
 public:
  void SetExitCode(std::uint32_t word) override;
  std::int32_t GetLauncherMode() override;
  void SetTargetIntegrityOption(const qx::String& part, bool add, bool save) override;
};
