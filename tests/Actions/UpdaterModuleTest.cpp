/*
 * Loads sample updater modules through UpdaterModule and checks which ones it accepts, which entry
 * points it uses and what it passes on. A typical case writes a plan telling the module how to
 * behave, installs a signed copy, loads it, and compares both the return values and the trace the
 * module wrote. Plan and trace are files named after the variant in the test's folder, so cases
 * that reuse a variant must replace or remove them first. The last two tests need no installed
 * module: one checks the choice of language, the other loads two libraries from memory.
 */
#include "Actions/Install/UpdaterModule.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Platform/DynamicLibrary.h"

#include "UpdaterTestSupport.h"

namespace {

using qx::test::Signing;

class UpdaterModuleTest : public qx::test::UpdaterTest {
 protected:
  // The window is given as 7, not zero, which is why the creation lines in the trace end with
  // "window=set".
  UPDATER_PARAMS Params(const wchar_t* language = L"en") {
    UPDATER_PARAMS params;
    params.workingDir = dir.Wide();
    params.mainWindow = 7;
    params.language = language;
    return params;
  }
  // The publisher's key as the preferences hold it now.
  qx::String PublicKey() { return Prefs()->GetUpdaterPublicKey(); }
};

// One module variant, the plan it runs with, and the expected outcome. A creation line can be
// expected even when loads is false: the module was asked for an updater and gave none.
struct LoadCase {
  const char* variant;
  const char* plan;
  bool loads;
  unsigned version;
  const char* created;  // the creation line the module traced; null when none
};

TEST_F(UpdaterModuleTest, LoadsWhatEachInterfaceVersionNeeds) {
  // Versions 1 to 3 are created from the parameters and versions 4 to 6 through the compatible
  // entry. A version outside 1 to 6, such as the planned 7 or 0, is refused before anything is
  // created.
  const LoadCase cases[] = {
      {"v1", "", true, 1, "create lang=en via=params window=set"},  // no Updater_Version
      {"v2", "", true, 2, "create lang=en via=params window=set"},
      {"v3", "", true, 3, "create lang=en via=params window=set"},
      {"v3_content", "", true, 3, "create lang=en via=params window=set"},  // Updater_Content only
      {"v3_bare", "", false, 0, nullptr},                                 // neither content entry
      {"v4", "", true, 4, "create lang=en via=compatible window=set"},
      {"v4_nocompat", "", false, 0, nullptr},
      {"v5", "", true, 5, "create lang=en via=compatible window=set"},
      {"v6", "", true, 6, "create lang=en via=compatible window=set"},
      {"v2", "version=7\n", false, 0, nullptr},
      {"v2", "version=0\n", false, 0, nullptr},
      {"v6", "create=0\n", false, 0, "create lang=en via=compatible window=set"},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(std::string(c.variant) + " " + c.plan);
    // Variants such as v2 and v6 appear more than once; lines left by an earlier case would be
    // counted in this one.
    std::filesystem::remove(dir.Path() / (std::string("updater_") + c.variant + ".log"));
    // Written even when empty, so that an order such as "version=7" does not carry over to a later
    // case of the same variant.
    WritePlan(c.variant, c.plan);
    const std::wstring path = InstallModule(c.variant, std::string("qx_") + c.variant + "_client_patch.so");
    UPDATER_PARAMS params = Params();
    {
      // The module lives in an inner block so that its destructor has run before the trace is
      // read.
      UpdaterModule module;
      EXPECT_EQ(module.Load(path, &params, PublicKey()), c.loads);
      EXPECT_EQ(module.IsLoaded(), c.loads);
      unsigned version = 0;
      EXPECT_EQ(module.GetVersion(&version), c.loads);
      if (c.loads) {
        EXPECT_EQ(version, c.version);
      }
      // The destructor follows this explicit Unload, so the counts below also show that unloading
      // twice does not stop or release the updater twice.
      module.Unload();
      EXPECT_FALSE(module.IsLoaded());
      EXPECT_FALSE(module.Start());
    }
    // Expected even where Load fails: these modules are properly signed, so they are mapped and
    // run their start-up code before their interface is judged.
    EXPECT_EQ(Traced(c.variant, "loaded"), true);
    if (c.created) {
      EXPECT_TRUE(Traced(c.variant, c.created));
    } else {
      // rfind with position 0 matches only at the start of the line, so this demands that no line
      // begins with "create".
      for (const std::string& line : Trace(c.variant)) EXPECT_NE(line.rfind("create", 0), 0u) << line;
    }
    // The updater object is stopped and released once, when it goes.
    const std::vector<std::string> trace = Trace(c.variant);
    // Follows loads and not the creation line: with "create=0" the creation is traced, but there
    // is no object to stop or release.
    const bool created = c.loads;
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "stop"), created ? 1 : 0);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "release"), created ? 1 : 0);
  }
}

