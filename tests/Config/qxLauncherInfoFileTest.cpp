// The preferences file: as written, as read, and the loading around both.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "Base/qxAlert.h"
#include "Base/qxFileOps.h"
#include "Config/qxLauncherInfo.h"
#include "Config/qxValueBounds.h"
#include "Platform/FileSystem.h"
#include "PreferencesTestSupport.h"

namespace {

using qx::String;
using qx::test::LogEntry;
using qx::utils::LauncherInfo;
using LogEntries = std::vector<LogEntry>;
using NameList = LauncherInfo::StringList;

// Name inside the test's own folder, used for reading, planting and deleting the file with the dir
// helper and std::filesystem. The product code under test gets the same file through InfoPath(),
// so both must lead to one place or Saved() would read a file that Save never touched.
constexpr const char* kPrefsFile = "altv_launcher.cfg";

// What a fresh installation writes: the defaults with the built-in description.
const std::string kDefaultsFile =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<!--!!!DON'T EDIT, MOVE OR DELETE THIS FILE!!!-->\r\n"
    "<info version=\"3.1\">\r\n"
    "\t<options>default</options>\r\n"
    "\t<launcher_transport>3</launcher_transport>\r\n"
    "\t<max_concurrency>8</max_concurrency>\r\n"
    "\t<display_seeding_mode>1</display_seeding_mode>\r\n"
    "\t<seeding_mode>1</seeding_mode>\r\n"
    "\t<torrent_ports_begin>6881</torrent_ports_begin>\r\n"
    "\t<downloading_speed_limit>0</downloading_speed_limit>\r\n"
    "\t<connections_limit>200</connections_limit>\r\n"
    "\t<display_recovery>0</display_recovery>\r\n"
    "\t<display_scaling>0</display_scaling>\r\n"
    "\t<window_scaling>0</window_scaling>\r\n"
    "\t<display_auto_update>1</display_auto_update>\r\n"
    "\t<auto_update>0</auto_update>\r\n"
    "\t<launcher_ver>unknown</launcher_ver>\r\n"
    "\t<content_ver>unknown</content_ver>\r\n"
    "\t<client_ver>unknown</client_ver>\r\n"
    "\t<supported_chains>sd1</supported_chains>\r\n"
    "\t<selected_target>sd</selected_target>\r\n"
    "\t<supported_launch_types>default</supported_launch_types>\r\n"
    "\t<lang>unknown</lang>\r\n"
    "\t<supported_langs/>\r\n"
    "\t<stats_service_url/>\r\n"
    "\t<customer_support_service_url/>\r\n"
    "\t<patch_info_urls/>\r\n"
    "</info>\r\n";

// A file as an older launcher left it: older keys, alias words, odd separators.
const std::string kLegacyFile =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<info version=\"2.0\">\r\n"
    "  <supported_clients>client;hdcontent</supported_clients>\r\n"
    "  <content_lang>ru</content_lang>\r\n"
    "  <supported_content_langs>ru|en</supported_content_langs>\r\n"
    "  <options>force_bindiffs integrity_default_client</options>\r\n"
    "  <install_mode>starter</install_mode>\r\n"
    "  <client_ver>1.2.3</client_ver>\r\n"
    "  <auto_update_install_period>3600</auto_update_install_period>\r\n"
    "</info>\r\n";

// Fixture with the two ways in and one way out that the tests combine. StartUpLoad goes through
// the file on disk and remembers it as written, while LoadText hands text straight to the parser
// and leaves the disk alone. Saved, SavedElements and HasElement build on each other, so each
// check made through them first runs a real Save.
class PreferencesFileTest : public qx::test::PreferencesTest {
 protected:
  // Start-up's reading of the main file: read, load, remember what was read.
  std::int32_t StartUpLoad() {
    auto prefs = Prefs();
    String text;
    std::int32_t found = 0;
    String error;
    // A file that cannot be read gives 0, just as a text that does not parse does. Tests that
    // expect 0 have to look at the log or at the disk to tell the two apart.
    if (!LauncherInfo::ReadFile(InfoPath(), text, &found, &error)) return 0;
    const std::int32_t result = prefs->LoadFromData(InfoPath(), text);
    // Remembering the text as already written lets a later Save with unchanged values leave the
    // disk alone. It happens after a successful load alone: after a rejected file nothing is
    // remembered, so the next Save puts a proper file in its place, which
    // EmptyFileKeepsTheDefaults relies on.
    if (result) prefs->LoadWrittenTree(text);
    return result;
  }
  std::int32_t LoadText(const std::string& body) {
    // Wraps the fragment in the root element and skips the disk, so the path serves here as the
    // name that appears in log messages. The text is not remembered as written, unlike in
    // StartUpLoad. The result speaks for the document as a whole: it is 1 even when single values
    // inside are dropped.
    return Prefs()->LoadFromData(InfoPath(), String(("<info>" + body + "</info>").c_str()));
  }
  std::string Saved() {
    // Save writes nothing when the values match what was last written, and then the read returns
    // the bytes already on disk. Repeated calls are therefore fine, but a test that deletes the
    // file without changing a value must call ForgetWrittenTree first, or there is no file to
    // read.
    Prefs()->Save(InfoPath());
    return dir.ReadFile(kPrefsFile);
  }
  // The lines of the saved file without the three fixed ones at the top and the last.
  std::vector<std::string> SavedElements() {
    const std::string text = Saved();
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Cuts at each CRLF and goes on two characters later, so "a\r\nb\r\n" gives "a" and "b". Text
    // after the last CRLF would be left out, which suits a file whose closing tag also ends in
    // one.
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
      lines.push_back(text.substr(start, end - start));
    }
    // Needs at least four lines: the declaration, the warning comment and the opening root tag go
    // from the front, the closing root tag from the back. What remains keeps its leading tabs, so
    // expected lines must carry them too.
    return std::vector<std::string>(lines.begin() + 3, lines.end() - 1);
  }
  bool HasElement(const std::string& line) {
    // The list is kept in a local because both iterators must come from the same vector, and each
    // call to SavedElements builds a new one. The comparison is of whole lines, so a value with
    // anything extra around it does not match.
    const std::vector<std::string> lines = SavedElements();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
};

TEST_F(PreferencesFileTest, DefaultsAreWrittenByteForByte) {
  // Nothing was loaded before this save, so the values are the built-in ones. The empty log shows
  // that writing them gives no message either.
  EXPECT_EQ(Saved(), kDefaultsFile);
  EXPECT_TRUE(log.Empty());
}

TEST_F(PreferencesFileTest, ElementsWrittenOnCondition) {
  // A fresh installation writes no timing setting; a file that carried one gets it back.
  for (const char* timing : {"auto_update_install_period", "auto_update_check_period", "auto_update_first_check_period",
                             "auto_update_delays", "auto_close_period", "auto_close_period_bg"}) {
    // Looks for the name anywhere in the line. The plain auto_update and display_auto_update
    // elements, which are in the defaults, do not trip it, because each name searched for is
    // longer than they are.
    for (const std::string& line : SavedElements()) EXPECT_EQ(line.find(timing), std::string::npos) << timing;
  }
  // Two timing keys now count as read from a file. That, and not the value, decides whether they
  // are written: the close period changes from 60 to 90 below and still comes out, while
  // auto_close_period_bg was not in the text and stays out.
  ASSERT_EQ(LoadText("<auto_close_period>60</auto_close_period><auto_update_delays>5;6</auto_update_delays>"), 1);
  Prefs()->SetAutoClosePeriod(90);
  EXPECT_TRUE(HasElement("\t<auto_close_period>90</auto_close_period>"));
  EXPECT_TRUE(HasElement("\t<auto_update_delays>5;6</auto_update_delays>"));
  EXPECT_FALSE(HasElement("\t<auto_close_period_bg>1800</auto_close_period_bg>"));

  // Install mode: nothing while disabled; the known name only beside the flag.
  Prefs()->SetInstallMode(L"starter");
  // A mode set by hand does not switch the flag on by itself; that conclusion is drawn during a
  // load, as LegacyFileIsUnderstood shows. With the flag off, neither of the two elements is
  // written.
  EXPECT_FALSE(HasElement("\t<install_mode>starter</install_mode>"));
  EXPECT_FALSE(HasElement("\t<install_mode_enabled>1</install_mode_enabled>"));
  Prefs()->SetInstallModeEnabled(true);
  EXPECT_TRUE(HasElement("\t<install_mode>starter</install_mode>"));
  EXPECT_TRUE(HasElement("\t<install_mode_enabled>1</install_mode_enabled>"));
  Prefs()->SetInstallMode(L"unknown");
  // The mode "unknown" loses its own element, but the flag is independent of it and is still
  // written.
  EXPECT_FALSE(HasElement("\t<install_mode>unknown</install_mode>"));
  EXPECT_TRUE(HasElement("\t<install_mode_enabled>1</install_mode_enabled>"));

  // Stored automatic-update type, options text, addresses, title.
  {
    auto prefs = Prefs();
    prefs->GetOptions().SetFlags(OPTION_FORCE_BINDIFFS | OPTION_APPLY_UPDATES);
    // The middle address holds an ampersand on purpose: it must come out as &amp; in the text
    // checked below, or the saved file would not parse when read back.
    prefs->GetPatchInfoUrls() = {L"http://a/", L"http://b/?x=1&y=2", L"http://c/"};
    prefs->GetSupportedLangs() = {L"en", L"ru"};
  }
  EXPECT_EQ(Prefs()->GetAutoUpdateType(), qx::utils::AUTO_UPDATE_DISABLED);
  EXPECT_TRUE(HasElement("\t<auto_update>0</auto_update>"));
  EXPECT_TRUE(HasElement("\t<options>default;force_bindiffs;apply_updates</options>"));
  EXPECT_TRUE(HasElement("\t<supported_langs>en,ru</supported_langs>"));
  // An empty title and an empty key are left out altogether. Other empty settings, such as
  // supported_langs or stats_service_url, are written as empty elements, as the defaults text at
  // the top shows.
  EXPECT_FALSE(HasElement("\t<game_title/>"));
  EXPECT_FALSE(HasElement("\t<updater_public_key/>"));
  const std::string text = Saved();
  // The address list spans several lines, so it is looked up in the whole text instead of through
  // HasElement. The search covers the order of the items, their deeper indentation and the CRLF
  // after each.
  EXPECT_NE(text.find("\t<patch_info_urls>\r\n"
                      "\t\t<item>http://a/</item>\r\n"
                      "\t\t<item>http://b/?x=1&amp;y=2</item>\r\n"
                      "\t\t<item>http://c/</item>\r\n"
                      "\t</patch_info_urls>\r\n"),
            std::string::npos);
}

TEST_F(PreferencesFileTest, OptionsText) {
  // The text starts with "default" in each case, followed by the flag words and then the integrity
  // words. The last case lists its two words in one order and expects the other, since a std::set
  // yields them sorted: "integrity_client_started" comes before "integrity_hdcontent".
  const struct {
    std::uint32_t flags;
    std::set<String> words;
    const char* text;
  } cases[] = {
      {0, {}, "default"},
      {OPTION_FORCE_UPDATERS, {}, "default;force_updaters"},
      {OPTION_APPLY_UPDATES, {L"integrity_client"}, "default;apply_updates;integrity_client"},
      {0, {L"integrity_hdcontent", L"integrity_client_started"}, "default;integrity_client_started;integrity_hdcontent"},
  };
  for (const auto& c : cases) {
    {
      auto prefs = Prefs();
      // Assign puts the given bits in place of the old ones. The preferences are not reset between
      // cases, so the last case, with flags 0, would otherwise still show apply_updates from the
      // case before it; SetTargets replaces the words in the same way.
      prefs->GetOptions().GetFlags().Assign(c.flags);
      prefs->GetOptions().SetTargets(c.words);
    }
    EXPECT_TRUE(HasElement(std::string("\t<options>") + c.text + "</options>")) << c.text;
  }
}

TEST_F(PreferencesFileTest, RoundTripReproducesTheFile) {
  {
    auto prefs = Prefs();
    // The values differ from the defaults and include what is easiest to lose on the way: escaped
    // angle brackets, a character outside ASCII, a timing key that is written only if it was read,
    // and a list with more than one item.
    ASSERT_EQ(prefs->LoadFromData(InfoPath(),
                                  L"<info><supported_chains>sd1,hd1</supported_chains><selected_target>hd</selected_target>"
                                  L"<game_title>Altivane &lt;Ω&gt;</game_title><lang>de</lang><hdcontent_ver>7</hdcontent_ver>"
                                  L"<auto_update_delays>1;2</auto_update_delays><auto_update>3</auto_update>"
                                  L"<options>force_updaters;integrity_client</options>"
                                  L"<supported_launch_types>safe</supported_launch_types>"
                                  L"<customer_support_service_url>https://help</customer_support_service_url>"
                                  L"<updater_public_key>MCowBQYDK2VwAyEAkey=</updater_public_key>"
                                  L"<patch_info_urls><item>http://u1</item><item>http://u2</item></patch_info_urls></info>"),
              1);
  }
  const std::string first = Saved();
  // Puts the preferences back to their starting state, so that what the second save writes can
  // come only from the file the first one left.
  ResetPreferences();
  ASSERT_EQ(StartUpLoad(), 1);
  // With the file gone, a write of any kind would bring it back. Its absence after the next Save
  // is the proof that the unchanged values were recognised.
  std::filesystem::remove(dir.Path() / kPrefsFile);
  // Unchanged values: nothing is written at all.
  Prefs()->Save(InfoPath());
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / kPrefsFile));
  // Dropping the remembered tree forces a full write from the values in memory, and that must give
  // the same bytes as the first save. Without this call Save would skip the write again and there
  // would be nothing to compare.
  Prefs()->ForgetWrittenTree();
  EXPECT_EQ(Saved(), first);
  EXPECT_NE(first.find("<game_title>Altivane &lt;\xCE\xA9&gt;</game_title>"), std::string::npos);
  EXPECT_NE(first.find("<updater_public_key>MCowBQYDK2VwAyEAkey=</updater_public_key>"), std::string::npos);
  EXPECT_EQ(Prefs()->GetUpdaterPublicKey(), String(L"MCowBQYDK2VwAyEAkey="));
}

