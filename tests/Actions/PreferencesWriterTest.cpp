// The writer's moves of the chain: each answers the part the chain is at after
// the change, as the preferences then hold it, and keeps the change in memory only.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "Actions/Run/PreferencesWriter.h"
#include "Actions/Run/UpdateContext.h"
#include "Config/PreferencesTestSupport.h"

namespace {

using qx::String;
using Position = PreferencesWriter::ChainPosition;

class PreferencesWriterTest : public qx::test::OwnPreferencesTest {
 protected:
  // The run's writer, saving to the preferences file of the test's folder.
  PreferencesWriter Writer() { return UpdateContext::FromPreferences(preferences.Ref(), Paths()).Writer(); }
};

TEST_F(PreferencesWriterTest, AMoveOfTheChainAnswersThePartItLeavesTheChainAt) {
  struct Case {
    const char* name;
    const wchar_t* recordedAppType;
    std::function<Position(const PreferencesWriter&)> move;
    const wchar_t* part;
    bool changed;
  };
  const Case cases[] = {
      {"to a part of the chain", L"", [](const PreferencesWriter& w) { return w.MoveTo(L"content"); }, L"content",
       false},
      {"to a part outside the chain", L"", [](const PreferencesWriter& w) { return w.MoveTo(L"nothing"); },
       L"client", false},
      {"back to the start", L"", [](const PreferencesWriter& w) { return w.RestartChain(); }, L"launcher", false},
      {"as the recorded app type", L"sd", [](const PreferencesWriter& w) { return w.RestoreFromAppType(); },
       L"content", true},
      {"as an app type no part has", L"zz", [](const PreferencesWriter& w) { return w.RestoreFromAppType(); },
       L"launcher", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetPreferences();
    // The built-in chain hd1: launcher, client, content (sd), hdcontent (hd).
    Chains().SelectInitialChain({L"hd1"}, L"");
    ASSERT_TRUE(Chains().SetCurrentPart(L"client"));
    Chains().SetAppTypeState({c.recordedAppType, L""});

    const Position position = c.move(Writer());
    EXPECT_EQ(position.currentPart, String(c.part));
    EXPECT_EQ(position.changed, c.changed);
    EXPECT_EQ(Chains().GetCurrentPart(), String(c.part));
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "altv_launcher.cfg"));
  }
}

}  // namespace
