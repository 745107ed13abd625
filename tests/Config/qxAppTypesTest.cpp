// app_type.xml and the progress through the app types of the selected chain.
#include <gtest/gtest.h>

#include <filesystem>

#include "Base/qxAlert.h"
#include "Config/qxContent.h"
#include "Config/qxIntegrityOptions.h"
#include "Platform/FileSystem.h"
#include "PreferencesTestSupport.h"

namespace {

using qx::Content;
using qx::String;
using qx::test::LogEntry;
using LogEntries = std::vector<LogEntry>;
using List = Content::StringList;

constexpr const char* kFile = "app_type.xml";

// Builds the exact bytes expected on disk, CRLF line ends and indentation included, because the
// tests compare the whole file as one string.
std::string AppTypeFile(const char* appType, const char* switchTo) {
  return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n") +
         "<protocol name=\"app_type\" version=\"3.0\">\r\n" + "    <app_type>" + appType + "</app_type>\r\n" +
         "    <switch_to_type>" + switchTo + "</switch_to_type>\r\n" + "</protocol>\r\n";
}

// Works on the process's preferences, which the base class resets before each test. The static
// Content queries take no object, so they answer for that same state, the one changed through
// Chains().
class AppTypesTest : public qx::test::PreferencesTest {
 protected:
  // The built-in chain hd1: launcher, client, content (sd), hdcontent (hd).
  void SelectHd1() { Chains().SelectInitialChain({L"hd1"}, L""); }
  // Marks just the named parts and leaves the others alone, so a test can build a chain with gaps
  // in its progress.
  void Complete(std::initializer_list<const wchar_t*> parts) {
    for (const wchar_t* part : parts) Chains().SetPartCompleted(part, true);
  }
  // Changes the state in memory without writing app_type.xml, so a file found afterwards comes
  // from the call under test.
  void SetRecorded(const wchar_t* active, const wchar_t* switchTo) { Chains().SetAppTypeState({active, switchTo}); }
  // Takes the marks of the whole chain at once, so a comparison also catches a part that changed
  // unexpectedly.
  std::map<String, bool> Completion() {
    std::map<String, bool> marks;
    for (const String& part : Chains().GetChainParts()) marks[part] = Chains().IsPartCompleted(part);
    return marks;
  }
};

TEST_F(AppTypesTest, FileWrittenForAChainWithCompletedParts) {
  SelectHd1();
  Complete({L"launcher", L"client", L"content"});
  EXPECT_EQ(Chains().GetReachedPart(), L"content");
  EXPECT_EQ(Chains().GetAppTypeToSave(), L"sd");
  EXPECT_TRUE(Chains().HasReachedAppType());
  EXPECT_FALSE(Chains().IsChainCompleted());
  // Saving writes the file and also moves the state in memory to the same two values, which the
  // checks below compare separately.
  Chains().SaveAppType();
  EXPECT_EQ(dir.ReadFile(kFile), AppTypeFile("sd", "hd"));
  EXPECT_EQ(Chains().GetAppTypeState().activeAppType, L"sd");
  EXPECT_EQ(Chains().GetAppTypeState().switchToAppType, L"hd");  // the last part's app type

  // What was written is what the next start reads.
  const Content next;
  // The constructor reads app_type.xml from the current folder, which the fixture has set to the
  // test's own.
  EXPECT_EQ(next.GetAppTypeState().activeAppType, L"sd");
  EXPECT_EQ(next.GetAppTypeState().switchToAppType, L"hd");
}

// The reached part is the last one with an app type of its own in the unbroken run of completed
// parts from the chain's start. With launcher and content done but client missing, the run ends at
// launcher, which has no app type, so nothing is reached and "incomplete" is saved.
TEST_F(AppTypesTest, ReachedPart) {
  const struct {
    const char* name;
    std::vector<const wchar_t*> completed;
    const wchar_t* integrity;  // a part whose check is requested
    const wchar_t* reached;
    const wchar_t* toSave;
    bool chainCompleted;
  } cases[] = {
      {"nothing completed", {}, nullptr, L"", L"incomplete", false},
      {"gap before content", {L"launcher", L"content"}, nullptr, L"", L"incomplete", false},
      {"all completed", {L"launcher", L"client", L"content", L"hdcontent"}, nullptr, L"hdcontent", L"hd", true},
      {"client awaits its check", {L"launcher", L"client", L"content", L"hdcontent"}, L"integrity_client", L"",
       L"incomplete", false},
      {"started check counts too", {L"launcher", L"client", L"content", L"hdcontent"}, L"integrity_hdcontent_started",
       L"content", L"sd", false},
  };
  for (const auto& c : cases) {
    // Marks and requested checks would otherwise carry over from the previous case. The chain has
    // to be selected again after the reset.
    ResetPreferences();
    SelectHd1();
    for (const wchar_t* part : c.completed) Chains().SetPartCompleted(part, true);
    // A requested check makes a part count as not completed even though it was just marked. With
    // all four parts marked, a started check of hdcontent moves the reached part back to content,
    // and sd is saved instead of hd.
    if (c.integrity) Prefs()->GetOptions().AddTarget(c.integrity);
    EXPECT_EQ(Chains().GetReachedPart(), c.reached) << c.name;
    EXPECT_EQ(Chains().GetAppTypeToSave(), c.toSave) << c.name;
    EXPECT_EQ(Chains().IsChainCompleted(), c.chainCompleted) << c.name;
  }
}

TEST_F(AppTypesTest, ChainQueries) {
  SelectHd1();
  // Only content and hdcontent carry an app type in this chain; launcher and client do not count.
  EXPECT_EQ(Content::CountAppTypeParts(), 2);
  EXPECT_EQ(Chains().GetPartForAppType(L"sd"), L"content");
  EXPECT_EQ(Chains().GetPartForAppType(L"hd"), L"hdcontent");
  EXPECT_EQ(Chains().GetPartForAppType(L"full"), L"");
  Complete({L"launcher", L"client"});
  EXPECT_TRUE(Content::IsCompletedUpTo(L"client"));
  EXPECT_FALSE(Content::IsCompletedUpTo(L"content"));
  // A part outside the selected chain is answered with false.
  EXPECT_FALSE(Content::IsCompletedUpTo(L"locale"));
  EXPECT_FALSE(Content::IsTargetOfSavedAppType(L"f0"));
  Complete({L"content"});
  // With the first three parts completed the app type to save is sd, while hd1 leads on to hd, so
  // it does not match.
  EXPECT_FALSE(Content::IsTargetOfSavedAppType(L"hd1"));
  Chains().SelectInitialChain({L"sd1", L"hd1"}, L"hd");
  Complete({L"launcher", L"client", L"content"});
  EXPECT_TRUE(Content::IsTargetOfSavedAppType(L"sd1"));
  EXPECT_FALSE(Content::IsTargetOfSavedAppType(L"f0"));  // not supported
}

// In install mode a part's install_mode_app_type takes the place of its app_type. The same three
// completed parts therefore give game in normal mode and starter in install mode.
TEST_F(AppTypesTest, InstallModeUsesTheInstallModeAppType) {
  dir.WriteFile("chains.xml",
                "<protocol><parts><part name=\"launcher\" system=\"1\"/><part name=\"client\" stats=\"1\"/>"
                "<part name=\"content\"/></parts>"
                "<app_types><app_type name=\"none\" initial=\"1\"/><app_type name=\"demo\"/><app_type name=\"game\"/>"
                "<app_type name=\"starter\"/></app_types>"
                "<targets><target name=\"game\"/></targets>"
                "<chains><chain name=\"c\" target=\"game\" default=\"1\"><part name=\"launcher\"/>"
                "<part name=\"client\" app_type=\"demo\" install_mode_app_type=\"starter\"/>"
                "<part name=\"content\" app_type=\"game\" install_mode_app_type=\"none\"/></chain></chains></protocol>");
  {
    // The block ends this handle's life before Complete asks for the preferences again.
    auto prefs = Prefs();
    prefs->GetChainsConfig().LoadChainsConfig((dir.Path() / "chains.xml").wstring());
    prefs->GetChainsConfig().SelectInitialChain({L"c"}, L"");
  }
  Complete({L"launcher", L"client", L"content"});
  EXPECT_EQ(Chains().GetAppTypeToSave(), L"game");
  EXPECT_EQ(Content::CountAppTypeParts(), 2);
  Prefs()->SetInstallModeEnabled(true);
  EXPECT_EQ(Chains().GetPart(L"client").GetAppType(), L"starter");
  EXPECT_TRUE(Chains().GetPart(L"client").HasOwnAppType());
  EXPECT_FALSE(Chains().GetPart(L"content").HasOwnAppType());  // the initial app type
  // Content is completed too, but in install mode it has just the initial app type, so the reached
  // part falls back to client.
  EXPECT_EQ(Chains().GetReachedPart(), L"client");
  EXPECT_EQ(Chains().GetAppTypeToSave(), L"starter");
  EXPECT_EQ(Content::CountAppTypeParts(), 1);
}

// The order of the parts in the chain decides: content (sd) stands before hdcontent (hd), so going
// by content would lower an active hd.
TEST_F(AppTypesTest, PartLowersAppType) {
  SelectHd1();
  SetRecorded(L"hd", L"hd");
  EXPECT_TRUE(Content::PartLowersAppType(L"content"));     // sd comes before hd
  EXPECT_FALSE(Content::PartLowersAppType(L"hdcontent"));  // the active app type itself
  EXPECT_FALSE(Content::PartLowersAppType(L"launcher"));   // no app type
  SetRecorded(L"zz", L"");
  EXPECT_FALSE(Content::PartLowersAppType(L"content"));  // the active app type leads to no part
}

// Restoring looks up the part that carries the recorded app type, marks everything up to it
// completed and makes it the current one: sd leads to content, index 2. An app type without a part
// gives false and index 0.
TEST_F(AppTypesTest, RestoreFromAppType) {
  const struct {
    const wchar_t* active;
    bool restored;
    std::int32_t index;
    std::vector<const wchar_t*> completed;
  } cases[] = {
      {L"sd", true, 2, {L"launcher", L"client", L"content"}},
      {L"hd", true, 3, {L"launcher", L"client", L"content", L"hdcontent"}},
      {L"incomplete", false, 0, {}},
      {L"", false, 0, {}},
      {L"zz", false, 0, {}},
  };
  for (const auto& c : cases) {
    ResetPreferences();
    SelectHd1();
    // This mark shows that a failed restore also clears progress: for "incomplete", an empty value
    // and "zz" the launcher is expected to be unmarked afterwards.
    Complete({L"launcher"});
    SetRecorded(c.active, L"");
    EXPECT_EQ(Chains().RestoreFromAppType(), c.restored) << String(c.active).ToUtf8();
    EXPECT_EQ(Chains().GetCurrentIndex(), c.index);
    EXPECT_EQ(Chains().IsChainStarted(), c.restored);
    std::map<String, bool> expected;
    for (const String& part : Chains().GetChainParts()) expected[part] = false;
    for (const wchar_t* part : c.completed) expected[part] = true;
    EXPECT_EQ(Completion(), expected) << String(c.active).ToUtf8();
  }
}

TEST_F(AppTypesTest, UpdateLowersAnAppTypeTheVersionsNoLongerSupport) {
  SelectHd1();
  // Hdcontent gets no version, so the versions reach only as far as content, and the recorded hd
  // has to come down to sd.
  for (const wchar_t* part : {L"launcher", L"client", L"content"}) Prefs()->SetValue(part, L"1.0");
  SetRecorded(L"hd", L"hd");
  // Going by the marks alone would give "incomplete", as client is not marked; the sd in the file
  // shows that the update goes by the versions.
  Complete({L"launcher"});
  const auto before = Completion();
  Chains().UpdateAppTypeFile();
  EXPECT_EQ(dir.ReadFile(kFile), AppTypeFile("sd", "hd"));
  EXPECT_EQ(Chains().GetAppTypeState().activeAppType, L"sd");
  // The update leaves the completion marks as they were.
  EXPECT_EQ(Completion(), before);

  // The same after the progress was restored from the recorded app type, which
  // marks every part up to hdcontent completed.
  std::filesystem::remove(dir.Path() / kFile);
  // The first update lowered the state to sd, so hd has to be recorded again.
  SetRecorded(L"hd", L"hd");
  ASSERT_TRUE(Chains().RestoreFromAppType());
  Chains().UpdateAppTypeFile();
  EXPECT_EQ(dir.ReadFile(kFile), AppTypeFile("sd", "hd"));
}

// The update works out the app type from versions and pending checks, takes the target from the
// chain's last part, and writes only if one of them differs from the recorded state. In the third
// case the app type stays "incomplete", but the recorded target sd is not the chain's hd, so the
// file is written.
TEST_F(AppTypesTest, UpdateWritesOnlyWhatChanged) {
  SelectHd1();
  const struct {
    const char* name;
    const wchar_t* active;
    const wchar_t* switchTo;
    std::vector<const wchar_t*> versions;
    const char* written;  // app_type written, or null
  } cases[] = {
      {"initial and same target", L"incomplete", L"hd", {}, nullptr},
      {"supported app type, same target", L"sd", L"hd", {L"launcher", L"client", L"content"}, nullptr},
      {"target changed", L"incomplete", L"sd", {}, "incomplete"},
      {"check pending", L"sd", L"hd", {L"launcher", L"client", L"content"}, "incomplete"},
  };
  for (const auto& c : cases) {
    // A file left by an earlier case would make the check for no file fail.
    std::filesystem::remove(dir.Path() / kFile);
    ResetPreferences();
    SelectHd1();
    for (const wchar_t* part : c.versions) Prefs()->SetValue(part, L"2");
    // The extra step hangs on the case's name, so renaming that row means changing this comparison
    // too.
    if (std::string(c.name) == "check pending") Prefs()->GetOptions().AddTarget(L"integrity_client");
    SetRecorded(c.active, c.switchTo);
    Chains().UpdateAppTypeFile();
    if (c.written) {
      EXPECT_EQ(dir.ReadFile(kFile), AppTypeFile(c.written, "hd")) << c.name;
    } else {
      EXPECT_FALSE(std::filesystem::exists(dir.Path() / kFile)) << c.name;
    }
  }
}

// The last app_type element wins, with the spaces around its value removed, and unknown elements
// are skipped. A wrong root or broken XML is reported just like a missing file and leaves both
// values empty, while an empty app_type still lets the switch target be read.
TEST_F(AppTypesTest, Reading) {
  const struct {
    const char* name;
    const char* text;  // null: no file
    const wchar_t* active;
    const wchar_t* switchTo;
    LogEntries log;
  } cases[] = {
      {"no file", nullptr, L"", L"", {{1, L"Error during reading of \"app_type.xml\"."}}},
      {"two app types", "<protocol name='x'><app_type>sd</app_type><other/><app_type> hd </app_type>"
                        "<switch_to_type>full</switch_to_type></protocol>",
       L"hd", L"full", {}},
      {"another root", "<proto><app_type>sd</app_type></proto>", L"", L"", {{1, L"Error during reading of \"app_type.xml\"."}}},
      {"not XML", "<protocol>", L"", L"", {{1, L"Error during reading of \"app_type.xml\"."}}},
      {"empty app type", "<protocol><app_type/><switch_to_type>hd</switch_to_type></protocol>", L"", L"hd",
       {{1, L"Empty value of app_type found in app_type.xml"}}},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(dir.Path() / kFile);
    if (c.text) dir.WriteFile(kFile, c.text);
    // Reading happens in the constructor below, so the log has to be emptied before it.
    log.Clear();
    const Content content;
    EXPECT_EQ(content.GetAppTypeState().activeAppType, c.active) << c.name;
    EXPECT_EQ(content.GetAppTypeState().switchToAppType, c.switchTo) << c.name;
    EXPECT_EQ(log.Entries(), c.log) << c.name;
  }
}

TEST_F(AppTypesTest, WritingWithoutAChainWritesNothing) {
  Content empty;
  // Constructing the object without a file already logs a reading error; clearing afterwards
  // leaves only the line from SaveAppType.
  log.Clear();
  empty.SaveAppType();
  EXPECT_EQ(log.Entries(), (LogEntries{{1, L"Trying to save apptype in uninitialized state."}}));
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / kFile));
}