TEST_F(PreferencesFileTest, UnchangedSavesWriteOnceAndTakeTheRegistryEachTime) {
  Prefs()->Save(InfoPath());
  std::filesystem::remove(dir.Path() / kPrefsFile);
  // The launch count is kept in the registry and has no element in the file. Changing it must
  // reach the registry through Save although the file, deleted just above, is not written again.
  Prefs()->SetLaunchCount(42);
  Prefs()->Save(InfoPath());
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / kPrefsFile));
  EXPECT_EQ(qx::utils::ReadLaunchCount(), 42);
  // This setting does have an element in the file, so the same Save now sees a difference and
  // writes.
  Prefs()->SetConnectionsLimit(3);
  EXPECT_TRUE(HasElement("\t<connections_limit>3</connections_limit>"));

  // A save that changes nothing does not touch the registry store either.
  std::filesystem::remove(dir.Path() / "registry.reg");
  std::filesystem::remove(dir.Path() / kPrefsFile);
  Prefs()->Save(InfoPath());
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "registry.reg"));
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / kPrefsFile));
  // A new counter value goes to the store again, which shows that the silence before came from the
  // unchanged value and not from a store that had stopped taking writes.
  Prefs()->SetLaunchCount(43);
  Prefs()->Save(InfoPath());
  EXPECT_EQ(qx::utils::ReadLaunchCount(), 43);
}

