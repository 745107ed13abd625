// The command-line options the application reads and the loading of the preferences file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "App/Launcher.h"
#include "Base/qxSplitText.h"
#include "Config/PreferencesTestSupport.h"
#include "Config/qxValueBounds.h"
#include "Support/OwnStatistics.h"

namespace {

using qx::String;
using qx::test::LogEntry;

// The levels as numbers, to be compared with the level of each recorded log line.
constexpr std::int32_t kInfo = 0;
constexpr std::int32_t kWarning = 1;
constexpr std::int32_t kError = 2;

// Tests load a whole configuration through Load and then look at three things: the preferences,
// the log and what the application answers. The preferences outlive an application object, so a
// test that loads several times calls ResetPreferences between cases where one case's options must
// not reach the next.
class LauncherConfigurationTest : public qx::test::PreferencesTest {
 protected:
  // What the application loading the configuration reports to: its session id among them.
  qx::test::CaseStatistics statistics;

  // Loads the configuration with the options after the program's path, written as the
  // blank-separated words that a shell would pass.
  bool Load(QXLauncherApp& app, const std::wstring& options) {
    std::vector<String> arguments{L"/opt/game/altv_launcher"};
    // The text is cut at blanks, so a word that holds a blank or is empty cannot be passed this
    // way; the tests that need one call SetArguments themselves.
    for (String& word : qx::utils::SplitText<std::vector<String>>(options, L" ")) arguments.push_back(std::move(word));
    app.SetArguments(std::move(arguments));
    return app.LoadConfiguration();
  }