TEST_F(AppTypesTest, FailedWriteThrowsAndKeepsTheState) {
  SelectHd1();
  // Differs in both values from the sd and hd that the save would record, so a state changed too
  // early would show.
  SetRecorded(L"incomplete", L"sd");
  Complete({L"launcher", L"client", L"content"});
  std::filesystem::create_directory(dir.Path() / kFile);  // nothing can replace a folder
  const String path = qx::utils::JoinPath(dir.Wide(), L"app_type.xml");
  log.Clear();
  try {
    Chains().SaveAppType();
    FAIL() << "no exception";
  } catch (const qx::UsrException& e) {
    EXPECT_EQ(e.GetMessage(), L"Save IPC config file");
    // The exception's file is the path that could not be written, not a source file, and the line
    // is 0 accordingly.
    EXPECT_EQ(String(e.GetFile()), path);
    EXPECT_EQ(e.GetLine(), 0);
  }
  EXPECT_EQ(log.Entries(), (LogEntries{{2, String::Format(L"Save IPC config file: path=\"%s\"", path)}}));
  // The state in memory follows only a successful write, so both values are still the ones
  // recorded above.
  EXPECT_EQ(Chains().GetAppTypeState().activeAppType, L"incomplete");
  EXPECT_EQ(Chains().GetAppTypeState().switchToAppType, L"sd");
}

TEST_F(AppTypesTest, ReplacingKeepsTheOldFileUntilTheNewOneIsWhole) {
  SelectHd1();
  Chains().SaveAppType();
  const std::string first = dir.ReadFile(kFile);
  // Set after the first save, so it runs only during the second one, when an old file is there to
  // be read.
  qx::platform::SetBeforeReplaceHookForTesting([this] {
    // A reader in the middle of the write still finds the old file.
    EXPECT_EQ(dir.ReadFile(kFile), AppTypeFile("incomplete", "hd"));
  });
  Complete({L"launcher", L"client", L"content"});
  Chains().SaveAppType();
  // The hook belongs to the process and captures this test object, so it must be removed before
  // the test ends.
  qx::platform::SetBeforeReplaceHookForTesting(nullptr);
  EXPECT_EQ(first, AppTypeFile("incomplete", "hd"));
  EXPECT_EQ(dir.ReadFile(kFile), AppTypeFile("sd", "hd"));
}

}  // namespace