TEST_F(PreferencesFileTest, FailedSaveThrowsAndTriesAgainNextTime) {
  std::filesystem::create_directory(dir.Path() / kPrefsFile);  // a folder in the way
  Prefs()->SetLaunchCount(9);
  try {
    Prefs()->Save(InfoPath());
    // Reached only when Save returns normally. FAIL also leaves the test, so the checks after the
    // try block do not run on a save that wrongly succeeded.
    FAIL() << "no exception";
  } catch (const qx::UsrException& e) {
    // The exception carries the path of the preferences file where a source file might be
    // expected, and 0 as its line. Code that catches it can therefore name the file that could not
    // be saved.
    EXPECT_EQ(e.GetMessage(), L"Save config file");
    EXPECT_EQ(String(e.GetFile()), InfoPath());
    EXPECT_EQ(e.GetLine(), 0);
  }
  EXPECT_EQ(log.Entries(), (LogEntries{{2, String::Format(L"Save config file: path=\"%s\"", InfoPath())}}));
  EXPECT_EQ(qx::utils::ReadLaunchCount(), 9);  // the counter went to the registry before the file
  std::filesystem::remove(dir.Path() / kPrefsFile);
  // The failed attempt must not be remembered as written. If it were, this second save would find
  // nothing changed and skip the write, although no file exists. The launch count set above leaves
  // no trace in the text, so the bytes are exactly the defaults.
  EXPECT_EQ(Saved(), kDefaultsFile);
}

TEST_F(PreferencesFileTest, SavingNeverLeavesATornFile) {
  // Puts a complete file on disk first. It is the old content that has to survive the interrupted
  // save below.
  Prefs()->Save(InfoPath());
  // The write goes to a temporary sibling that replaces the file only when whole;
  // here the sibling vanishes before its rename, as on a crash.
  qx::platform::SetBeforeReplaceHookForTesting([this] {
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
      const std::string name = entry.path().filename().string();
      // The name with a dot after it matches the temporary sibling, whatever ending it has, but
      // not the preferences file itself, whose name stops before that dot.
      if (name.rfind(std::string(kPrefsFile) + ".", 0) == 0) std::filesystem::remove(entry.path());
    }
  });
  // A changed value is needed here: with the defaults just written, Save would find no difference,
  // write nothing and never come to the hook.
  Prefs()->SetConnectionsLimit(5);
  EXPECT_THROW(Prefs()->Save(InfoPath()), qx::UsrException);
  // The hook belongs to the platform layer and not to this fixture, and it captures this test
  // object. It has to go before the next save, which would otherwise lose its temporary file as
  // well, and before the object ends.
  qx::platform::SetBeforeReplaceHookForTesting(nullptr);
  EXPECT_EQ(dir.ReadFile(kPrefsFile), kDefaultsFile);
  // The next save tries again.
  EXPECT_TRUE(HasElement("\t<connections_limit>5</connections_limit>"));
}

TEST_F(PreferencesFileTest, ReadFileOutcomes) {
  const auto read = [](std::int32_t expected, std::int32_t expectedFound, const wchar_t* expectedError) {
    // The outputs start with leftovers, so the checks show that ReadFile sets each of them on
    // failure as well as on success. The text goes back to the caller, which expects it to be
    // empty after a failed read.
    String text = L"stale";
    std::int32_t found = 7;
    String error = L"stale";
    EXPECT_EQ(LauncherInfo::ReadFile(InfoPath(), text, &found, &error), expected);
    EXPECT_EQ(found, expectedFound);
    EXPECT_EQ(error, expectedError);
    return text;
  };
  EXPECT_EQ(read(0, 0, L"Path not found"), L"");

  std::filesystem::create_directory(dir.Path() / kPrefsFile);
  // The found flag tells the two failures apart: a missing path gives 0, while a folder of that
  // name gives 1 because something is there, though the read itself returns 0 in both.
  EXPECT_EQ(read(0, 1, L"Expected path exists but not a file"), L"");
  std::filesystem::remove(dir.Path() / kPrefsFile);

  dir.WriteFile(kPrefsFile, "");
  // An empty file is a successful read with empty text. Turning it down is left to the parser, as
  // EmptyFileKeepsTheDefaults shows.
  EXPECT_EQ(read(1, 1, L""), L"");

  dir.WriteFile(kPrefsFile, "\xEF\xBB\xBF<info><game_title>\xD0\x98\xD0\xB3\xD1\x80\xD0\xB0</game_title></info>");
  // The three bytes of the byte order mark are gone from the text, and the UTF-8 bytes of the
  // title have become characters.
  EXPECT_EQ(read(1, 1, L""), L"<info><game_title>Игра</game_title></info>");

  // Null outputs are allowed.
  String text;
  EXPECT_EQ(LauncherInfo::ReadFile(InfoPath(), text, nullptr, nullptr), 1);

  // Larger than any real file: not read at all.
  const std::string padding = "<info><lang>en</lang>";
  // The filler brings the file to exactly the limit: 21 characters of opening text, 1048548 spaces
  // and 7 for the closing tag make 1048576 bytes. The text is plain ASCII, so its length after
  // reading equals the byte count. The next write has one space more, 1048577 bytes, and is
  // refused with found still 1.
  dir.WriteFile(kPrefsFile, padding + std::string(qx::utils::kLargestPreferencesFile - padding.size() - 7, ' ') + "</info>");
  EXPECT_EQ(read(1, 1, L"").size(), qx::utils::kLargestPreferencesFile);
  dir.WriteFile(kPrefsFile, padding + std::string(qx::utils::kLargestPreferencesFile - padding.size() - 6, ' ') + "</info>");
  EXPECT_EQ(read(0, 1, L"File too large: 1048577 bytes, at most 1048576 are read"), L"");
}

TEST_F(PreferencesFileTest, EmptyFileKeepsTheDefaults) {
  dir.WriteFile(kPrefsFile, "");
  // Reading succeeds and parsing fails, so the start-up path gives 0 with a single warning.
  // Nothing was remembered as written, and the save below therefore replaces the empty file with
  // the defaults.
  EXPECT_EQ(StartUpLoad(), 0);
  EXPECT_EQ(log.Entries(), (LogEntries{{1, String::Format(L"Configuration file is not a valid xml document: %s", InfoPath())}}));
  Prefs()->Save(InfoPath());
  EXPECT_EQ(dir.ReadFile(kPrefsFile), kDefaultsFile);
}

TEST_F(PreferencesFileTest, ByteOrderMarkAndNonAsciiTextReadTheSame) {
  const std::string body =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<info><game_title>Альтивейн \xE2\x98\x83</game_title>"
      "<stats_service_url>http://s/</stats_service_url></info>\r\n";
  // The same document runs once without and once with the byte order mark. The reset at the top of
  // the loop keeps the second pass from passing on values left by the first.
  for (const std::string& bytes : {body, "\xEF\xBB\xBF" + body}) {
    ResetPreferences();
    dir.WriteFile(kPrefsFile, bytes);
    ASSERT_EQ(StartUpLoad(), 1);
    EXPECT_EQ(Prefs()->GetGameTitle(), L"Альтивейн \u2603");
    EXPECT_EQ(Prefs()->GetStatsServiceUrl(), L"http://s/");
    // Forces a write, so that the title line checked next is the one the writer made, with its tab
    // and its own line, and not the text planted above.
    Prefs()->ForgetWrittenTree();
    EXPECT_TRUE(HasElement("\t<game_title>Альтивейн \xE2\x98\x83</game_title>"));
  }
}

