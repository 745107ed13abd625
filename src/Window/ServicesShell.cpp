#include "Window/ServicesShell.h"

#include "Actions/Run/Action.h"
#include "Window/LauncherWndServices.h"

namespace {

LauncherWndServices& Services() { return LauncherWndServices::Current(); }

}  // namespace

void ServicesShell::LoadInstallMode() { Services().LoadInstallMode(); }

std::unique_ptr<Action> ServicesShell::CreateCleanupAction() { return Services().CreateCleanupAction(); }

void ServicesShell::SetTargetIntegrityOption(const qx::String& part, bool add, bool save) {
  Services().SetTargetIntegrityOption(part, add, save);
}

bool ServicesShell::RunOpenPortsElevated() { return Services().RunOpenPortsElevated(); }

bool ServicesShell::IsIntegrityRecoveryShown() { return Services().IsIntegrityRecoveryShown(); }

void ServicesShell::ReleaseClientMutex() { Services().ReleaseClientMutex(); }

bool ServicesShell::AcquireClientMutex() { return Services().AcquireClientMutex(); }

bool ServicesShell::IsTrayCompanionAllowed() { return Services().IsTrayCompanionAllowed(); }

void ServicesShell::UpdateTrayStartupEntry() { Services().UpdateTrayStartupEntry(); }

void ServicesShell::SendTrayCommand(const wchar_t* command) { Services().SendTrayCommand(command); }

void ServicesShell::SetDownloadRateLimit(std::int32_t limit) { Services().SetDownloadRateLimit(limit); }
