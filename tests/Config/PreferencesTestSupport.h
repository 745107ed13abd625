#pragma once
// A test that works on the process's preferences object: its own folder as the
// launcher's folder and current folder (app_type.xml and the preferences file
// live there), its own registry store, its own runtime folder (the file lock that
// test programs running side by side would otherwise share), the built-in texts, and the preferences
// reset to their start-up state (description and launch types loaded, defaults set).
// Everything it changes in the process is put back when the test ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "Base/qxPathVariables.h"
#include "Config/qxCurrentLanguage.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Config/qxLocalizedResources.h"
#include "Support/LogCapture.h"
#include "Support/ScopedPathVariables.h"
#include "Support/ScopedPreferences.h"
#include "Support/ScopedVariable.h"
#include "Support/TempDir.h"

namespace qx::test {

inline constexpr const wchar_t* kLauncherName = L"altv_launcher";

class PreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::current_path(dir.Path());
    utils::PathVariables::Instance().Init(dir.Wide(), kLauncherName);
    utils::LocalizedResources& texts = utils::LocalizedResources::Instance();
    if (!texts.HasLanguage(L"en")) texts.LoadFromUrl(L"res://altvlauncher/htm/global/data/localized/launcher_res.xml");
    utils::InstallPreferencesSources();
    ResetPreferences();
    log.Clear();
  }

  void TearDown() override { std::filesystem::current_path(pvt_previousDir); }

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
  // What the test changes in the process comes back when it ends: the current
  // folder (in TearDown, before the test's folder goes), the variables, the path
  // store and the preferences.
  std::filesystem::path pvt_previousDir = std::filesystem::current_path();
  TempDir pvt_runtime;
  ScopedVariable pvt_registryFile{"QX_REGISTRY_FILE", (dir.Path() / "registry.reg").c_str()};
  ScopedVariable pvt_runtimeFolder{"XDG_RUNTIME_DIR", pvt_runtime.Path().c_str()};
  ScopedPathVariables pvt_paths;
  ScopedPreferences pvt_preferences;
};

}  // namespace qx::test