TEST_F(PreferencesFileTest, LegacyFileIsUnderstood) {
  dir.WriteFile(kPrefsFile, kLegacyFile);
  ASSERT_EQ(StartUpLoad(), 1);
  auto prefs = Prefs();
  // The older key names clients, not chains: client together with hdcontent stands for sd1 and
  // hd1. The client on its own gives another chain, f0, as a case in ReaderTakesWhatItAccepts
  // shows.
  EXPECT_EQ(prefs->GetChainsConfig().GetSupportedChainNames(), (qx::Content::StringList{L"sd1", L"hd1"}));
  // This file has no lang element, so the language comes from the older content_lang. Where lang
  // is present it wins, even when empty; the "empty lang" case further down covers that.
  EXPECT_EQ(prefs->GetLang(), L"ru");
  EXPECT_EQ(prefs->GetSupportedLangs(), (NameList{L"ru", L"en"}));
  EXPECT_EQ(prefs->GetOptions().GetFlags().Get(), static_cast<std::uint32_t>(OPTION_FORCE_BINDIFFS));
  // The file says integrity_default_client, an older word for integrity_client, and the record
  // keeps the current word. The space between the two options works as a separator, just as the
  // bar does in the language list.
  EXPECT_EQ(prefs->GetOptions().GetTargets(), (LauncherInfo::StringSet{L"integrity_client"}));
  // The file names an install mode but has no flag for it. The reader then takes the flag as set
  // and says so in the log, which is the level 0 entry counted at the end.
  EXPECT_TRUE(prefs->GetInstallModeEnabled());
  EXPECT_EQ(prefs->GetValue(L"client"), L"1.2.3");
  EXPECT_EQ(prefs->GetAutoUpdateCheckPeriod(), 3600);  // from the install period
  // Only the key that stood in the file is recorded, although the check period was filled in from
  // it. A later save thus gives back the one element the file had and does not add the derived
  // one.
  EXPECT_EQ(prefs->GetReadTimingKeys(), (LauncherInfo::StringSet{L"auto_update_install_period"}));
  EXPECT_EQ(log.Count(0, L"Node /info/install_mode_enabled was not found in"), 1u);
}

TEST_F(PreferencesFileTest, ReaderTakesWhatItAccepts) {
  struct Case {
    const char* name;
    std::string body;
    std::function<void(LauncherInfo&)> check;
    // How many "has not a correct type" warnings the case gives. A number outside its range is
    // dropped silently and counts 0, while text where a number belongs counts 1.
    std::size_t typeWarnings;
  };
  const std::vector<Case> cases = {
      {"transport 2 taken", "<launcher_transport>2</launcher_transport>",
       [](LauncherInfo& p) { EXPECT_EQ(p.GetLauncherTransport(), TRANSPORT_HTTP); }, 0},
      {"transport 4 dropped", "<launcher_transport>4</launcher_transport>",
       [](LauncherInfo& p) { EXPECT_EQ(p.GetLauncherTransport(), TRANSPORT_COMBINED); }, 0},
      {"transport text warned", "<launcher_transport>tcp</launcher_transport>",
       [](LauncherInfo& p) { EXPECT_EQ(p.GetLauncherTransport(), TRANSPORT_COMBINED); }, 1},
      {"bounds", "<max_concurrency>9</max_concurrency><torrent_ports_begin>65535</torrent_ports_begin>"
                 "<connections_limit>1</connections_limit>",
       [](LauncherInfo& p) {
         // Three values against their ranges: 9 is above the most of 8 and 1 is below the least of
         // 2, so both settings keep their defaults, while 65535 is the highest port and is taken.
         EXPECT_EQ(p.GetMaxConcurrency(), 8);
         EXPECT_EQ(p.GetTorrentPort(), 65535);
         EXPECT_EQ(p.GetConnectionsLimit(), 200);
       },
       0},
      {"speed limit", "<downloading_speed_limit>1023998976</downloading_speed_limit>",
       [](LauncherInfo& p) { EXPECT_EQ(p.GetDownloadingSpeedLimit(), 1023998976u); }, 0},
      {"negative speed limit", "<downloading_speed_limit>-1</downloading_speed_limit>",
       [](LauncherInfo& p) { EXPECT_EQ(p.GetDownloadingSpeedLimit(), 0u); }, 0},
      {"check period dropped", "<auto_update_install_period>600</auto_update_install_period>"
                               "<auto_update_check_period>5</auto_update_check_period>",
       [](LauncherInfo& p) {
         // The 5 is below the least period of 10 seconds and is dropped, so the check period
         // follows the install period of 600. A dropped value does not count as read, hence the
         // missing key.
         EXPECT_EQ(p.GetAutoUpdateCheckPeriod(), 600);
         EXPECT_EQ(p.GetReadTimingKeys().count(L"auto_update_check_period"), 0u);
       },
       0},
      {"delays", "<auto_update_delays>3600; 7200,,14400</auto_update_delays>",
       [](LauncherInfo& p) {
         // Semicolons, commas and blanks all separate, and the gap between two commas adds no
         // entry, so three delays come out of the text.
         EXPECT_EQ(p.GetAutoUpdateDelays(), (LauncherInfo::DelayList{3600, 7200, 14400}));
         EXPECT_EQ(p.GetReadTimingKeys().count(L"auto_update_delays"), 1u);
       },
       0},
      {"delays with a word", "<auto_update_delays>3600;x</auto_update_delays>",
       [](LauncherInfo& p) {
         // One bad word discards the whole list, the good 3600 included. The four built-in delays
         // stay, and the key is not marked as read, so a save would not write it.
         EXPECT_EQ(p.GetAutoUpdateDelays(), (LauncherInfo::DelayList{3600, 7200, 14400, 43200}));
         EXPECT_EQ(p.GetReadTimingKeys().count(L"auto_update_delays"), 0u);
       },
       1},
      {"empty version changes nothing", "<client_ver/><launcher_ver>2.0</launcher_ver><foo_ver>1</foo_ver>",
       [](LauncherInfo& p) {
         // An empty version leaves the old one standing, and a key ending in _ver is not enough to
         // create an entry: foo is not a known name and is ignored.
         EXPECT_EQ(p.GetValue(L"client"), L"unknown");
         EXPECT_EQ(p.GetValue(L"launcher"), L"2.0");
         EXPECT_EQ(p.GetVersions().count(L"foo"), 0u);
       },
       0},
      {"empty lang", "<lang/><content_lang>ru</content_lang>", [](LauncherInfo& p) { EXPECT_EQ(p.GetLang(), L""); }, 0},
      {"install mode with a bad flag", "<install_mode>starter</install_mode><install_mode_enabled>2</install_mode_enabled>",
       [](LauncherInfo& p) { EXPECT_TRUE(p.GetInstallModeEnabled()); }, 1},
      {"languages", "<supported_langs>en;ru;en;de</supported_langs>",
       [](LauncherInfo& p) { EXPECT_EQ(p.GetSupportedLangs(), (NameList{L"en", L"ru", L"de"})); }, 0},
      {"options", "<options>force_bindiffs|apply_updates</options>",
       [](LauncherInfo& p) {
         // 0x5000 is the two flags together, with the bar taken as a separator. Neither word is an
         // integrity option, so the set of targets stays empty.
         EXPECT_EQ(p.GetOptions().GetFlags().Get(), 0x5000u);
         EXPECT_FALSE(p.GetOptions().HasTargets());
       },
       0},
      {"scaling", "<window_scaling>7</window_scaling><display_scaling>1</display_scaling>",
       [](LauncherInfo& p) {
         // 7 is no known scaling step and the setting stays at its default, whereas the 1 for the
         // display is in range and switches it on.
         EXPECT_EQ(p.GetWindowScaling(), WINDOW_SCALING_100);
         EXPECT_EQ(p.GetDisplayScaling(), DISPLAY_SCALING_ON);
       },
       0},
      {"chains from the older key", "<supported_clients>client</supported_clients>",
       [](LauncherInfo& p) {
         EXPECT_EQ(p.GetChainsConfig().GetSupportedChainNames(), (qx::Content::StringList{L"f0"}));
       },
       0},
      {"launch types", "<supported_launch_types>safe;rg</supported_launch_types>",
       [](LauncherInfo& p) { EXPECT_EQ(p.GetLaunchTypesConfig().GetSupportedTypesText(), L"default;safe"); }, 0},
  };
  for (const Case& c : cases) {
    // Both resets belong to each case: values left by an earlier one could satisfy the check, and
    // its warnings would be added to the count below.
    ResetPreferences();
    log.Clear();
    EXPECT_EQ(LoadText(c.body), 1) << c.name;
    c.check(*Prefs());
    EXPECT_EQ(log.Count(1, L"has not a correct type"), c.typeWarnings) << c.name;
  }
}

