#pragma once
// The install action's test world: a game folder and a folder of unpacked
// patches of its own, the preferences with the chain "sd1" selected and a
// publisher key of the test's own, the window's posts recorded, difference
// files made with the real engines and the sample updater modules signed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Actions/Install/ActionInstall.h"
#include "Actions/Run/PageState.h"
#include "Base/qxPathVariables.h"
#include "Config/PreferencesTestSupport.h"
#include "Diff/Library/WrapperFactory.h"
#include "SampleGame.h"
#include "Support/PresentedRun.h"
#include "Support/QuietSeams.h"
#include "UpdaterTestSupport.h"

namespace qx::test {

namespace fs = std::filesystem;

struct RecordedPosts : qx::test::QuietSeams {
  void SetStatusMsg(const wchar_t* text, STATUS_TYPE type, SUPPORT_LINK) override {
    std::lock_guard guard(lock);
    statuses.push_back({text, type});
  }
  void SetProgressBar(std::int32_t progress, const wchar_t*, const wchar_t*) override {
    std::lock_guard guard(lock);
    progressBars.push_back(progress);
  }
  void SetApplicationIcon(APPLICATION_ICON) override {}
  void CriticalError(const wchar_t* title, const wchar_t* text, SUPPORT_LINK) override {
    std::lock_guard guard(lock);
    critical.push_back(String(title) + L"|" + text);
  }
  void SetDynCont(const wchar_t*) override {}
  void RestartRetryTimer() override {}
  void ModifyShutdownTimer(std::uint32_t) override {}
  void SetProgressButton(PROGRESS_BUTTON type, bool) override {
    std::lock_guard guard(lock);
    buttons.push_back(type);
  }
  void LaunchButtonState(bool enabled) override {
    std::lock_guard guard(lock);
    launchStates.push_back(enabled);
  }
  void FailedState(const wchar_t* text) override {
    std::lock_guard guard(lock);
    failedStates.push_back(text);
  }

  std::mutex lock;
  std::vector<std::pair<String, std::uint32_t>> statuses;
  std::vector<std::int32_t> progressBars;
  std::vector<String> critical;
  std::vector<std::uint32_t> buttons;
  std::vector<bool> launchStates;
  std::vector<String> failedStates;
};

inline void WriteBytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Bytes that change in a few places from one version to the next.
inline std::string Content(const std::string& seed, std::size_t size, int version) {
  std::string bytes(size, '\0');
  std::uint32_t state = 2166136261u;
  for (const char c : seed) state = (state ^ static_cast<unsigned char>(c)) * 16777619u;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1664525u + 1013904223u;
    bytes[i] = static_cast<char>(state >> 24);
  }
  for (int v = 1; v < version; ++v) {
    for (std::size_t at = static_cast<std::size_t>(v) * 977; at < size; at += size / 5 + 1) bytes[at] ^= 0x5A;
    bytes += "tail of version " + std::to_string(v + 1);
  }
  return bytes;
}

