/*
 * Passes the commands' requests on to LauncherWndServices. Current() is asked anew in every method
 * and its result is not kept, so a replaced services object takes effect at the next call.
 */
#include "Window/ServicesShell.h"

#include "Actions/Run/Action.h"
#include "Window/LauncherWndServices.h"

void ServicesShell::LoadInstallMode() { LauncherWndServices::Current().LoadInstallMode(); }

// The caller owns the returned action. Action.h is included because a unique_ptr<Action> can only
// be destroyed where Action is a complete type.
std::unique_ptr<Action> ServicesShell::CreateCleanupAction() { return LauncherWndServices::Current().CreateCleanupAction(); }

// UpdateCommands::LaunchIntegrity passes save as false for its parts and writes the preferences
// once itself.
void ServicesShell::SetTargetIntegrityOption(const qx::String& part, bool add, bool save) {
  LauncherWndServices::Current().SetTargetIntegrityOption(part, add, save);
}

bool ServicesShell::RunOpenPortsElevated() { return LauncherWndServices::Current().RunOpenPortsElevated(); }

bool ServicesShell::IsIntegrityRecoveryShown() { return LauncherWndServices::Current().IsIntegrityRecoveryShown(); }

void ServicesShell::ReleaseClientMutex() { LauncherWndServices::Current().ReleaseClientMutex(); }

bool ServicesShell::AcquireClientMutex() { return LauncherWndServices::Current().AcquireClientMutex(); }

bool ServicesShell::IsTrayCompanionAllowed() { return LauncherWndServices::Current().IsTrayCompanionAllowed(); }

void ServicesShell::UpdateTrayStartupEntry() { LauncherWndServices::Current().UpdateTrayStartupEntry(); }

void ServicesShell::SendTrayCommand(const wchar_t* command) { LauncherWndServices::Current().SendTrayCommand(command); }

void ServicesShell::SetDownloadRateLimit(std::int32_t limit) { LauncherWndServices::Current().SetDownloadRateLimit(limit); }