// What a damaged or planted file holds is taken only up to sane bounds: a value of a
// few thousand characters, a few dozen service addresses.
TEST_F(PreferencesFileTest, ValuesAndServiceAddressesAreBounded) {
  const auto Addresses = [](std::size_t count) {
    std::string items;
    // The addresses are numbered from 0, so the last of the first 64 ends in /63/. That lets the
    // cases tell from front and back which part of a long list was kept.
    for (std::size_t i = 0; i < count; ++i) items += "<item>http://s/" + std::to_string(i) + "/</item>";
    return "<patch_info_urls>" + items + "</patch_info_urls>";
  };
  const std::string longest(qx::utils::kLongestValue, 'e');
  const std::string tooLong(qx::utils::kLongestValue + 1, 'e');
  const std::string tooManyDigits(5000, '7');
  struct Case {
    const char* name;
    std::string body;
    std::function<void(LauncherInfo&)> check;
    const wchar_t* warning;  // the one warning the file gives, if any
  };
  const std::vector<Case> cases = {
      {"the longest lang", "<lang>" + longest + "</lang>",
       [&](LauncherInfo& p) { EXPECT_EQ(p.GetLang(), String(longest.c_str())); }, nullptr},
      {"a longer lang", "<lang>" + tooLong + "</lang>", [](LauncherInfo& p) { EXPECT_EQ(p.GetLang(), L"unknown"); },
       L"is longer than 4096 characters (4097): not used, and kept in the file as it is"},
      {"a version of thousands of digits", "<client_ver>" + tooManyDigits + "</client_ver>",
       [](LauncherInfo& p) { EXPECT_EQ(p.GetValue(L"client"), L"unknown"); },
       L"is longer than 4096 characters (5000): not used, and kept in the file as it is"},
      {"the most addresses", Addresses(qx::utils::kMostServiceAddresses),
       [](LauncherInfo& p) {
         EXPECT_EQ(p.GetPatchInfoUrls().size(), 64u);
         EXPECT_EQ(p.GetPatchInfoUrls().back(), L"http://s/63/");
       },
       nullptr},
      {"many more addresses", Addresses(1000),
       [](LauncherInfo& p) {
         // Of 1000 addresses the first 64 are kept in order and the other 936 are passed over. A
         // single warning covers the lot, not one for each address.
         EXPECT_EQ(p.GetPatchInfoUrls().size(), 64u);
         EXPECT_EQ(p.GetPatchInfoUrls().front(), L"http://s/0/");
         EXPECT_EQ(p.GetPatchInfoUrls().back(), L"http://s/63/");
       },
       L"has 1000 items: the first 64 are used; the other 936 are not used"},
      {"an address too long among others",
       "<patch_info_urls><item>http://a/</item><item>http://" + tooLong + "</item><item>http://c/</item></patch_info_urls>",
       [](LauncherInfo& p) { EXPECT_EQ(p.GetPatchInfoUrls(), (NameList{L"http://a/", L"http://c/"})); },
       L"is longer than 4096 characters (4104): not used, and kept in the file as it is"},
  };
  for (const Case& c : cases) {
    ResetPreferences();
    log.Clear();
    EXPECT_EQ(LoadText(c.body), 1) << c.name;
    c.check(*Prefs());
    const std::vector<LogEntry> warnings = log.Entries();
    std::size_t count = 0;
    for (const LogEntry& entry : warnings) {
      // Other levels may log freely here. Only warnings are counted, and each one must contain the
      // expected text.
      if (entry.level != 1) continue;
      ++count;
      EXPECT_NE(c.warning, nullptr) << c.name << ": " << String(entry.text).ToUtf8();
      // Searching for a null pointer is not allowed, so the guard is needed even though the check
      // above has already failed the case; EXPECT macros let the test run on.
      if (c.warning != nullptr) {
        EXPECT_NE(entry.text.find(c.warning), std::wstring::npos) << c.name;
      }
    }
    EXPECT_EQ(count, c.warning != nullptr ? 1u : 0u) << c.name;
  }
}