  // The lines that the option handling logged, without the fixed ones of every load.
  std::vector<LogEntry> OptionLines() const {
    std::vector<LogEntry> lines;
    for (const LogEntry& entry : log.Entries()) {
      // Lines that end in a path or a name are matched by their beginning, the others whole. A new
      // line logged by every load has to be added here, or it turns up as an option's line in each
      // case of the tables below.
      const bool fixed = entry.text == L"Loading configuration..." ||
                         entry.text.rfind(L"Process configuration file:", 0) == 0 ||
                         entry.text == L"Missing file. Using configuration defaults" ||
                         entry.text.rfind(L"Restored selected chain:", 0) == 0 ||
                         entry.text.rfind(L"Error during reading of", 0) == 0;
      if (!fixed) lines.push_back(entry);
    }
    return lines;
  }
};

// One command line and all it may cause. The defaults are the usual result, so a row names the
// last two fields only where it differs from them.
struct OptionCase {
  const wchar_t* options;
  std::vector<LogEntry> lines;  // what the options log, in order
  bool protocolAccepted = true;
  // True for options that set a preferred chain. It is so even for -switch_to hdcontent, where the
  // chain hd1 is then not found and ignored: the flag tells that the option was applied, not that
  // the chain exists.
  bool configurationChanged = false;
};

// The lines are compared as a whole list, so a missing line, an extra one, a repeated one or a
// changed order each fails the case.
TEST_F(LauncherConfigurationTest, EachOptionIsCheckedAndReportedOnce) {
  // Surplus words are reported first and the words before them still count: "-protocol 5 7" warns
  // about the 7 and then refuses the 5, while "-protocol 1 7" only warns. A protocol is compared
  // as a whole number, so 01 passes and 1.0 does not, and a missing value leaves the protocol
  // accepted. A dash before a digit does not start an option: -1 is read as the value of
  // -select_auto_update. Unknown options share one line in sorted order, -bar before -foo, without
  // their values.
  const std::vector<OptionCase> cases = {
      {L"", {}},
      {L"-protocol 1", {}},
      {L"-protocol 01", {}},
      {L"-protocol 1.0", {{kError, L"Received invalid -protocol option (1.0) "}}, false},
      {L"-protocol abc", {{kError, L"Received invalid -protocol option (abc) "}}, false},
      {L"-protocol 2", {{kError, L"Received invalid -protocol option (2) "}}, false},
      {L"-protocol", {{kWarning, L"Received empty -protocol option"}}},
      {L"-protocol 1 7",
       {{kWarning, L"Received excessive -protocol option parameters, only 1 is used"}}},
      {L"-protocol 5 7",
       {{kWarning, L"Received excessive -protocol option parameters, only 1 is used"},
        {kError, L"Received invalid -protocol option (5) "}},
       false},
      {L"-session_id", {{kWarning, L"Received empty -session_id option"}}},
      {L"-session_id 0123456789abcdef0123456789ABCDE",
       {{kError, L"Received invalid -session_id option (0123456789ABCDEF0123456789ABCDE) "}}},
      {L"-chains", {{kWarning, L"Received empty -chains option"}}},
      {L"-resources", {{kWarning, L"Received empty -resources option"}}},
      {L"-resources slides/index.htm de x",
       {{kWarning, L"Received excessive -resources option parameters, only 2 is used"}}},
      {L"-switch_to", {{kWarning, L"Received empty -switch_to option"}}},
      {L"-switch_to hdcontent",
       {{kInfo, L"Applying -switch_to hdcontent option"},
        {kInfo, L"Setting preferred chain: hd1..."},
        {kWarning, L"Input preferred chain name hd1 was not found in available chains - ignoring"}},
       true,
       true},
      {L"-select_target", {{kWarning, L"Received empty -select_target option"}}},
      {L"-select_target zz y",
       {{kInfo, L"Applying -select_target zz option"},
        {kWarning, L"Received excessive -select_target option parameters, only 1 is used"},
        {kWarning, L"Target value 'zz' does not suit any supported chain"}}},
      {L"-select_target sd", {{kInfo, L"Applying -select_target sd option"}, {kInfo, L"Setting preferred chain: sd1..."}},
       true,
       true},
      {L"-select_auto_update", {{kWarning, L"Received empty -select_auto_update option"}}},
      {L"-select_auto_update 4", {{kWarning, L"Received invalid -select_auto_update option (4)"}}},
      {L"-select_auto_update -1", {{kWarning, L"Received invalid -select_auto_update option (-1)"}}},
      {L"-select_auto_update two", {{kWarning, L"Received invalid -select_auto_update option (two)"}}},
      {L"-select_auto_update 2 3",
       {{kWarning, L"Received excessive -select_auto_update option parameters, only 1 is used"},
        {kInfo, L"Applying -select_auto_update install(2) option"}}},
      {L"-commit", {{kWarning, L"Received empty -commit option"}}},
      {L"-commit 1.2 1.3", {{kWarning, L"Received excessive -commit option parameters, only 1 is used"}}},
      {L"-restart -postinstall -background -check_updates -openports", {}},
      {L"-foo -bar 1", {{kWarning, L"Unknown command line options: -bar; -foo; "}}},
      {L"-integrity_client", {}},
      {L"-integrity_client now",
       {{kWarning, L"Received excessive -integrity_client option parameters, none used"}}},
      {L"-protocol 9 -foo", {{kError, L"Received invalid -protocol option (9) "}, {kWarning, L"Unknown command line options: -foo; "}},
       false},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "options: " << String(c.options).ToUtf8());
    // Preferences, collector and log all start afresh, since a chain or an update mode applied by
    // one row would otherwise still be there for the next.
    ResetPreferences();
    statistics.Renew();
    log.Clear();
    QXLauncherApp app{statistics.Collector()};
    // A refused option does not make the load fail; the load succeeds in each row, and a bad
    // protocol is told only by IsProtocolAccepted.
    EXPECT_TRUE(Load(app, c.options));
    EXPECT_EQ(OptionLines(), c.lines);
    EXPECT_EQ(app.IsProtocolAccepted(), c.protocolAccepted);
    EXPECT_EQ(app.IsConfigurationChanged(), c.configurationChanged);
  }
}

// A shell passes -commit '' as an empty word: no version either, and said so.
TEST_F(LauncherConfigurationTest, AnEmptyCommitVersionIsReported) {
  // The empty word is set as an argument of its own, because Load makes its words out of one
  // blank-separated text.
  QXLauncherApp app{statistics.Collector()};
  app.SetArguments({L"/opt/game/altv_launcher", L"-commit", L""});
  EXPECT_TRUE(app.LoadConfiguration());
  EXPECT_EQ(OptionLines(), (std::vector<LogEntry>{{kWarning, L"Received empty -commit option"}}));
}