TEST_F(UpdaterModuleTest, LoadsNothingWithoutTheirPublishersSignature) {
  // The first three cases spoil the signature. The last has a good signature but an empty key,
  // which must refuse the module too.
  struct Case {
    const char* name;
    Signing signing;
    bool keyInPreferences;
  } const cases[] = {
      {"unsigned", Signing::None, true},
      {"signed by another key", Signing::OtherKey, true},
      {"changed after signing", Signing::Tampered, true},
      {"no publisher key set", Signing::Good, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir.Path() / "updater_v2.log");
    // Cleared before PublicKey() is called for Load below, because the key is passed as an
    // argument taken from the preferences at that moment.
    if (!c.keyInPreferences) Prefs()->SetUpdaterPublicKey(L"");
    const std::wstring path = InstallModule("v2", "qx_v2_client_patch.so", c.signing);
    UPDATER_PARAMS params = Params();
    UpdaterModule module;
    EXPECT_FALSE(module.Load(path, &params, PublicKey()));
    EXPECT_FALSE(module.IsLoaded());
    // Never mapped: the module's own start-up code did not run.
    EXPECT_TRUE(Trace("v2").empty());
    EXPECT_EQ(log.Count(LOG_ERROR, L"has no valid signature"), 1u);
    // Clears the log so that each case counts exactly one message, and puts the key back in case
    // the preferences lost it.
    log.Clear();
    Prefs()->SetUpdaterPublicKey(qx::String(key.publicKeyBase64.c_str()));
  }
}

TEST_F(UpdaterModuleTest, ReportsProgressAndTheFinishOfEachVersion) {
  // Version 6 gets a null third argument on every progress call; version 1 reports no flags.
  struct Case {
    const char* variant;
    const char* progressLine;
  } const cases[] = {{"v1", "progress 0.500"}, {"v2", "progress 0.500"}, {"v6", "progress 0.500 reserved=null"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variant);
    // Two steps make the first Progress call report 1/2 = 0.5 and the second one finish the run.
    WritePlan(c.variant, "steps=2\nflags=0x200\n");
    const std::wstring path = InstallModule(c.variant, std::string("qx_") + c.variant + "_client_patch.so");
    UPDATER_PARAMS params = Params();
    UpdaterModule module;
    ASSERT_TRUE(module.Load(path, &params, PublicKey()));
    ASSERT_TRUE(module.Start());
    // Starting at -1, a value not expected from the module, shows that Finished really writes all
    // three results.
    int finished = -1;
    int succeeded = -1;
    int flags = -1;
    // The return value says that the call worked, not that the update is done; that is what the
    // first result tells, still 0 here.
    ASSERT_TRUE(module.Finished(&finished, &succeeded, &flags));
    EXPECT_EQ(finished, 0);
    float progress = 0;
    ASSERT_TRUE(module.Progress(&progress));
    EXPECT_FLOAT_EQ(progress, 0.5f);
    ASSERT_TRUE(module.Progress(&progress));
    ASSERT_TRUE(module.Finished(&finished, &succeeded, &flags));
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(succeeded, 1);
    // The plan asks for flags 0x200 in every variant, but version 1 has no way to report them and
    // must give 0.
    EXPECT_EQ(flags, std::string(c.variant) == "v1" ? 0 : 0x200);
    EXPECT_TRUE(Traced(c.variant, c.progressLine));
  }
}