// What the bounds refuse is not used, but a save does not delete it either: the file
// keeps it where it stood, until its setting is given another value.
TEST_F(PreferencesFileTest, RefusedValuesStayInTheFile) {
  std::string addresses = "\t<patch_info_urls>\r\n";
  // The loop runs up to and including the limit, which gives 65 items, one more than is used. They
  // are laid out with the writer's own tabs and line ends, because the unchanged case compares the
  // saved file byte for byte.
  for (std::size_t i = 0; i <= qx::utils::kMostServiceAddresses; ++i) {
    addresses += "\t\t<item>http://s/" + std::to_string(i) + "/</item>\r\n";
  }
  addresses += "\t</patch_info_urls>\r\n";
  // The prefix counts as well: 7 characters and 4096 more make 4103, which is over the limit.
  const std::string tooLong = "http://" + std::string(qx::utils::kLongestValue, 'e');
  std::string file = kDefaultsFile;
  const auto replace = [&](const std::string& line, const std::string& by) {
    const std::size_t at = file.find(line);
    // Guards the replace below, since an npos position would make it throw. ASSERT leaves only
    // this lambda, not the test, so the failure is recorded and the remaining replacements still
    // run.
    ASSERT_NE(at, std::string::npos) << line;
    file.replace(at, line.size(), by);
  };
  replace("\t<patch_info_urls/>\r\n", addresses);
  replace("\t<stats_service_url/>", "\t<stats_service_url>" + tooLong + "</stats_service_url>");
  replace("\t<lang>unknown</lang>", "\t<lang>" + tooLong + "</lang>");
  // Not written from the settings at all (an empty title is left out): it comes back
  // after the element it followed.
  replace("\t<auto_update>0</auto_update>\r\n",
          "\t<auto_update>0</auto_update>\r\n\t<game_title>" + tooLong + "</game_title>\r\n");

  struct Case {
    const char* name;
    std::function<void(LauncherInfo&)> change;
    std::vector<std::string> lines;  // lines the saved file holds
    std::vector<std::string> gone;   // fragments it no longer holds
  };
  const std::vector<Case> cases = {
      {"unchanged", [](LauncherInfo&) {}, {}, {}},
      {"changed since",
       [](LauncherInfo& p) {
         // Both settings had a refused value in the file, the whole lang and the 65th address. A
         // new value takes the place of all of it, so neither the long text nor any of the old
         // numbered addresses may remain.
         p.SetLang(L"de");
         p.GetPatchInfoUrls() = {L"http://new/"};
       },
       {"\t<lang>de</lang>", "\t\t<item>http://new/</item>"},
       {"http://s/", "<lang>http://"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetPreferences();
    dir.WriteFile(kPrefsFile, file);
    log.Clear();
    ASSERT_EQ(StartUpLoad(), 1);
    // The refused parts do not reach the settings: the list stops at 64, and the service address
    // and the language keep their defaults.
    EXPECT_EQ(Prefs()->GetPatchInfoUrls().size(), qx::utils::kMostServiceAddresses);
    EXPECT_EQ(Prefs()->GetStatsServiceUrl(), L"");
    EXPECT_EQ(Prefs()->GetLang(), L"unknown");
    // Four refusals are reported: the surplus address, the service address, the language and the
    // title. The fragment stops before the words that may differ between a single value and a
    // list.
    EXPECT_EQ(log.Count(1, L"kept in the file as"), 4u);
    c.change(*Prefs());
    // Written afresh, not only left alone as unchanged.
    Prefs()->ForgetWrittenTree();
    const std::string saved = Saved();
    // An empty list of lines marks the unchanged case, where the strictest check applies: the file
    // written afresh equals the one that was read, refused values included.
    if (c.lines.empty()) {
      EXPECT_EQ(saved, file);
    }
    for (const std::string& line : c.lines) EXPECT_NE(saved.find(line + "\r\n"), std::string::npos) << line;
    for (const std::string& fragment : c.gone) EXPECT_EQ(saved.find(fragment), std::string::npos) << fragment;
    // The refused values the change did not touch stay where they were.
    EXPECT_NE(saved.find("\t<stats_service_url>" + tooLong + "</stats_service_url>\r\n"), std::string::npos);
    EXPECT_NE(saved.find("\t<auto_update>0</auto_update>\r\n\t<game_title>" + tooLong), std::string::npos);
  }
}

TEST_F(PreferencesFileTest, OptionWordsAreReported) {
  {
    auto prefs = Prefs();
    // Gives the record a flag and a target beforehand, so that the checks after the load can tell
    // a replaced record from one left alone.
    prefs->GetOptions().SetFlags(OPTION_FORCE_UPDATERS);
    prefs->GetOptions().AddTarget(L"integrity_client");
  }
  ASSERT_EQ(LoadText("<options>Apply_Updates integrity_nothing</options>"), 1);
  // The element had text, so it replaces the old record although neither of its words was
  // accepted, which leaves no flags and no targets. Apply_Updates fails on its capitals alone; the
  // same word in lower case is a known option.
  EXPECT_EQ(Prefs()->GetOptions().GetFlags().Get(), 0u);
  EXPECT_FALSE(Prefs()->GetOptions().HasTargets());
  EXPECT_EQ(log.Count(1, String::Format(L"Value Apply_Updates in tag /info/options of %s is unknown", InfoPath())), 1u);
  // The message carries the text of the second check, the one for a started word.
  EXPECT_EQ(log.Count(1, String::Format(L"Value integrity_nothing in tag /info/options of %s is invalid integrity "
                                        L"option: 'integrity_nothing' is not an integrity started option ",
                                        InfoPath())),
            1u);

  ASSERT_EQ(LoadText("<options>integrity_default_client;integrity_hdcontent_started</options>"), 1);
  EXPECT_EQ(Prefs()->GetOptions().GetTargets(),
            (LauncherInfo::StringSet{L"integrity_client", L"integrity_hdcontent_started"}));

  // An absent or empty element leaves the record alone.
  ASSERT_EQ(LoadText("<options/>"), 1);
  // The two targets from the load before are still there. An empty element thus differs from one
  // with unknown words, which clears the record as shown above.
  EXPECT_EQ(Prefs()->GetOptions().GetTargets().size(), 2u);
}

TEST_F(PreferencesFileTest, DocumentWithoutKnownElementsStillRunsTheDependentSteps) {
  {
    auto prefs = Prefs();
    // Sets the install mode and the install period without their companions. The load finds
    // neither element in the document, yet it still concludes that the mode is enabled and that
    // the check period is 999.
    prefs->SetInstallMode(L"starter");
    prefs->SetAutoUpdateInstallPeriod(999);
  }
  // The root has another name and no content, but it is well-formed, so the load succeeds. Success
  // means that the text parsed, not that a setting was found.
  EXPECT_EQ(Prefs()->LoadFromData(InfoPath(), L"<settings/>"), 1);
  EXPECT_EQ(log.Count(0, L"Download speed is unlimited"), 1u);
  EXPECT_EQ(log.Count(0, L"Auto update settings: default-disabled(0); display(1); check period: 999 sec"), 1u);
  EXPECT_TRUE(Prefs()->GetInstallModeEnabled());
  EXPECT_EQ(Prefs()->GetAutoUpdateCheckPeriod(), 999);
}

TEST_F(PreferencesFileTest, TextThatIsNoDocumentChangesNothing) {
  // Nothing at all, plain words, and a document whose lang element is not closed. The last one
  // shows that nothing is taken before the text has parsed as a whole, since its "de" must not
  // appear as the language.
  for (const wchar_t* text : {L"", L"not xml", L"<info><lang>de</info>"}) {
    log.Clear();
    EXPECT_EQ(Prefs()->LoadFromData(InfoPath(), text), 0);
    EXPECT_EQ(log.Entries(), (LogEntries{{1, String::Format(L"Configuration file is not a valid xml document: %s", InfoPath())}}));
    EXPECT_EQ(Prefs()->GetLang(), L"unknown");
  }
}

TEST_F(PreferencesFileTest, StagedCopyIsMergedAndSavedOnce) {
  dir.WriteFile(kPrefsFile, kDefaultsFile);
  // The staged copy lies beside the main file, under its name with an added ending. The literal
  // name written next must stay in step with this one.
  const String staged = InfoPath() + L".update";
  dir.WriteFile("altv_launcher.cfg.update",
                "<info><options>apply_updates</options><client_ver>5.0</client_ver><max_concurrency>2</max_concurrency></info>");
  ASSERT_EQ(StartUpLoad(), 1);
  {
    auto prefs = Prefs();
    // Load puts the staged values over those already held: what the copy names changes, and the
    // rest stays as the main file gave it. The merged text compared below differs from the
    // defaults in two values only.
    ASSERT_EQ(prefs->Load(staged), 1);
    EXPECT_EQ(prefs->GetValue(L"client"), L"5.0");
    EXPECT_EQ(prefs->GetMaxConcurrency(), 2);
    EXPECT_TRUE(prefs->GetOptions().HasFlags(OPTION_APPLY_UPDATES));
    // The flag came in with the staged copy and is cleared before the save. Otherwise it would be
    // written into the main file, and the options line would read "default;apply_updates" instead
    // of "default".
    prefs->GetOptions().ClearFlags(OPTION_APPLY_UPDATES);
    prefs->Save(InfoPath());
    // The staged copy goes only after the save. Save throws when it fails, so the copy would then
    // still be there with its values.
    qx::utils::KillFileSafe(staged);
  }
  std::string merged = kDefaultsFile;
  // The replaced lengths are those of the searched texts: 18 for "<max_concurrency>8" and 19 for
  // "<client_ver>unknown". They must change along with the texts.
  merged.replace(merged.find("<max_concurrency>8"), 18, "<max_concurrency>2");
  merged.replace(merged.find("<client_ver>unknown"), 19, "<client_ver>5.0");
  EXPECT_EQ(dir.ReadFile(kPrefsFile), merged);
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "altv_launcher.cfg.update"));

  // The merged values are already on disk, so a further save has nothing to write and the deleted
  // file does not come back.
  std::filesystem::remove(dir.Path() / kPrefsFile);
  Prefs()->Save(InfoPath());
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / kPrefsFile));
}

