#pragma once
// The launcher's process state for an integrity check run outside the launcher: a
// registry and runtime folder of the bench's own, the game folder as the working and
// program folder, the localized texts, and preferences for the part "client" at
// version 1.0.0.1 that ask the given update service. The check's statistics go
// nowhere, as the bench counts only the check's own work.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Activities/UpdateStatistics.h"
#include "Base/qxPathVariables.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Config/qxLocalizedResources.h"

namespace bench {

class NoStatistics : public UpdateStatistics {
 public:
  qx::String InstallationId() override { return qx::String(); }
  void Count(const UpdateEvent&) override {}
  void Count(const LauncherEvent&) override {}
};

inline void SetUpLauncher(const std::filesystem::path& game, const std::filesystem::path& work,
                          const std::string& serviceUrl) {
  ::setenv("QX_REGISTRY_FILE", (work / "registry.reg").c_str(), 1);
  std::filesystem::create_directories(work / "runtime");
  ::setenv("XDG_RUNTIME_DIR", (work / "runtime").c_str(), 1);
  std::filesystem::current_path(game);
  qx::utils::PathVariables::Instance().Init(qx::String(game.wstring()), L"altv_launcher");
  qx::utils::LocalizedResources::Instance().LoadFromUrl(L"res://altvlauncher/htm/global/data/localized/launcher_res.xml");
  qx::utils::InstallPreferencesSources();
  auto prefs = qx::utils::LauncherInfoSingle::GetLocked();
  prefs->GetChainsConfig().LoadChainsConfig(qx::String());
  prefs->GetLaunchTypesConfig().Load(qx::String());
  prefs->SetDefaults();
  prefs->GetChainsConfig().SelectInitialChain({L"sd1"}, L"");
  prefs->GetChainsConfig().SetCurrentPart(L"client");
  prefs->SetValue(L"client", L"1.0.0.1");
  prefs->GetPatchInfoUrls().clear();
  prefs->GetPatchInfoUrls().push_back(qx::String(serviceUrl.c_str()));
  std::filesystem::create_directories(game / "Updates");
}

}  // namespace bench