// A value taken as it stands (a path, a name) that is longer than any real one is
// refused whole, with a word in the log, and changes nothing; up to that length it is
// taken. Values that are checked against a form are refused by it, and quoted only in
// part.
TEST_F(LauncherConfigurationTest, ValuesLongerThanAnyRealOneAreRefused) {
  // The two lengths on either side of the limit: 4096 characters are still taken, 4097 are not.
  const std::wstring longest(qx::utils::kLongestValue, L'e');
  const std::wstring tooLong(qx::utils::kLongestValue + 1, L'e');
  // A refused value is quoted by its first 64 characters and its full length, which keeps the log
  // line short. The numbers here and in the message below are written out, so a change of
  // kLongestValue has to be made in them too.
  const std::wstring quoted = std::wstring(64, L'e') + L"... (4097 characters)";
  const auto TooLong = [&](const wchar_t* option) {
    return LogEntry{kWarning, String::Format(L"Received too long %s option: its value is 4097 characters long, at "
                                             L"most 4096 are taken; the option is ignored",
                                             option)};
  };
  // The check looks at the preferences after the load, for options whose refusal or acceptance
  // shows there; an empty one leaves the case to the log lines.
  struct Case {
    std::wstring options;
    std::vector<LogEntry> lines;
    std::function<void()> check;
    bool protocolAccepted = true;
  };
  // Only values taken as they stand get the "too long" line. The protocol, the session id and the
  // update mode fail their own form check and keep its message and level, and an overlong protocol
  // is still a protocol not accepted. The session id is quoted in capitals, as it is put into
  // upper case before it is checked.
  const std::vector<Case> cases = {
      {L"-resources slides/index.htm " + longest, {}, [&] { EXPECT_EQ(Prefs()->GetLang(), longest); }},
      {L"-resources slides/index.htm " + tooLong, {TooLong(L"-resources")},
       [] {
         // The first word, slides/index.htm, is a good value by itself, yet it is not applied
         // either: one overlong word refuses the whole option, so both preferences keep what they
         // had.
         EXPECT_EQ(Prefs()->GetLang(), L"unknown");
         EXPECT_EQ(Prefs()->GetInstallMode(), L"unknown");
       }},
      {L"-resources " + tooLong + L" de", {TooLong(L"-resources")},
       [] { EXPECT_EQ(Prefs()->GetLang(), L"unknown"); }},
      {L"-switch_to " + tooLong, {TooLong(L"-switch_to")}, [] {}},
      {L"-select_target " + tooLong, {TooLong(L"-select_target")}, [] {}},
      {L"-chains " + tooLong, {TooLong(L"-chains")}, [] {}},
      {L"-protocol " + tooLong, {{kError, L"Received invalid -protocol option (" + quoted + L") "}}, [] {}, false},
      {L"-session_id " + tooLong, {{kError, L"Received invalid -session_id option (" + std::wstring(64, L'E') + L"... (4097 characters)) "}},
       [] {}},
      {L"-select_auto_update " + tooLong, {{kWarning, L"Received invalid -select_auto_update option (" + quoted + L")"}},
       [] {}},
  };
  for (const Case& c : cases) {
    // The trace shows the first 40 characters, enough to name the option without printing
    // thousands of letters.
    SCOPED_TRACE(String(c.options.substr(0, 40)).ToUtf8());
    ResetPreferences();
    log.Clear();
    QXLauncherApp app{statistics.Collector()};
    EXPECT_TRUE(Load(app, c.options));
    c.check();
    EXPECT_EQ(OptionLines(), c.lines);
    EXPECT_EQ(app.IsProtocolAccepted(), c.protocolAccepted);
    // This holds for the accepted value in the first case as well: setting the language through
    // -resources does not mark the configuration as changed.
    EXPECT_FALSE(app.IsConfigurationChanged());
  }
}

// A given id is used only if it is exactly 32 hexadecimal digits, and is then reported in upper
// case. With any other value, or with none, the load makes a new id, so a run always has one to
// report.
TEST_F(LauncherConfigurationTest, SessionIdFromTheCommandLineOrNew) {
  struct Case {
    const wchar_t* value;
    const char* expected;  // null: a new GUID
  };
  // The refused values each break the form in one way: 31 digits, 33 digits, 32 characters with a
  // g at the end, and 32 characters of which two are braces.
  const std::vector<Case> cases = {
      {L"0123456789abcdef0123456789abcdef", "0123456789ABCDEF0123456789ABCDEF"},
      {L"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
      {L"0123456789abcdef0123456789abcde", nullptr},
      {L"0123456789abcdef0123456789abcdef0", nullptr},
      {L"0123456789abcdef0123456789abcdeg", nullptr},
      {L"{0123456789abcdef0123456789abcd}", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.value).ToUtf8());
    // A new collector for each case, so that the id read below comes from this load and not from
    // an earlier one.
    statistics.Renew();
    QXLauncherApp app{statistics.Collector()};
    Load(app, std::wstring(L"-session_id ") + c.value);
    const std::string id = statistics.Records().SessionId();
    if (c.expected) {
      EXPECT_EQ(id, c.expected);
    } else {
      // A new id cannot be foretold, so its form is checked instead: 32 digits, with letters in
      // upper case.
      EXPECT_EQ(id.size(), 32u);
      EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos);
      // The refused value is compared in upper case, since an id taken over from it would have
      // been stored that way.
      EXPECT_NE(String(id.c_str()), String(c.value).MakeUpper());
    }
  }
  statistics.Renew();
  QXLauncherApp app{statistics.Collector()};
  Load(app, L"");
  EXPECT_EQ(statistics.Records().SessionId().size(), 32u);
}