TEST_F(PreferencesFileTest, LoadOfAMissingStagedCopyFails) {
  EXPECT_EQ(Prefs()->Load(InfoPath() + L".update"), 0);
}

// Each bound of the settings the reader checks: the value at the bound is taken,
// the one beyond it dropped without a word.
TEST_F(PreferencesFileTest, EveryBoundAtItsEdges) {
  const struct {
    // The limit on the download speed has a gap: 0 is taken, 1 to 1023 are dropped, and values
    // count again from 1024 up to 1023998976, which is 999999 times 1024.
    const char* key;
    std::vector<std::int64_t> taken, dropped;
  } cases[] = {
      {"launcher_transport", {1, 2, 3}, {0, 4}},
      {"max_concurrency", {1, 8}, {0, 9}},
      {"display_seeding_mode", {0, 1}, {-1, 2}},
      {"seeding_mode", {0, 1}, {-1, 2}},
      {"torrent_ports_begin", {0, 65535}, {-1, 65536}},
      {"downloading_speed_limit", {0, 1024, 1023998976}, {1, 1023, 1023998977, -1}},
      {"connections_limit", {2, 500}, {1, 501}},
      {"display_recovery", {0, 1}, {-1, 2}},
      {"display_scaling", {0, 1}, {-1, 2}},
      {"display_auto_update", {0, 1}, {-1, 2}},
      {"auto_update", {0, 3}, {-1, 4}},
      {"auto_update_install_period", {10, 86400}, {9, 86401}},
      {"auto_update_check_period", {10, 86400}, {9, 86401}},
      {"auto_update_first_check_period", {10, 86400}, {9, 86401}},
      {"auto_close_period", {0, 86400}, {-1, 86401}},
      {"auto_close_period_bg", {0, 86400}, {-1, 86401}},
  };
  // The value as the preferences hold it, as the file writes it.
  const auto written = [this](const std::string& key) {
    for (const std::string& line : SavedElements()) {
      const std::string start = "\t<" + key + ">";
      // The closing tag is as long as the start with its tab, so twice that length comes off. For
      // "\t<auto_update>3</auto_update>" that is 29 minus 28, which leaves "3". The bracket at the
      // end of the start keeps auto_update from matching auto_update_delays.
      if (line.rfind(start, 0) == 0) return line.substr(start.size(), line.size() - 2 * start.size());
    }
    // Timing settings are not written until a file has carried them, so for those keys this is the
    // normal answer before a load and after a dropped value.
    return std::string("absent");
  };
  for (const auto& c : cases) {
    for (const bool take : {true, false}) {
      for (const std::int64_t value : take ? c.taken : c.dropped) {
        ResetPreferences();
        log.Clear();
        // Taken after the reset and before the load, this is what a dropped value must leave in
        // place. For a timing key it is "absent", so the check also shows that a dropped value
        // does not make the element appear.
        const std::string before = written(c.key);
        const std::string text = std::to_string(value);
        ASSERT_EQ(LoadText("<" + std::string(c.key) + ">" + text + "</" + c.key + ">"), 1);
        // A dropped value leaves the setting as it was.
        EXPECT_EQ(written(c.key), take ? text : before) << c.key << " " << value;
        EXPECT_EQ(log.Count(1, L"has not a correct type"), 0u) << c.key << " " << value;
      }
    }
  }
}

// The reader takes the elements in an order of its own, whatever the file's: what it
// says of them comes in that order, and so do the steps that follow from what it
// took (the speed-limit and automatic-update lines, the install mode).
TEST_F(PreferencesFileTest, WhatTheReaderSaysComesInItsOwnOrder) {
  const std::string tooLong(qx::utils::kLongestValue + 1, 'v');
  // In the reading's order; the document holds them the other way round.
  const std::vector<std::string> elements = {
      "<launcher_transport>x</launcher_transport>",
      "<max_concurrency>x</max_concurrency>",
      "<display_seeding_mode>x</display_seeding_mode>",
      "<seeding_mode>x</seeding_mode>",
      "<torrent_ports_begin>x</torrent_ports_begin>",
      "<downloading_speed_limit>x</downloading_speed_limit>",
      "<window_scaling>x</window_scaling>",
      "<connections_limit>x</connections_limit>",
      "<auto_update>x</auto_update>",
      "<display_auto_update>x</display_auto_update>",
      "<auto_update_install_period>x</auto_update_install_period>",
      "<auto_update_check_period>x</auto_update_check_period>",
      "<auto_update_first_check_period>x</auto_update_first_check_period>",
      "<auto_close_period>x</auto_close_period>",
      "<auto_close_period_bg>x</auto_close_period_bg>",
      "<auto_update_delays>1;x</auto_update_delays>",
      "<game_title>" + tooLong + "</game_title>",
      "<updater_public_key>" + tooLong + "</updater_public_key>",
      "<selected_target>" + tooLong + "</selected_target>",
      "<supported_chains>" + tooLong + "</supported_chains>",
      "<client_ver>" + tooLong + "</client_ver>",
      "<lang>" + tooLong + "</lang>",
      "<content_lang>" + tooLong + "</content_lang>",
      "<install_mode>starter</install_mode>",
      "<install_mode_enabled>x</install_mode_enabled>",
      "<display_recovery>x</display_recovery>",
      "<display_scaling>x</display_scaling>",
      "<patch_info_urls><item>" + tooLong + "</item></patch_info_urls>",
      "<supported_langs>" + tooLong + "</supported_langs>",
      "<options>bogus</options>",
      "<supported_launch_types>" + tooLong + "</supported_launch_types>",
      "<stats_service_url>" + tooLong + "</stats_service_url>",
      "<customer_support_service_url>" + tooLong + "</customer_support_service_url>",
  };
  std::string body;
  // Writes the elements last to first. A reader that followed the document would then log in the
  // opposite order, and the comparison at the end would fail.
  for (auto element = elements.rbegin(); element != elements.rend(); ++element) body += *element;
  ASSERT_EQ(LoadText(body), 1);
  const String path = InfoPath();
  const auto typed = [&](const wchar_t* key) {
    return LogEntry{1, String::Format(L"Node #document\\info\\%s has not a correct type in %s", key, path)};
  };
  const auto refused = [&](const wchar_t* node) {
    return LogEntry{1, String::Format(L"Node #document\\info\\%s in %s is longer than %d characters (%d): not used, "
                                      L"and kept in the file as it is",
                                      node, path, qx::utils::kLongestValue, qx::utils::kLongestValue + 1)};
  };
  // The whole log, level 0 lines included. The speed line comes right after its setting and the
  // automatic-update line after the three periods it depends on. The bad install flag gives two
  // entries: first its type, and then, as it counts as not found, the conclusion that it is on.
  const LogEntries expected = {
      typed(L"launcher_transport"),
      typed(L"max_concurrency"),
      typed(L"display_seeding_mode"),
      typed(L"seeding_mode"),
      typed(L"torrent_ports_begin"),
      typed(L"downloading_speed_limit"),
      {0, L"Download speed is unlimited"},
      {1, L"Scaling is not integer, scaling resetted to default value"},
      typed(L"connections_limit"),
      typed(L"auto_update"),
      typed(L"display_auto_update"),
      typed(L"auto_update_install_period"),
      typed(L"auto_update_check_period"),
      typed(L"auto_update_first_check_period"),
      {0, L"Auto update settings: default-disabled(0); display(1); check period: 14400 sec; install period: 14400 sec"},
      typed(L"auto_close_period"),
      typed(L"auto_close_period_bg"),
      {1, String::Format(L"Node /info/auto_update_delays has not a correct type in %s", path)},
      refused(L"game_title"),
      refused(L"updater_public_key"),
      refused(L"selected_target"),
      refused(L"supported_chains"),
      refused(L"client_ver"),
      refused(L"lang"),
      refused(L"content_lang"),
      typed(L"install_mode_enabled"),
      {0, String::Format(L"Node /info/install_mode_enabled was not found in %s, but install_mode exists. Suppose "
                         L"install_mode_enabled is true.",
                         path)},
      typed(L"display_recovery"),
      typed(L"display_scaling"),
      refused(L"patch_info_urls\\item"),
      refused(L"supported_langs"),
      {1, String::Format(L"Value bogus in tag /info/options of %s is unknown", path)},
      refused(L"supported_launch_types"),
      refused(L"stats_service_url"),
      refused(L"customer_support_service_url"),
  };
  EXPECT_EQ(log.Entries(), expected);
}

