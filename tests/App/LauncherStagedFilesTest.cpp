// The hand-over from a previous launcher: committed version, staged preferences, staged
// programs swapped in place, the restart's arguments and the folder's write access.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "App/Launcher.h"
#include "App/LauncherStagedFiles.h"
#include "Base/qxAlert.h"
#include "Config/qxValueBounds.h"
#include "Config/PreferencesTestSupport.h"
#include "Platform/HeadlessWindowSystem.h"
#include "Support/FakeSleep.h"
#include "Support/Immutable.h"

namespace {

using qx::String;
namespace fs = std::filesystem;

// Works in the preferences fixture's folder, so staged files, their targets and the configuration
// all lie in dir, and log holds what the launcher wrote about them.
class LauncherStagedFilesTest : public qx::test::PreferencesTest {
 protected:
  // Every file of the folder whose name begins with the prefix.
  std::vector<std::string> FilesStartingWith(const std::string& prefix) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.Path())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    // A directory iterator gives no fixed order, and the tests compare names by position.
    std::sort(names.begin(), names.end());
    return names;
  }
  // The 16 characters are a dot, eight digits and the seven of ".killme": for "7z.so" the whole
  // name has 5 + 16 = 21. The eight characters in the middle are not checked to be hexadecimal.
  static bool IsKillmeName(const std::string& name, const std::string& target) {
    // target + ".%08x.killme"
    return name.size() == target.size() + 16 && name.rfind(target + ".", 0) == 0 &&
           name.compare(name.size() - 7, 7, ".killme") == 0;
  }
};

