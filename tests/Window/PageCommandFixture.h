#pragma once
// A headless main window whose page posts commands as the real page does
// (through the view and the launcher's command table), with the preferences of
// a test folder. The fixture of the page commands' tests.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Base/qxPathVariables.h"
#include "Config/PreferencesTestSupport.h"
#include "Support/HeadlessWindows.h"

namespace qx::test {

class PageCommandFixture : public PreferencesTest, protected HeadlessWindowHarness {
 protected:
  using Call = platform::HeadlessHtmlView::Call;

  static constexpr const wchar_t* kCommandUrl = L"res://altv_launcher/htm/altv/html/localized/en/irv_launcher:";

  void SetUp() override {
    PreferencesTest::SetUp();
    MakeWindow();
  }

  // The page posts a command; the window handles it.
  void Send(const std::string& body) {
    View().SimulateRequest(kCommandUrl, "POST", body);
    Pump();
  }

  // The page's calls without the acknowledgements of arrived commands.
  std::vector<Call> Calls() {
    std::vector<Call> calls;
    for (const Call& call : View().Calls()) {
      if (call.name != L"cmdArrived") calls.push_back(call);
    }
    return calls;
  }

  std::vector<String> CallNames() {
    std::vector<String> names;
    for (const Call& call : Calls()) names.emplace_back(call.name);
    return names;
  }

  // The calls of one page function.
  std::vector<Call> CallsOf(const wchar_t* name) {
    std::vector<Call> calls;
    for (const Call& call : Calls()) {
      if (call.name == name) calls.push_back(call);
    }
    return calls;
  }

  std::shared_ptr<FakeActivity::Record> StartUpdate() {
    Send("cmd=PCMD_ON_LOAD_LAUNCHER");
    EXPECT_TRUE(window->IsUpdateRunning());
    View().ClearCalls();
    received.clear();
    return services->activities.back();
  }

  // The preferences file's path becomes one that cannot be written (its folder is a file).
  void MakePreferencesUnwritable() {
    std::ofstream(dir.Path() / "blocker") << "x";
    utils::PathVariables::Instance().SetLauncherInfoFilePath((dir.Wide() + L"/blocker/altv_launcher.cfg").c_str());
  }
};

}  // namespace qx::test