// Every element the writer knows, each in its place, byte for byte.
TEST_F(PreferencesFileTest, EveryElementInItsPlace) {
  // The input is in another order than the writer's and uses other separators, so the expected
  // text below shows the writer's own order and form. For example, "de;en" comes back as "de,en"
  // and "safe" as "default;safe".
  ASSERT_EQ(LoadText("<auto_update_install_period>600</auto_update_install_period>"
                     "<auto_update_check_period>700</auto_update_check_period>"
                     "<auto_update_first_check_period>800</auto_update_first_check_period>"
                     "<auto_update_delays>10;20</auto_update_delays>"
                     "<auto_close_period>900</auto_close_period><auto_close_period_bg>1000</auto_close_period_bg>"
                     "<game_title>Game &amp; more</game_title><updater_public_key>KEY=</updater_public_key>"
                     "<supported_chains>sd1,hd1</supported_chains><selected_target>hd</selected_target>"
                     "<client_ver>1.2</client_ver><supported_launch_types>safe</supported_launch_types>"
                     "<lang>de</lang><install_mode>starter</install_mode><install_mode_enabled>1</install_mode_enabled>"
                     "<supported_langs>de;en</supported_langs><stats_service_url>http://s/</stats_service_url>"
                     "<customer_support_service_url>https://h/</customer_support_service_url>"
                     "<patch_info_urls><item>http://u1/</item><item>http://u2/</item></patch_info_urls>"
                     "<options>force_updaters;integrity_client</options>"
                     "<launcher_transport>2</launcher_transport><max_concurrency>3</max_concurrency>"
                     "<display_seeding_mode>0</display_seeding_mode><seeding_mode>0</seeding_mode>"
                     "<torrent_ports_begin>7000</torrent_ports_begin>"
                     "<downloading_speed_limit>2048</downloading_speed_limit>"
                     "<connections_limit>50</connections_limit><display_recovery>1</display_recovery>"
                     "<display_scaling>1</display_scaling><window_scaling>3</window_scaling>"
                     "<display_auto_update>0</display_auto_update><auto_update>2</auto_update>"),
            1);
  // The comparison also covers elements the input did not name: the launcher and content versions
  // appear as unknown, and so does hdcontent_ver, which the defaults with their single sd1 chain
  // do not have.
  EXPECT_EQ(Saved(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            "<!--!!!DON'T EDIT, MOVE OR DELETE THIS FILE!!!-->\r\n"
            "<info version=\"3.1\">\r\n"
            "\t<options>default;force_updaters;integrity_client</options>\r\n"
            "\t<launcher_transport>2</launcher_transport>\r\n"
            "\t<max_concurrency>3</max_concurrency>\r\n"
            "\t<display_seeding_mode>0</display_seeding_mode>\r\n"
            "\t<seeding_mode>0</seeding_mode>\r\n"
            "\t<torrent_ports_begin>7000</torrent_ports_begin>\r\n"
            "\t<downloading_speed_limit>2048</downloading_speed_limit>\r\n"
            "\t<connections_limit>50</connections_limit>\r\n"
            "\t<display_recovery>1</display_recovery>\r\n"
            "\t<display_scaling>1</display_scaling>\r\n"
            "\t<window_scaling>3</window_scaling>\r\n"
            "\t<display_auto_update>0</display_auto_update>\r\n"
            "\t<auto_update>2</auto_update>\r\n"
            "\t<auto_update_install_period>600</auto_update_install_period>\r\n"
            "\t<auto_update_check_period>700</auto_update_check_period>\r\n"
            "\t<auto_update_first_check_period>800</auto_update_first_check_period>\r\n"
            "\t<auto_update_delays>10;20</auto_update_delays>\r\n"
            "\t<auto_close_period>900</auto_close_period>\r\n"
            "\t<auto_close_period_bg>1000</auto_close_period_bg>\r\n"
            "\t<game_title>Game &amp; more</game_title>\r\n"
            "\t<updater_public_key>KEY=</updater_public_key>\r\n"
            "\t<launcher_ver>unknown</launcher_ver>\r\n"
            "\t<content_ver>unknown</content_ver>\r\n"
            "\t<client_ver>1.2</client_ver>\r\n"
            "\t<hdcontent_ver>unknown</hdcontent_ver>\r\n"
            "\t<supported_chains>sd1,hd1</supported_chains>\r\n"
            "\t<selected_target>hd</selected_target>\r\n"
            "\t<supported_launch_types>default;safe</supported_launch_types>\r\n"
            "\t<lang>de</lang>\r\n"
            "\t<install_mode>starter</install_mode>\r\n"
            "\t<install_mode_enabled>1</install_mode_enabled>\r\n"
            "\t<supported_langs>de,en</supported_langs>\r\n"
            "\t<stats_service_url>http://s/</stats_service_url>\r\n"
            "\t<customer_support_service_url>https://h/</customer_support_service_url>\r\n"
            "\t<patch_info_urls>\r\n"
            "\t\t<item>http://u1/</item>\r\n"
            "\t\t<item>http://u2/</item>\r\n"
            "\t</patch_info_urls>\r\n"
            "</info>\r\n");
}

TEST_F(PreferencesFileTest, RenameOntoItselfKeepsTheFile) {
  dir.WriteFile(kPrefsFile, kDefaultsFile);
  // Source and target are the same path here. The file must still be there with its bytes
  // unchanged, so the rename may not clear the target away first.
  qx::utils::RenameInfoFileSafe(InfoPath());
  EXPECT_EQ(dir.ReadFile(kPrefsFile), kDefaultsFile);
  // The direct call reports success for the same path, and it accepts a null last argument.
  EXPECT_TRUE(LauncherInfo::LockedRename(InfoPath(), InfoPath(), nullptr));
}

// Preferences other than the process's write their own chain: the process's
// preferences are left in their start-up state, with no chain of their own.
class OwnPreferencesFileTest : public qx::test::OwnPreferencesTest {};

TEST_F(OwnPreferencesFileTest, ItsOwnChainIsWritten) {
  // Two different chains are run so that a fixed value, or one taken from the process's
  // preferences, could not satisfy both passes.
  for (const wchar_t* chain : {L"sd1", L"hd1"}) {
    SCOPED_TRACE(qx::String(chain).ToUtf8());
    ResetPreferences();
    Chains().SelectInitialChain({chain}, L"");
    // The expected target is asked from the chain itself and not spelled out, so the test checks
    // that the file agrees with the selected chain, whatever target that chain has.
    const qx::String target = Chains().GetCurrentChainInfo(false).target;
    Prefs()->Save(InfoPath());
    const std::string file = dir.ReadFile(kPrefsFile);
    EXPECT_NE(file.find("<supported_chains>" + qx::String(chain).ToUtf8() + "</supported_chains>"), std::string::npos);
    EXPECT_NE(file.find("<selected_target>" + target.ToUtf8() + "</selected_target>"), std::string::npos);
  }
}

}  // namespace