TEST(VersionTextTest, DigitsInGroupsSeparatedByDots) {
  // The refused texts cover empty groups at the start, middle and end, a trailing line break, and
  // characters that would add an option or a command. At the bounds, a group of ten digits passes
  // and one of eleven fails, and eight groups pass where nine fail.
  const std::vector<std::pair<const wchar_t*, bool>> cases = {
      {L"1", true},        {L"1.2.3", true},   {L"10203.456", true}, {L"", false},     {L"1.", false},
      {L".1", false},      {L"1..2", false},   {L"1.2 -x", false},   {L"-restart", false}, {L"1.2;rm", false},
      {L"v1.2", false},    {L"1,2", false},    {L"1.2\n", false},
      // Of the form the update service gives, within bounds: eight numbers of ten digits.
      {L"1234567890.1.2.3.4.5.6.7", true}, {L"12345678901.1", false}, {L"1.2.3.4.5.6.7.8.9", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(IsVersionText(text), expected) << String(text).ToUtf8();
  // A single group of 5000 digits has the right characters, so only the bound on length can refuse
  // it.
  EXPECT_FALSE(IsVersionText(String(std::wstring(5000, L'7'))));
}

TEST(RestartArgumentsTest, EachArgumentWhole) {
  using Args = std::vector<String>;
  // A null and an empty version both give a plain restart. A valid version replaces -restart with
  // -commit and its value as two separate arguments, and -background comes last in either form.
  EXPECT_EQ(BuildRestartArguments(nullptr, false), (Args{L"-restart"}));
  EXPECT_EQ(BuildRestartArguments(L"", true), (Args{L"-restart", L"-background"}));
  EXPECT_EQ(BuildRestartArguments(L"1.2.3", false), (Args{L"-commit", L"1.2.3"}));
  EXPECT_EQ(BuildRestartArguments(L"1.2.3", true), (Args{L"-commit", L"1.2.3", L"-background"}));
  // A text that is no version never reaches the command line.
  EXPECT_EQ(BuildRestartArguments(L"1.2 -openports", false), (Args{L"-restart"}));
  EXPECT_EQ(BuildRestartArguments(L"$(reboot)", true), (Args{L"-restart", L"-background"}));
}

// The staged file is the target's name with ".update" added. After the swap it is gone under that
// name, and the old program survives under a ".killme" name instead of being deleted at once.
TEST_F(LauncherStagedFilesTest, AStagedFileTakesThePlaceAndTheOldOneIsRetired) {
  const std::wstring target = dir.WriteFile("QuorvexGameUpdater", "old program");
  dir.WriteFile("QuorvexGameUpdater.update", "new program");
  // Starts with the opposite of the expected result, so a call that never writes the flag fails
  // the test. The other tests do the same.
  bool replaced = false;
  EXPECT_TRUE(CommitStagedFile(target, L"QuorvexGameUpdater", &replaced));
  EXPECT_TRUE(replaced);
  EXPECT_EQ(dir.ReadFile("QuorvexGameUpdater"), "new program");
  const std::vector<std::string> names = FilesStartingWith("QuorvexGameUpdater");
  // Two names prove that the ".update" file was moved, not copied. The plain name sorts first
  // because it is a prefix of the other.
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "QuorvexGameUpdater");
  EXPECT_TRUE(IsKillmeName(names[1], "QuorvexGameUpdater")) << names[1];
  EXPECT_EQ(dir.ReadFile(names[1]), "old program");
  EXPECT_EQ(log.Count(0, L"Replace \"QuorvexGameUpdater\" with \"QuorvexGameUpdater.update\""), 1u);
}

TEST_F(LauncherStagedFilesTest, WithoutAnOldFileTheStagedOneIsMoved) {
  dir.WriteFile("7z.so.update", "module");
  bool replaced = false;
  EXPECT_TRUE(CommitStagedFile(dir.Wide("7z.so"), L"7z.so", &replaced));
  EXPECT_TRUE(replaced);
  // With no old program to retire, no ".killme" file may appear beside the new one.
  EXPECT_EQ(FilesStartingWith("7z.so"), std::vector<std::string>{"7z.so"});
}

// Having nothing to do counts as success: the call returns true and resets the flag to false. A
// folder under the staged name is left alone, and the flag's pointer may be null.
TEST_F(LauncherStagedFilesTest, NothingStagedOrAStagedFolderIsNoWork) {
  dir.WriteFile("7z.so", "module");
  bool replaced = true;
  EXPECT_TRUE(CommitStagedFile(dir.Wide("7z.so"), L"7z.so", &replaced));
  EXPECT_FALSE(replaced);
  fs::create_directory(dir.Path() / "7z.so.update");
  EXPECT_TRUE(CommitStagedFile(dir.Wide("7z.so"), L"7z.so", nullptr));
  EXPECT_EQ(dir.ReadFile("7z.so"), "module");
  EXPECT_TRUE(fs::is_directory(dir.Path() / "7z.so.update"));
  EXPECT_EQ(log.Count(0, L"Replace"), 0u);
}

TEST_F(LauncherStagedFilesTest, AFailedSwapLeavesTheOldFileInPlace) {
  const std::wstring target = dir.WriteFile("QuorvexGameUpdater", "old program");
  dir.WriteFile("QuorvexGameUpdater.update", "new program");
  bool replaced = true;
  qx::test::FakeSleep noWaiting;  // the rename is retried
  {
    // The staged file cannot be renamed.
    qx::test::Immutable locked((dir.Path() / "QuorvexGameUpdater.update").string());
    // Setting a file immutable needs rights and a file system that not each machine offers, so the
    // test is skipped there instead of failing.
    if (!locked.Ok()) GTEST_SKIP() << "immutable files are not available here";
    EXPECT_FALSE(CommitStagedFile(target, L"QuorvexGameUpdater", &replaced));
  }
  EXPECT_FALSE(replaced);
  EXPECT_EQ(dir.ReadFile("QuorvexGameUpdater"), "old program");
  // No ".killme" name may remain: the old program has to be under its own name after the failed
  // swap, and the staged file stays for a later attempt.
  EXPECT_EQ(FilesStartingWith("QuorvexGameUpdater"),
            (std::vector<std::string>{"QuorvexGameUpdater", "QuorvexGameUpdater.update"}));
  // The rename is tried several times, but the error is logged once.
  EXPECT_EQ(log.Count(2, L"system error"), 1u);
  const auto& boxes = dynamic_cast<qx::platform::HeadlessWindowSystem&>(qx::platform::WindowSystem::Current());
  ASSERT_FALSE(boxes.MessageBoxes().empty());
  // "(<system error>) \"<its text>\""
  EXPECT_TRUE(std::regex_search(boxes.MessageBoxes().back().text, std::wregex(L"\\r\\n\\([0-9]+\\) \"[^\"]+\"")));
}

TEST_F(LauncherStagedFilesTest, TheCommittedVersionBecomesTheSystemPartsVersion) {
  struct Case {
    std::vector<String> arguments;
    const wchar_t* expected;
  };
  const String thousandsOfDigits(std::wstring(5000, L'7'));
  // A missing value, a restart without -commit, an overlong number and a text with other
  // characters all leave the stored 0.9 as it was. The case with "1.2;rm" must stay last, because
  // each round clears the log and the check after the loop reads what the last round wrote.
  for (const Case& c : {Case{{L"x", L"-commit", L"1.2.3"}, L"1.2.3"}, Case{{L"x", L"-commit"}, L"0.9"},
                        Case{{L"x", L"-restart"}, L"0.9"}, Case{{L"x", L"-commit", thousandsOfDigits}, L"0.9"},
                        Case{{L"x", L"-commit", L"1.2;rm"}, L"0.9"}}) {
    SCOPED_TRACE(qx::utils::QuotedValue(c.arguments.back()).ToUtf8());
    Prefs()->SetValue(L"launcher", L"0.9");
    log.Clear();
    QXLauncherApp app;
    app.SetArguments(c.arguments);
    app.CommitLauncherVersion();
    EXPECT_EQ(Prefs()->GetValue(L"launcher"), c.expected);
    if (String(c.expected) == L"1.2.3") {
      EXPECT_EQ(log.Count(0, L"Commit launcher version: version=\"0.9\""), 1u);
    }
    // The log shows the first 64 characters and the full length, so a huge argument cannot flood
    // it.
    if (c.arguments.back() == thousandsOfDigits) {
      // Refused, and quoted only in part.
      EXPECT_EQ(log.Count(2, L"Received invalid -commit option (" + std::wstring(64, L'7') + L"... (5000 characters)) "),
                1u);
    }
  }
  EXPECT_EQ(log.Count(2, L"Received invalid -commit option (1.2;rm) "), 1u);
}

// Either the -commit option, even without a version, or the apply-updates flag is enough to load
// the staged file. It is written once, at the top, and both successful loads read it, so a load is
// expected to leave it in place.
TEST_F(LauncherStagedFilesTest, StagedPreferencesAreLoadedWhenAskedFor) {
  dir.WriteFile("altv_launcher.cfg.update", "<?xml version=\"1.0\"?>\r\n<info version=\"3.1\"><lang>de</lang></info>\r\n");
  {
    QXLauncherApp app;
    app.SetArguments({L"x", L"-restart"});
    EXPECT_FALSE(app.ApplyConfigUpdate());  // neither apply_updates nor -commit
    EXPECT_NE(Prefs()->GetLang(), L"de");
  }
  {
    QXLauncherApp app;
    app.SetArguments({L"x", L"-commit"});
    EXPECT_TRUE(app.ApplyConfigUpdate());
    EXPECT_EQ(Prefs()->GetLang(), L"de");
    EXPECT_EQ(log.Count(0, L"Process configuration file: '"), 1u);
  }
  // Without the reset, the "de" loaded by the block before would satisfy the language check below
  // even if nothing were loaded.
  ResetPreferences();
  Prefs()->GetOptions().SetFlags(OPTION_APPLY_UPDATES);
  {
    QXLauncherApp app;
    app.SetArguments({L"x"});
    EXPECT_TRUE(app.ApplyConfigUpdate());
    EXPECT_EQ(Prefs()->GetLang(), L"de");
  }
  fs::remove(dir.Path() / "altv_launcher.cfg.update");
  // A folder under the staged name is not a file to load, so the call returns false.
  fs::create_directory(dir.Path() / "altv_launcher.cfg.update");
  {
    QXLauncherApp app;
    app.SetArguments({L"x"});
    EXPECT_FALSE(app.ApplyConfigUpdate());
  }
}

// Staged preferences that cannot be read never stop a start: they are set aside as
// "<file>.bad", the log says which file and why, and the preferences stay as they were.
TEST_F(LauncherStagedFilesTest, StagedPreferencesThatCannotBeReadAreSetAside) {
  const std::string document = "<?xml version=\"1.0\"?><info version=\"3.1\"><lang>de</lang></info>";
  // The second case is the valid document padded with spaces to 1048576 + 1 = 1048577 bytes.
  // Spaces after the root element are allowed in XML, so its size is the one thing that can get it
  // refused.
  const struct {
    const char* name;
    std::string bytes;
    const wchar_t* reason;
  } cases[] = {
      {"not a document", "broken <", L"not a valid configuration document"},
      {"one byte over the limit",
       document + std::string(qx::utils::kLargestPreferencesFile + 1 - document.size(), ' '),
       L"File too large: 1048577 bytes, at most 1048576 are read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetPreferences();
    Prefs()->GetOptions().SetFlags(OPTION_APPLY_UPDATES);
    // Removes what the round before set aside, so that the file found below comes from this round.
    fs::remove(dir.Path() / "altv_launcher.cfg.update.bad");
    dir.WriteFile("altv_launcher.cfg.update", c.bytes);
    ASSERT_EQ(fs::file_size(dir.Path() / "altv_launcher.cfg.update"), c.bytes.size());
    // The log is not cleared between rounds, so this general message is counted against its
    // earlier total. The message further down contains the round's own reason and can be expected
    // exactly once.
    const std::size_t logged = log.Count(2, L"Can't apply config update. Update file loading failed ");
    QXLauncherApp app;
    app.SetArguments({L"x", L"-commit", L"1.2.3"});
    EXPECT_FALSE(app.ApplyConfigUpdate());
    EXPECT_NE(Prefs()->GetLang(), L"de");
    EXPECT_FALSE(fs::exists(dir.Path() / "altv_launcher.cfg.update"));
    // Compares inside EXPECT_TRUE, so a failure does not print a megabyte of text as EXPECT_EQ
    // would.
    EXPECT_TRUE(dir.ReadFile("altv_launcher.cfg.update.bad") == c.bytes);
    EXPECT_EQ(log.Count(2, L"Can't apply config update. Update file loading failed "), logged + 1);
    EXPECT_EQ(log.Count(2, String(L"The staged configuration file '") + dir.Wide("altv_launcher.cfg.update") +
                               L"' cannot be read: " + c.reason + L". The current configuration is used"),
              1u);
    // Nothing is left for the next start to trip over.
    EXPECT_FALSE(app.ApplyConfigUpdate());
  }
}

TEST_F(LauncherStagedFilesTest, AFolderThatIsNotWritableIsReportedNotElevated) {
  QXLauncherApp app;
  // Shows that the folder is writable to begin with, so the refusal below comes from the lock
  // alone.
  EXPECT_TRUE(app.EnsureWriteAccess());
  qx::test::Immutable locked(dir.Path().string());
  if (!locked.Ok()) GTEST_SKIP() << "immutable folders are not available here";
  auto& system = dynamic_cast<qx::platform::HeadlessWindowSystem&>(qx::platform::WindowSystem::Current());
  // Earlier tests may have left message boxes in the shared window system, so the new one is
  // counted from here.
  const std::size_t boxes = system.MessageBoxes().size();
  EXPECT_FALSE(app.EnsureWriteAccess());
  ASSERT_EQ(system.MessageBoxes().size(), boxes + 1);
  EXPECT_NE(system.MessageBoxes().back().text.find(L"Can't write to the launcher's folder: " + dir.Wide()),
            std::wstring::npos);
  EXPECT_EQ(log.Count(2, L"No write access to the launcher's folder"), 1u);
}

}  // namespace
