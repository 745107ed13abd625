#pragma once
// Tests that work on preferences: their own folder as the launcher's folder and
// current folder (app_type.xml and the preferences file live there), their own
// registry store, their own runtime folder (the file lock that test programs
// running side by side would otherwise share), the built-in texts, and the
// preferences in their start-up state (description and launch types loaded,
// defaults set): the process's object (PreferencesTest), or one of the test's own
// that it hands to what it tests (OwnPreferencesTest), whose language the texts
// then speak. Everything a test changes in the process is put back when it ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "Base/qxPathVariables.h"
#include "Config/qxCurrentLanguage.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Config/qxLocalizedResources.h"
#include "Support/LogCapture.h"
#include "Support/OwnPreferences.h"
#include "Support/ScopedPathVariables.h"
#include "Support/ScopedPreferences.h"
#include "Support/ScopedVariable.h"
#include "Support/TempDir.h"

namespace qx::test {

inline constexpr const wchar_t* kLauncherName = L"altv_launcher";

// The folders, stores and texts, without the preferences.
class LauncherFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::current_path(dir.Path());
    utils::PathVariables::Instance().Init(dir.Wide(), kLauncherName);
    utils::LocalizedResources& texts = utils::LocalizedResources::Instance();
    if (!texts.HasLanguage(L"en")) texts.LoadFromUrl(L"res://altvlauncher/htm/global/data/localized/launcher_res.xml");
    utils::InstallPreferencesSources();
  }

  void TearDown() override { std::filesystem::current_path(pvt_previousDir); }

  static String InfoPath() { return utils::PathVariables::Instance().GetLauncherInfoFilePath(); }
  // The path store of the test's folder, as the runs it makes are given it.
  static const utils::PathVariables& Paths() { return utils::PathVariables::Instance(); }

  TempDir dir;
  LogCapture log;

 private:
  // What the test changes in the process comes back when it ends: the current
  // folder (in TearDown, before the test's folder goes), the variables and the
  // path store.
  std::filesystem::path pvt_previousDir = std::filesystem::current_path();
  TempDir pvt_runtime;
  ScopedVariable pvt_registryFile{"QX_REGISTRY_FILE", (dir.Path() / "registry.reg").c_str()};
  ScopedVariable pvt_runtimeFolder{"XDG_RUNTIME_DIR", pvt_runtime.Path().c_str()};
  ScopedPathVariables pvt_paths;
};

class PreferencesTest : public LauncherFolderTest {
 protected:
  void SetUp() override {
    LauncherFolderTest::SetUp();
    ResetPreferences();
    log.Clear();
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

 private:
  // The process's preferences come back as they were when the test ends.
  ScopedPreferences pvt_preferences;
};

class OwnPreferencesTest : public LauncherFolderTest {
 protected:
  void SetUp() override {
    LauncherFolderTest::SetUp();
    // The texts speak the language of the test's preferences, as the program's speak
    // that of its own: nothing the test runs reaches the process's preferences.
    utils::SetCurrentLanguageSource([this] { return preferences.Lock()->GetLang(); });
    // Made in the test's folder: the description reads app_type.xml there.
    ResetPreferences();
    log.Clear();
  }

  void ResetPreferences() { preferences.Reset(); }

  utils::PreferencesRef::Handle Prefs() { return preferences.Lock(); }
  Content& Chains() { return preferences.Lock()->GetChainsConfig(); }

  OwnPreferences preferences{false};

 private:
  // The process's language source comes back before the preferences go.
  struct ProcessLanguageBack {
    ~ProcessLanguageBack() { utils::InstallPreferencesSources(); }
  } pvt_languageBack;
};

}  // namespace qx::test