inline std::string Hex8(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

class InstallTest : public OwnPreferencesTest {
 protected:
  void SetUp() override {
    OwnPreferencesTest::SetUp();
    key = updater_signing::MakeKeyPair();
    Prefs()->SetUpdaterPublicKey(String(key.publicKeyBase64.c_str()));
    Chains().SelectInitialChain({L"sd1"}, L"");  // launcher, client, content
    game = dir.Path() / "game";
    work = dir.Path() / "work";
    fs::create_directories(game);
    fs::create_directories(work);
    auto& paths = utils::PathVariables::Instance();
    paths.SetWorkingDirUnc(game.wstring().c_str());
    paths.SetPatchPath((game / "Updates").wstring().c_str());
  }

  // A fresh start inside one test: preferences, folders, log and posts.
  void ResetWorld() {
    ResetPreferences();
    Chains().SelectInitialChain({L"sd1"}, L"");
    Prefs()->SetUpdaterPublicKey(String(key.publicKeyBase64.c_str()));
    fs::remove_all(game);
    fs::remove_all(work);
    fs::create_directories(game);
    fs::create_directories(work);
    log.Clear();
    std::lock_guard guard(posts.lock);
    posts.critical.clear();
  }

  std::unique_ptr<ActionInstall> MakeAction(const wchar_t* part) {
    const UpdateContext owners = UpdateContext::FromPreferences(preferences.Ref(), Paths(), String(PNXDIFF_MODULE_DIR));
    return std::make_unique<ActionInstall>(part, presented.Context(owners));
  }

  // Runs the action as its activity does, one step per tick, until it has finished;
  // eachTurn, when given, runs after every step. An install's failure is then
  // reported as its step does.
  void RunToEnd(Action& action, const std::function<void()>& eachTurn = {},
                std::chrono::milliseconds limit = std::chrono::seconds(120)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!action.IsFinished()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the install did not finish";
      action.Run();
      if (eachTurn) eachTurn();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a tick
    }
    const auto* install = dynamic_cast<const ActionInstall*>(&action);
    if (install != nullptr && install->IsFailed()) presented.Fail(install->Failure());
  }

  // Writes the difference file that rebuilds relative (below the game folder)
  // from its old to its new bytes into the patch folder, under the name
  // "<relative>.<checksum>.<method>"; the checksum is the new bytes' unless given.
  fs::path MakeDiff(const fs::path& patch, const std::string& relative, const std::string& method,
                    const std::string& oldBytes, const std::string& newBytes, const std::string& checksum = {}) {
    const fs::path scratch = dir.Path() / "scratch";
    fs::remove_all(scratch);
    WriteBytes(scratch / "old", oldBytes);
    WriteBytes(scratch / "new", newBytes);
    const std::string sum = checksum.empty() ? Hex8(sample_game::FileAdler32(scratch / "new")) : checksum;
    const fs::path destination = patch / (relative + "." + sum + "." + method);
    fs::create_directories(destination.parent_path());
    if (method == "pnxfc") {
      fs::copy_file(scratch / "new", destination);
    } else {
      auto engine = pnxdiff::CreateWrapperByMethod(std::wstring(method.begin(), method.end()),
                                                  fs::path(PNXDIFF_MODULE_DIR).wstring());
      EXPECT_TRUE(engine && engine->isLoaded()) << method;
      if (!engine) return destination;
      EXPECT_EQ(engine->makeWithMethod((scratch / "old").wstring(), (scratch / "new").wstring(),
                                       (scratch / "diff").wstring()),
                0)
          << method;
      fs::rename(scratch.string() + "/diff." + method, destination);
    }
    fs::remove_all(scratch);
    return destination;
  }

  // Copies the built sample module of the variant ("v2", "v6") to the path and
  // signs it as asked.
  void InstallModule(const std::string& variant, const fs::path& target, Signing signing = Signing::Good) {
    fs::create_directories(target.parent_path());
    fs::copy_file(fs::path(QX_UPDATER_MODULE_DIR) / ("updater_" + variant + ".so"), target,
                  fs::copy_options::overwrite_existing);
    if (signing == Signing::Good) updater_signing::SignFile(target, key.privateKeyPem);
    if (signing == Signing::OtherKey) updater_signing::SignFile(target, updater_signing::MakeKeyPair().privateKeyPem);
  }

  // The sample modules take their orders from, and trace their calls into, the launcher's folder.
  void WritePlan(const std::string& variant, const std::string& plan) const {
    dir.WriteFile("updater_" + variant + ".plan", plan);
  }
  bool Ran(const std::string& variant) const { return fs::exists(dir.Path() / ("updater_" + variant + ".log")); }

  bool IntegrityRequested(const wchar_t* part) {
    return Prefs()->GetOptions().HasTarget(String(L"integrity_") + part);
  }

  // Every file below a folder (links as their targets' names): relative path -> bytes.
  static std::map<std::string, std::string> Tree(const fs::path& root) {
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
      if (it->is_regular_file()) files[fs::relative(it->path(), root).generic_string()] = ReadBytes(it->path());
    }
    return files;
  }

  RecordedPosts posts;
  PresentedRun presented{posts};
  updater_signing::KeyPair key;
  fs::path game;
  fs::path work;
};

}  // namespace qx::test
