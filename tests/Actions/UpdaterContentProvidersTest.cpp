/*
 * Checks the three content providers through which an updater module reads and changes launcher
 * settings. ContentProvider3 works with numbered values and answers only after SetVersion has
 * accepted a version, while the two older providers hand out a record of the chains and take a
 * name to prefer. All of them are built on one UpdateContext over the test's own preferences, so a
 * change made through a provider is checked in Prefs(), in the chains' saved state, in the file on
 * disk and in the log.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Actions/Install/ActionRunUpdatersProviders.h"
#include "Base/qxLog.h"
#include "Config/PreferencesTestSupport.h"

namespace {

class UpdaterContentProvidersTest : public qx::test::OwnPreferencesTest {
 protected:
  // The chains are selected before the context is made from the preferences. The log is cleared so
  // that the counts in the tests start after this set-up.
  void SetUp() override {
    OwnPreferencesTest::SetUp();
    Chains().SelectInitialChain({L"sd1", L"hd1"}, L"sd");
    log.Clear();
    context = UpdateContext::FromPreferences(preferences.Ref(), Paths());
  }

  // Reads the preferred chain from the saved processing state, so the tests see the result of a
  // provider's call without asking the provider.
  qx::String Preferred() { return Chains().SaveProcessingState()->preferredChain; }
  static std::wstring Value(const wchar_t* text) { return text ? text : L"(null)"; }

  UpdateContext context;  // the run's, made once the preferences are in place
  // Declared after context because members are constructed in that order and this one takes
  // context. SetUp later assigns to that same object.
  ActionRunUpdaters::ContentProvider3 provider3{context};
};

TEST_F(UpdaterContentProvidersTest, AnswersNothingBeforeTheModuleNamesItsVersion) {
  // Until a version is accepted, both getters and setters refuse, and the log names version 0.
  EXPECT_EQ(provider3.GetValue(0), nullptr);
  EXPECT_FALSE(provider3.SetValue(1, L"2"));
  EXPECT_EQ(log.Count(LOG_WARNING, L"Updater requested not registered content3 getter function. version:0; id:0"), 1u);
  EXPECT_EQ(log.Count(LOG_WARNING, L"Updater requested not registered content3 setter function. version:0; id:1"), 1u);

  // A refused version leaves the provider as it was: the getter below still answers null.
  EXPECT_FALSE(provider3.SetVersion(2));
  EXPECT_EQ(log.Count(LOG_WARNING, L"Updater requested not supported content3 version:2"), 1u);
  EXPECT_EQ(provider3.GetValue(0), nullptr);

  ASSERT_TRUE(provider3.SetVersion(1));
  // Version 1 has getters for ids 0 to 3 and setters for ids 0 and 1, so 4 is past the getters,
  // and 2 can be read but not set.
  EXPECT_EQ(provider3.GetValue(4), nullptr);
  EXPECT_EQ(log.Count(LOG_WARNING, L"getter function. version:1; id:4"), 1u);
  EXPECT_FALSE(provider3.SetValue(2, L"x"));
  EXPECT_EQ(log.Count(LOG_WARNING, L"setter function. version:1; id:2"), 1u);
  EXPECT_NE(provider3.GetValue(3), nullptr);
}

TEST_F(UpdaterContentProvidersTest, TellsTheLauncherSettings) {
  ASSERT_TRUE(provider3.SetVersion(1));
  // The three texts are the answers expected for ids 1, 2 and 3: whether hd is preferred, the
  // automatic update type as reported, and the number as stored.
  struct Case {
    bool preferredHd;
    qx::utils::AUTO_UPDATE_TYPE stored;
    const wchar_t* hd;
    const wchar_t* reported;
    const wchar_t* asStored;
  } const cases[] = {
      {true, qx::utils::AUTO_UPDATE_DEFAULT_DISABLED, L"1", L"1", L"0"},
      {false, qx::utils::AUTO_UPDATE_INSTALL, L"0", L"2", L"2"},
      {true, static_cast<qx::utils::AUTO_UPDATE_TYPE>(7), L"1", L"4", L"7"},
  };
  for (const Case& c : cases) {
    ResetPreferences();
    Chains().SelectInitialChain({L"sd1", L"hd1"}, L"sd");
    {
      auto prefs = Prefs();
      if (c.preferredHd) prefs->GetChainsConfig().SetPreferredChain(L"hd1", false, true);
      prefs->SetAutoUpdateType(c.stored);
    }
    EXPECT_EQ(Value(provider3.GetValue(1)), c.hd) << c.preferredHd;
    // Id 2 translates what id 3 gives raw: a stored 0, never chosen, is reported as 1; 2 stays 2;
    // and 7, which is no known type, is reported as 4.
    EXPECT_EQ(Value(provider3.GetValue(2)), c.reported) << c.stored;
    EXPECT_EQ(Value(provider3.GetValue(3)), c.asStored) << c.stored;
  }
  // The part being updated; its text stays valid until the next call for the same id.
  ASSERT_TRUE(Chains().SetCurrentPart(L"client"));
  const wchar_t* part = provider3.GetValue(0);
  // If all ids shared one buffer, this call would overwrite the text that part points to.
  provider3.GetValue(1);
  EXPECT_EQ(Value(part), L"client");
}

TEST_F(UpdaterContentProvidersTest, ChangesTheAutomaticUpdateOnlyToAKnownType) {
  ASSERT_TRUE(provider3.SetVersion(1));
  // One accepted call does three things: it stores the type, marks the automatic update as shown,
  // and saves the preferences, which the file read below confirms.
  ASSERT_TRUE(provider3.SetValue(1, L"2"));
  EXPECT_EQ(Prefs()->GetAutoUpdate(), qx::utils::AUTO_UPDATE_INSTALL);
  EXPECT_EQ(Prefs()->GetDisplayAutoUpdate(), DISPLAY_AUTO_UPDATE_SHOWN);
  const std::string saved = dir.ReadFile("altv_launcher.cfg");
  EXPECT_NE(saved.find("<auto_update>2</auto_update>"), std::string::npos);
  EXPECT_NE(saved.find("<display_auto_update>1</display_auto_update>"), std::string::npos);
  EXPECT_EQ(log.Count(LOG_INFO, L"Auto update state change to: install(2). Updater sync will be performed after restart"),
            1u);

  log.Clear();
  // 4 is what the getter reports for an unknown type, so it cannot be set. "2x" shows that the
  // whole text must be a number: reading only its start would accept it as 2.
  for (const wchar_t* text : {L"4", L"-1", L"x", L"", L"2x"}) {
    EXPECT_FALSE(provider3.SetValue(1, text)) << qx::String(text).ToUtf8();
  }
  EXPECT_EQ(Prefs()->GetAutoUpdate(), qx::utils::AUTO_UPDATE_INSTALL);
  EXPECT_TRUE(log.Empty());
}

TEST_F(UpdaterContentProvidersTest, PutsTheAutomaticUpdateBackWhenItCannotBeSaved) {
  ASSERT_TRUE(provider3.SetVersion(1));
  Prefs()->SetDisplayAutoUpdate(DISPLAY_AUTO_UPDATE_HIDDEN);
  // A folder with something in it now stands where the preferences file belongs, so the save
  // fails.
  std::filesystem::create_directories(dir.Path() / "altv_launcher.cfg" / "x");
  EXPECT_FALSE(provider3.SetValue(1, L"3"));
  // Both values return to what they were before the call: the type never chosen, and the hidden
  // display set above.
  EXPECT_EQ(Prefs()->GetAutoUpdate(), qx::utils::AUTO_UPDATE_DEFAULT_DISABLED);
  EXPECT_EQ(Prefs()->GetDisplayAutoUpdate(), DISPLAY_AUTO_UPDATE_HIDDEN);
}

TEST_F(UpdaterContentProvidersTest, PrefersTheChainOfAGivenTarget) {
  ASSERT_TRUE(provider3.SetVersion(1));
  EXPECT_TRUE(provider3.SetValue(0, L"hd"));
  EXPECT_EQ(Preferred(), qx::String(L"hd1"));
  EXPECT_NE(dir.ReadFile("altv_launcher.cfg").find("<info"), std::string::npos);

  // With sd1 alone, no chain has the target hd: the setter logs the error and returns false, and
  // no exception reaches the module.
  Chains().SelectInitialChain({L"sd1"}, L"sd");
  log.Clear();
  EXPECT_FALSE(provider3.SetValue(0, L"hd"));
  EXPECT_EQ(log.Count(LOG_ERROR, L"Failed setting desired chain ; what: No chain with target hd"), 1u);
}

TEST_F(UpdaterContentProvidersTest, PrefersTheChainOfAPartName) {
  ActionRunUpdaters::ContentProvider provider(context);
  ActionRunUpdaters::ContentProvider2 provider2(context);
  struct Case {
    const char* name;
    const wchar_t* preferred;
  } const cases[] = {{"hdcontent", L"hd1"}, {"client", L"sd1"}, {"content", L"sd1"}, {"hd1", L"hd1"}};
  for (const Case& c : cases) {
    // Starts from the opposite target, so the provider has to change the preference to pass:
    // "client" must give sd1 and therefore starts from hd.
    Chains().SelectInitialChain({L"sd1", L"hd1"}, c.preferred == std::wstring(L"sd1") ? L"hd" : L"sd");
    provider.SetContent(c.name);
    EXPECT_EQ(Preferred(), qx::String(c.preferred)) << c.name;
    // The first provider has already moved the preference, so the starting point is restored
    // before the second one is tried.
    Chains().SelectInitialChain({L"sd1", L"hd1"}, c.preferred == std::wstring(L"sd1") ? L"hd" : L"sd");
    provider2.SetContent(c.name);
    EXPECT_EQ(Preferred(), qx::String(c.preferred)) << c.name;
  }
  EXPECT_NE(dir.ReadFile("altv_launcher.cfg").find("<info"), std::string::npos);
}

TEST_F(UpdaterContentProvidersTest, DescribesTheSupportedChains) {
  ActionRunUpdaters::ContentProvider provider(context);
  // The chains come as hd1 then sd1, although sd1 was selected first; the checks below rely on
  // that order.
  const std::shared_ptr<CONTENT_TYPES> content = provider.GetContent();
  ASSERT_EQ(content->items.size(), 2u);
  EXPECT_EQ(content->items[0].name, "hd1");
  EXPECT_TRUE(content->items[0].win64);
  EXPECT_FALSE(content->items[0].target.empty());
  EXPECT_EQ(content->items[1].name, "sd1");
  EXPECT_FALSE(content->items[1].win64);
  EXPECT_EQ(content->defaultChain, "sd1");

  ActionRunUpdaters::ContentProvider2 provider2(context);
  const CONTENT_TYPES_PLAIN* first = provider2.GetContent();
  ASSERT_EQ(first->count, 2);
  EXPECT_STREQ(first->items[0]->name, "hd1");
  EXPECT_STREQ(first->items[1]->name, "sd1");
  EXPECT_STREQ(first->defaultPart, "content");
  EXPECT_STREQ(first->selectedPart, "content");
  // The next call replaces the record; the new one stands on its own.
  Chains().SelectInitialChain({L"sd1", L"hd1"}, L"hd");
  // The first record must not be read after this call. Selecting hd changes only selectedPart, to
  // "hdcontent"; defaultPart stays "content".
  const CONTENT_TYPES_PLAIN* second = provider2.GetContent();
  EXPECT_STREQ(second->selectedPart, "hdcontent");
  EXPECT_STREQ(second->defaultPart, "content");
  EXPECT_EQ(second->items[0]->win64, true);
}

}  // namespace