TEST_F(LauncherConfigurationTest, OptionsChangeThePreferences) {
  {
    QXLauncherApp app{statistics.Collector()};
    Load(app, L"-resources slides/index.htm");
    EXPECT_EQ(Prefs()->GetInstallMode(), L"slides/index.htm");
    EXPECT_TRUE(Prefs()->GetInstallModeEnabled());
    // Without a second word the language is set to an empty text. That differs from a refused
    // -resources, which leaves it at "unknown".
    EXPECT_EQ(Prefs()->GetLang(), L"");
  }
  {
    QXLauncherApp app{statistics.Collector()};
    Load(app, L"-resources slides/index.htm de");
    EXPECT_EQ(Prefs()->GetLang(), L"de");
  }
  {
    QXLauncherApp app{statistics.Collector()};
    Load(app, L"-select_auto_update 3");
    EXPECT_EQ(Prefs()->GetAutoUpdate(), qx::utils::AUTO_UPDATE_CHECK);
    // The same application loads a second time with new arguments. Loading starts again from the
    // defaults, so the 3 of the load before is gone although the 4 itself is refused.
    Load(app, L"-select_auto_update 4");
    EXPECT_EQ(Prefs()->GetAutoUpdate(), qx::utils::AUTO_UPDATE_DEFAULT_DISABLED);  // the defaults, untouched
  }
  {
    QXLauncherApp app{statistics.Collector()};
    // The default_ form is stored under the plain name, integrity_client. A name that begins with
    // integrity_ but fits nothing gets the integrity warning alone and is not listed among the
    // unknown options as well.
    Load(app, L"-integrity_default_client -integrity_nothing");
    EXPECT_TRUE(Prefs()->GetOptions().HasTarget(L"integrity_client"));
    EXPECT_FALSE(Prefs()->GetOptions().HasTarget(L"integrity_default_client"));
    EXPECT_FALSE(Prefs()->GetOptions().HasTarget(L"integrity_nothing"));
    EXPECT_EQ(log.Count(kWarning, L"Received invalid integrity option: "), 1u);
    EXPECT_EQ(log.Count(kWarning, L"Unknown command line options"), 0u);
  }
}

TEST_F(LauncherConfigurationTest, ThePreferencesFileIsReadOverTheDefaults) {
  // The port in the file, 7000, differs from the 6881 that a load without a file gives, so it can
  // only have come from the file.
  dir.WriteFile("altv_launcher.cfg",
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<info version=\"3.1\">\r\n\t<lang>de</lang>\r\n"
                "\t<torrent_ports_begin>7000</torrent_ports_begin>\r\n</info>\r\n");
  QXLauncherApp app{statistics.Collector()};
  EXPECT_TRUE(Load(app, L""));
  EXPECT_EQ(Prefs()->GetLang(), L"de");
  EXPECT_EQ(Prefs()->GetTorrentPort(), 7000);
  EXPECT_EQ(log.Count(kWarning, L"Using configuration defaults"), 0u);
  // The file's tree is kept as written: saving unchanged preferences writes nothing.
  EXPECT_FALSE(Prefs()->GetWrittenTree().empty());
}