TEST_F(UpdaterModuleTest, TakesTheModulesErrorTexts) {
  WritePlan("v2", "what=disk\nmessage=no room left\n");
  const std::wstring path = InstallModule("v2", "qx_v2_client_patch.so");
  UPDATER_PARAMS params = Params();
  UpdaterModule module;
  // Both pointers start at a text that differs from the expected ones, so the checks below pass
  // only if GetError replaced them.
  const wchar_t* what = L"x";
  const wchar_t* message = L"x";
  // Without a loaded module there is nobody to ask, so the call fails. After Load it succeeds even
  // though Start was never called.
  EXPECT_FALSE(module.GetError(&what, &message));
  ASSERT_TRUE(module.Load(path, &params, PublicKey()));
  ASSERT_TRUE(module.GetError(&what, &message));
  EXPECT_STREQ(what, L"disk");
  EXPECT_STREQ(message, L"no room left");
}

TEST_F(UpdaterModuleTest, OffersTheContentProviderOfTheEntryTheModuleHas) {
  struct NoProvider final : IContentTypeProvider {
    std::shared_ptr<CONTENT_TYPES> GetContent() override { return std::make_shared<CONTENT_TYPES>(); }
    void SetContent(const std::string&) override {}
  } first;
  struct NoProvider2 final : IContentTypeProvider2 {
    CONTENT_TYPES_PLAIN* GetContent() override { return &plain; }
    void SetContent(const char*) override {}
    char text[1] = "";
    CONTENT_TYPES_PLAIN plain{0, nullptr, text, text};
  } second;
  struct NoProvider3 final : IContentTypeProvider3 {
    // Refusing every version does not affect the result below: the v6 module accepts the offer
    // when its plan does not forbid it.
    bool SetVersion(int) override { return false; }
    const wchar_t* GetValue(unsigned) override { return nullptr; }
    bool SetValue(unsigned, const wchar_t*) override { return false; }
  } third;
  // Being offered and being accepted are separate: with "content=0" the v6 module traces the offer
  // and still turns it down.
  struct Case {
    const char* variant;
    const char* plan;
    bool accepted;
    const char* offered;  // the content line traced; null: never offered
  } const cases[] = {
      {"v2", "", false, nullptr},  // version 2 is never offered one
      {"v3", "", true, "content 2"},
      {"v3_content", "", true, "content 1"},
      {"v4", "", true, "content 2"},
      {"v6", "", true, "content 3"},
      {"v6", "content=0\n", false, "content 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variant) + " " + c.plan);
    std::filesystem::remove(dir.Path() / (std::string("updater_") + c.variant + ".log"));
    WritePlan(c.variant, c.plan);
    const std::wstring path = InstallModule(c.variant, std::string("qx_") + c.variant + "_client_patch.so");
    UPDATER_PARAMS params = Params();
    UpdaterModule module;
    // Before Load there is no module to offer a provider to, so the call returns false.
    EXPECT_FALSE(module.SetContentProvider(&first, &second, &third));
    ASSERT_TRUE(module.Load(path, &params, PublicKey()));
    // All three providers are passed each time, and the entry the module has decides which is
    // used: "v3_content" gets the first, v3 and v4 the second, v6 the third.
    EXPECT_EQ(module.SetContentProvider(&first, &second, &third), c.accepted);
    int offers = 0;
    // Counts every line starting with "content", so a second offer of another provider after a
    // refusal would fail the test.
    for (const std::string& line : Trace(c.variant)) offers += line.rfind("content", 0) == 0 ? 1 : 0;
    EXPECT_EQ(offers, c.offered ? 1 : 0);
    if (c.offered) {
      EXPECT_TRUE(Traced(c.variant, c.offered));
    }
  }
}

TEST_F(UpdaterModuleTest, CreatesTheModuleInTheLanguageItChose) {
  // Versions 5 and 6 name their languages; the others get the built-in list.
  struct Case {
    const char* variant;
    const char* languages;
    const wchar_t* requested;
    // The trace shows the language the module was really created with. For example, "uk" is
    // requested from "en;de;ru" and the module is created with "ru".
    const char* created;
  } const cases[] = {
      {"v6", "EN;De", L"de", "create lang=de via=compatible window=set"},
      {"v6", "en;de;ru", L"uk", "create lang=ru via=compatible window=set"},
      {"v5", "de,fr", L"it", "create lang=fr via=compatible window=set"},
      {"v2", "", L"pt_BR", "create lang=pt_BR via=params window=set"},
      {"v2", "", L"xx", "create lang=en via=params window=set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variant) + " " + c.languages);
    std::filesystem::remove(dir.Path() / (std::string("updater_") + c.variant + ".log"));
    // The line is also written for v2, with nothing after the equals sign, and replaces the plan
    // of an earlier case.
    WritePlan(c.variant, std::string("languages=") + c.languages + "\n");
    const std::wstring path = InstallModule(c.variant, std::string("qx_") + c.variant + "_client_patch.so");
    UPDATER_PARAMS params = Params(c.requested);
    UpdaterModule module;
    ASSERT_TRUE(module.Load(path, &params, PublicKey()));
    EXPECT_TRUE(Traced(c.variant, c.created));
  }
}

// A listed language is taken as requested. Otherwise "uk", "be" and "kk" get "ru" if it is listed,
// and without it "uk" gets "en". A list that is empty or holds only separators also gives "en".
TEST(UpdaterModuleLanguageTest, ChoosesFromTheList) {
  struct Case {
    // Space, slash, backslash, bar, dot, colon, comma and semicolon all separate codes, which is
    // how "pl" is found in the mixed list.
    const wchar_t* list;
    const wchar_t* requested;
    // The result has the spelling of the request, not of the list: "pt_BR" against "en;pt_br"
    // gives "pt_BR".
    const wchar_t* chosen;
  } const cases[] = {
      {L"en;de;ru", L"de", L"de"},
      {L"en;de;ru", L"uk", L"ru"},
      {L"en;de;ru", L"be", L"ru"},
      {L"en;de;ru", L"kk", L"ru"},
      {L"en;de", L"uk", L"en"},
      {L"de;fr", L"it", L"fr"},
      {L"", L"de", L"en"},
      {L" ;,.", L"de", L"en"},
      {L"EN;De", L"de", L"de"},
      {L"en de/ru\\fr|it.es:pl,tr", L"pl", L"pl"},
      // Codes with a region match whatever their letter case.
      {UpdaterModule::BuiltInLanguages(), L"pt_BR", L"pt_BR"},
      {UpdaterModule::BuiltInLanguages(), L"zh_CN", L"zh_CN"},
      {L"en;pt_br", L"pt_BR", L"pt_BR"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UpdaterModule::ChooseLanguage(c.list, c.requested), qx::String(c.chosen))
        << qx::String(c.list).ToUtf8() << " / " << qx::String(c.requested).ToUtf8();
  }
}

// Modules loaded from memory are told apart even when the descriptor number of
// the first one's copy comes round again for the second.
TEST(ModuleImageTest, AModuleLoadedFromMemoryIsNeverTakenForOneLoadedBefore) {
  // Reads the built module straight from its build folder; no signed copy is needed, since
  // LoadImage is given only bytes and a name.
  const auto image = [](const char* variant) {
    std::ifstream in(std::filesystem::path(QX_UPDATER_MODULE_DIR) / (std::string("updater_") + variant + ".so"),
                     std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
  };
  const std::vector<char> first = image("v2");
  const std::vector<char> second = image("v6");
  // A file that cannot be opened gives an empty vector, so a missing module stops the test here.
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  using qx::platform::DynamicLibrary;
  // Stays loaded while the second image is loaded; if it were released first, the two could not be
  // confused and the test would show nothing.
  const DynamicLibrary held = DynamicLibrary::LoadImage(first.data(), first.size(), L"first");
  // The two entry names tell the modules apart: v2 has no Create_Updater_Compatible and v6 does.
  // If the second load returned the first library, the last lookup would give null.
  ASSERT_NE(held.Symbol("Create_Updater"), nullptr);
  ASSERT_EQ(held.Symbol("Create_Updater_Compatible"), nullptr);
  const DynamicLibrary next = DynamicLibrary::LoadImage(second.data(), second.size(), L"second");
  EXPECT_NE(next.Symbol("Create_Updater_Compatible"), nullptr);
}

}  // namespace
