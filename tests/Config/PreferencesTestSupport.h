#pragma once
// A test that works on the process's preferences object: its own folder as the
// launcher's folder and current folder (app_type.xml and the preferences file
// live there), its own registry store, its own runtime folder (the file lock that
// test programs running side by side would otherwise share), the built-in texts, and the preferences
// reset to their start-up state (description and launch types loaded, defaults set).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Base/qxPathVariables.h"
#include "Config/qxCurrentLanguage.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Config/qxLocalizedResources.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

namespace qx::test {

inline constexpr const wchar_t* kLauncherName = L"altv_launcher";

class PreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pvt_previousDir = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    ::setenv("QX_REGISTRY_FILE", (dir.Path() / "registry.reg").c_str(), 1);
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) pvt_previousRuntime = runtime;
    ::setenv("XDG_RUNTIME_DIR", pvt_runtime.Path().c_str(), 1);
    utils::PathVariables::Instance().Init(dir.Wide(), kLauncherName);
    utils::LocalizedResources& texts = utils::LocalizedResources::Instance();
    if (!texts.HasLanguage(L"en")) texts.LoadFromUrl(L"res://altvlauncher/htm/global/data/localized/launcher_res.xml");
    utils::InstallPreferencesSources();
    ResetPreferences();
    log.Clear();
  }

  void TearDown() override {
    std::filesystem::current_path(pvt_previousDir);
    ::unsetenv("QX_REGISTRY_FILE");
    if (pvt_previousRuntime) {
      ::setenv("XDG_RUNTIME_DIR", pvt_previousRuntime->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
  }

  // A fresh object as start-up leaves it before the file is read.
  static void ResetPreferences() {
    auto prefs = utils::LauncherInfoSingle::GetLocked();
    prefs->CopyFrom(std::make_shared<utils::LauncherInfo>());
    prefs->ForgetWrittenTree();
    prefs->GetChainsConfig().LoadChainsConfig(String());
    prefs->GetLaunchTypesConfig().Load(String());
    prefs->SetDefaults();
  }

  static utils::LauncherInfoSingle::Handle Prefs() { return utils::LauncherInfoSingle::GetLocked(); }
  static Content& Chains() { return utils::LauncherInfoSingle::GetLocked()->GetChainsConfig(); }
  static String InfoPath() { return utils::PathVariables::Instance().GetLauncherInfoFilePath(); }

  TempDir dir;
  LogCapture log;

 private:
  std::filesystem::path pvt_previousDir;
  TempDir pvt_runtime;
  std::optional<std::string> pvt_previousRuntime;
};

}  // namespace qx::test