// The load fails only when something is there that cannot be read at all. A missing file and one
// whose content is no document both count as loaded, with a warning and the defaults.
TEST_F(LauncherConfigurationTest, AMissingOrBrokenFileGivesTheDefaultsAndAnUnreadableOneFails) {
  {
    QXLauncherApp app{statistics.Collector()};
    EXPECT_TRUE(Load(app, L""));
    EXPECT_EQ(log.Count(kWarning, L"Missing file. Using configuration defaults"), 1u);
    EXPECT_EQ(Prefs()->GetTorrentPort(), 6881);
  }
  log.Clear();
  dir.WriteFile("altv_launcher.cfg", "not a document <");
  {
    QXLauncherApp app{statistics.Collector()};
    EXPECT_TRUE(Load(app, L""));
    EXPECT_EQ(log.Count(kWarning, L"Using configuration defaults"), 1u);
  }
  log.Clear();
  std::filesystem::remove(dir.Path() / "altv_launcher.cfg");
  // A folder under the file's name exists but cannot be read as a file, whatever rights the user
  // running the test has.
  std::filesystem::create_directory(dir.Path() / "altv_launcher.cfg");
  {
    QXLauncherApp app{statistics.Collector()};
    EXPECT_FALSE(Load(app, L""));
    EXPECT_EQ(log.Count(kError, L"Configuration file loading failed. '"), 1u);
  }
}

