#pragma once
// Tests that load the sample updater modules: the test's folder is the launcher's
// working folder, the modules are copied into it and signed with a key pair of
// the test's own, whose public key the preferences hold. The modules trace every
// call into "updater_<variant>.log" there and take their orders from
// "updater_<variant>.plan".
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Actions/Run/PageState.h"
#include "Base/qxLog.h"
#include "Config/PreferencesTestSupport.h"
#include "ModuleSigning.h"
#include "Support/QuietSeams.h"

namespace qx::test {

// Records the restart requests; every other post goes nowhere.
class RestartRecorder : public qx::test::QuietSeams {
 public:
  struct Restart {
    bool filesStaged;
    bool hasVersion;
  };
  void SetStatusMsg(const wchar_t*, STATUS_TYPE, SUPPORT_LINK) override {}
  void SetProgressBar(std::int32_t, const wchar_t*, const wchar_t*) override {}
  void SetApplicationIcon(APPLICATION_ICON) override {}
  void CriticalError(const wchar_t*, const wchar_t*, SUPPORT_LINK) override {}
  void SetDynCont(const wchar_t*) override {}
  void RestartRetryTimer() override {}
  void ModifyShutdownTimer(std::uint32_t) override {}
  void RestartLauncher(bool filesStaged, const wchar_t* version) override {
    restarts.push_back({filesStaged, version != nullptr});
  }
  std::uintptr_t MainWindowHandle() override { return 7; }

  std::vector<Restart> restarts;
};

enum class Signing { Good, None, OtherKey, Tampered };

class UpdaterTest : public OwnPreferencesTest {
 protected:
  void SetUp() override {
    OwnPreferencesTest::SetUp();
    key = updater_signing::MakeKeyPair();
    Prefs()->SetUpdaterPublicKey(String(key.publicKeyBase64.c_str()));
  }

  // The context the run's owner makes from the test's preferences, its requests of
  // the launcher going to the recorder.
  UpdateContext OwnersContext() {
    UpdateContext context = UpdateContext::FromPreferences(preferences.Ref(), Paths());
    context.control = &posts;
    return context;
  }

  // Copies the built module of the variant ("v2", "v6", ...) to the file name in
  // the test's folder and signs it as asked; returns the copy's path.
  std::wstring InstallModule(const std::string& variant, const std::string& fileName,
                             Signing signing = Signing::Good) {
    const std::filesystem::path target = dir.Path() / fileName;
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::copy_file(std::filesystem::path(QX_UPDATER_MODULE_DIR) / ("updater_" + variant + ".so"), target,
                               std::filesystem::copy_options::overwrite_existing);
    if (signing == Signing::Good || signing == Signing::Tampered) updater_signing::SignFile(target, key.privateKeyPem);
    if (signing == Signing::OtherKey) updater_signing::SignFile(target, updater_signing::MakeKeyPair().privateKeyPem);
    if (signing == Signing::Tampered) std::ofstream(target, std::ios::app | std::ios::binary) << '\0';
    return target.wstring();
  }

  void WritePlan(const std::string& variant, const std::string& plan) const {
    dir.WriteFile("updater_" + variant + ".plan", plan);
  }

  // The calls the module of the variant has seen, one a line.
  std::vector<std::string> Trace(const std::string& variant) const {
    std::ifstream in(dir.Path() / ("updater_" + variant + ".log"));
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
  }

  bool Traced(const std::string& variant, const std::string& line) const {
    const std::vector<std::string> lines = Trace(variant);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  updater_signing::KeyPair key;
  RestartRecorder posts;
};

}  // namespace qx::test