TEST_F(LauncherConfigurationTest, AnUnreadableFileIsKeptBesideBeforeTheDefaultsReplaceIt) {
  std::string deep;
  // 300 elements, one inside the other. The text is well formed, so it is refused for its depth
  // alone, and the good lang element before it is not used either.
  for (int i = 0; i < 300; ++i) deep = "<d>" + deep + "</d>";
  const struct {
    const char* name;
    std::string bytes;
    bool kept;
  } cases[] = {
      {"not a document", "not a document <", true},
      {"nested too deeply", "<info><lang>de</lang>" + deep + "</info>", true},
      {"readable", "<info><lang>de</lang></info>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetPreferences();
    log.Clear();
    // An older copy lies there from the start, which makes both results visible: it is replaced
    // when the new file is unreadable and left alone when the file is readable.
    dir.WriteFile("altv_launcher.cfg.bad", "an older copy");
    dir.WriteFile("altv_launcher.cfg", c.bytes);
    QXLauncherApp app{statistics.Collector()};
    EXPECT_TRUE(Load(app, L""));
    // The file and why nothing of it is used (no update service address, later on).
    EXPECT_EQ(log.Count(kWarning, String::Format(L"The preferences file %s cannot be read (it is no valid preferences "
                                                 L"document): the defaults are used",
                                                 InfoPath())),
              c.kept ? 1u : 0u);
    // Loading only reads: the copy is made once the run holds the folder.
    EXPECT_EQ(dir.ReadFile("altv_launcher.cfg.bad"), "an older copy");
    // This has to come before the first Save, which writes the preferences over the unreadable
    // file; after that its bytes would exist nowhere else.
    app.TidyOwnFiles();
    EXPECT_EQ(dir.ReadFile("altv_launcher.cfg.bad"), c.kept ? c.bytes : "an older copy");
    const String bad = InfoPath() + L".bad";
    EXPECT_EQ(log.Count(kWarning, String::Format(L"Unreadable configuration file '%s' kept as '%s'", InfoPath(), bad)),
              c.kept ? 1u : 0u);
    // Saving must not touch the copy, neither the new one nor the older one.
    Prefs()->Save(InfoPath());
    EXPECT_EQ(dir.ReadFile("altv_launcher.cfg.bad"), c.kept ? c.bytes : "an older copy");
  }
}

// What killed saves left: loading leaves it (another launcher may be saving it right
// now), the run that holds the folder removes its own temporaries and nothing else.
TEST_F(LauncherConfigurationTest, TemporariesOfKilledSavesGoOnceTheFolderIsTheRunsOwn) {
  namespace fs = std::filesystem;
  dir.WriteFile("altv_launcher.cfg", "<info><lang>de</lang></info>");
  fs::create_directories(dir.Path() / "UpdatesData" / "client");
  fs::create_directories(dir.Path() / "UpdatesData" / "content_en");
  fs::create_directories(dir.Path() / "elsewhere");
  // The link sits where a part's folder would, but leads out of UpdatesData. Tidying must not
  // follow it, or it would delete files in a folder that is not the launcher's.
  fs::create_directory_symlink(dir.Path() / "elsewhere", dir.Path() / "UpdatesData" / "linked");
  // A name goes only if it is one of the launcher's own files followed by eight hexadecimal digits
  // and .temp, in the place where that file is saved. So update.xml.temp stays for want of the
  // digits, the same temporary stays when it lies directly in UpdatesData instead of a part's
  // folder, and those of a package or of game.dat stay because their files are not among these.
  const struct {
    const char* name;
    bool removed;
  } cases[] = {
      {"altv_launcher.cfg.0badf00d.temp", true},
      {"altv_launcher.cfg.update.0000abcd.temp", true},
      {"app_type.xml.12345678.temp", true},
      {"UpdatesData/client/update.xml.0a1b2c3d.temp", true},
      {"UpdatesData/content_en/update.xml.ffffffff.temp", true},
      {"UpdatesData/client/update.xml", false},
      {"UpdatesData/client/update.xml.temp", false},
      {"UpdatesData/client/client_1_2.qxpkg.001.0a1b2c3d.temp", false},
      {"UpdatesData/update.xml.0a1b2c3d.temp", false},
      {"elsewhere/update.xml.0a1b2c3d.temp", false},  // reached only through the link
      {"game.dat.0a1b2c3d.temp", false},
  };
  for (const auto& c : cases) dir.WriteFile(c.name, "x");
  QXLauncherApp app{statistics.Collector()};
  EXPECT_TRUE(Load(app, L""));
  // After the load every file is still there, the stale ones included.
  for (const auto& c : cases) EXPECT_TRUE(fs::exists(dir.Path() / c.name)) << c.name;
  // From here on the log holds only what the tidying writes, which lets the comparison below take
  // in the whole log.
  log.Clear();
  app.TidyOwnFiles();
  std::vector<std::wstring> removed;
  for (const auto& c : cases) {
    EXPECT_EQ(fs::exists(dir.Path() / c.name), !c.removed) << c.name;
    if (c.removed) removed.push_back(L"Removed stale temporary file: '" + (dir.Path() / c.name).wstring() + L"'");
  }
  std::vector<std::wstring> texts = log.Texts();
  // The order in which a folder's entries are listed is not fixed, so both lists are sorted before
  // they are compared.
  std::sort(texts.begin(), texts.end());
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(texts, removed);
  EXPECT_EQ(Prefs()->GetLang(), L"de");
}

TEST_F(LauncherConfigurationTest, StoredIntegrityOptionsThatNoLongerValidateArePruned) {
  {
    // The block ends the life of this handle before the application works on the preferences.
    auto prefs = Prefs();
    prefs->GetOptions().AddTarget(L"integrity_client");
    prefs->GetOptions().AddTarget(L"integrity_nothing");
    prefs->GetOptions().AddTarget(L"integrity_hdcontent");  // not in the supported chain sd1
    prefs->GetOptions().AddTarget(L"something_else");
  }
  QXLauncherApp app{statistics.Collector()};
  app.PruneIntegrityOptions();
  const auto targets = Prefs()->GetOptions().GetTargets();
  // Pruning judges only names that begin with integrity_. Of those, one that is unknown and one
  // for content outside the supported chain are dropped, while something_else stays though nothing
  // here knows it.
  EXPECT_EQ(targets, (std::set<String>{L"integrity_client", L"something_else"}));
}

TEST_F(LauncherConfigurationTest, EachArgumentStaysOneWordAndIsJoinedOnlyForDisplay) {
  QXLauncherApp app{statistics.Collector()};
  // The third word holds quotes and the text of another option. As it arrives as one argument it
  // must stay one value, so -select_target does not appear among the option names below.
  app.SetArguments({L"/opt/my game/altv_launcher", L"-switch_to", L"x\" -select_target \"hd", L"-chains", L"/tmp/a b.xml"});
  EXPECT_EQ(String(app.GetCommandLine().GetValue(L"-switch_to", 0)), L"x\" -select_target \"hd");
  EXPECT_EQ(String(app.GetCommandLine().GetValue(L"-chains", 0)), L"/tmp/a b.xml");
  EXPECT_EQ(app.GetCommandLine().GetOptionNames(), (std::set<String>{L"-chains", L"-switch_to"}));
  // Words with blanks are put in quotes, but quotes inside a word are shown as they are. The text
  // therefore cannot be split back into the same words, and the options are to be read from the
  // arguments instead.
  EXPECT_EQ(app.GetCommandLineText(),
            L"\"/opt/my game/altv_launcher\" -switch_to \"x\" -select_target \"hd\" -chains \"/tmp/a b.xml\"");
  // An empty word is shown as a pair of quotes, or it would vanish from the text.
  EXPECT_EQ(JoinCommandLine({L"p", L"-x", L""}), L"p -x \"\"");
}

}  // namespace
