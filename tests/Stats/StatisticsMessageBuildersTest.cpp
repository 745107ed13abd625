/*
 * Checks the query parameters that each message builder appends. A case sets up preferences, the
 * current part or the update records, runs builders on a new message and compares the text they
 * added. Preferences reach the builders through the settings object, the update's figures through
 * the records, and the run's mode through a source function that is installed for the whole
 * process. Parameters are compared as encoded text, so their order and the percent escapes count
 * too.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Config/PreferencesTestSupport.h"
#include "Stats/PreferencesStatisticsSettings.h"
#include "Stats/StatisticsIdentifiers.h"
#include "Stats/StatisticsMessage.h"
#include "Stats/StatisticsRecords.h"

namespace {

using qx::utils::LauncherInfo;

// The builders as they read the test's own preferences.
class StatisticsMessageBuildersTest : public qx::test::OwnPreferencesTest {
 protected:
  // The base class has to prepare the preferences first, since the part is chosen in them.
  void SetUp() override {
    OwnPreferencesTest::SetUp();
    ASSERT_TRUE(Chains().SetCurrentPart(L"client"));
  }
  void TearDown() override {
    // The source outlives the fixture unless it is cleared, and would then decide the mode for
    // later cases.
    stats::SetApplicationModeSource(nullptr);
    OwnPreferencesTest::TearDown();
  }

  // What the builder appends to a kind-0 message.
  std::string Appended(const std::function<void(StatisticsMessage&)>& build) {
    StatisticsMessage message = StatisticsMessage::Create(StatisticsMessage::KIND_EVENTS, "e", records, settings);
    // The length is taken before the builder runs, so the parameters that Create itself puts in
    // are cut off and need not be known here.
    const std::size_t head = message.GetQuery().size();
    build(message);
    return message.GetQuery().substr(head);
  }

  // Built once per case from the base class's preferences, yet the rows below change those
  // afterwards and expect the builders to follow. It must therefore read through to them and not
  // keep a copy of the values.
  const PreferencesStatisticsSettings settings{preferences.Ref()};
  // What the builders read of the update.
  StatisticsRecords records;
};

// Limits are given in bytes and reported in whole KiB: 1500 becomes 1 and 10 << 20 becomes 10240.
// The largest, 4294967295, gives 4194303, which is printed with six significant digits as
// 4.1943e+06, its plus sign escaped as %2b. Missing values differ by builder: an empty language
// appends nothing, while a missing version is sent as unknown.
TEST_F(StatisticsMessageBuildersTest, SettingsAsValues) {
  const struct {
    const char* name;
    std::function<void(LauncherInfo&)> set;
    std::function<void(StatisticsMessage&)> build;
    std::string appended;
  } cases[] = {
      {"no speed limit", [](LauncherInfo& p) { p.SetDownloadingSpeedLimit(0); },
       [](StatisticsMessage& m) { m.AddSpeedLimit(); }, "&speed_limit=0&value_speed_limit=0"},
      {"a limit rounded down to KiB", [](LauncherInfo& p) { p.SetDownloadingSpeedLimit(1500); },
       [](StatisticsMessage& m) { m.AddSpeedLimit(); }, "&speed_limit=1&value_speed_limit=1"},
      {"ten MiB", [](LauncherInfo& p) { p.SetDownloadingSpeedLimit(10 << 20); },
       [](StatisticsMessage& m) { m.AddSpeedLimit(); }, "&speed_limit=1&value_speed_limit=10240"},
      {"a limit past a million KiB", [](LauncherInfo& p) { p.SetDownloadingSpeedLimit(0xFFFFFFFFu); },
       [](StatisticsMessage& m) { m.AddSpeedLimit(); }, "&speed_limit=1&value_speed_limit=4.1943e%2b06"},
      {"default scale", [](LauncherInfo& p) { p.SetWindowScaling(WINDOW_SCALING_DEFAULT); },
       [](StatisticsMessage& m) { m.AddWindowsScaling(); }, "&windows_scaling=100"},
      {"double scale", [](LauncherInfo& p) { p.SetWindowScaling(WINDOW_SCALING_200); },
       [](StatisticsMessage& m) { m.AddWindowsScaling(); }, "&windows_scaling=200"},
      {"updates installed", [](LauncherInfo& p) { p.SetAutoUpdateType(qx::utils::AUTO_UPDATE_INSTALL); },
       [](StatisticsMessage& m) { m.AddAutoUpdates(); }, "&auto_updates=1"},
      {"updates checked", [](LauncherInfo& p) { p.SetAutoUpdateType(qx::utils::AUTO_UPDATE_CHECK); },
       [](StatisticsMessage& m) { m.AddAutoUpdates(); }, "&auto_updates=1"},
      {"updates off", [](LauncherInfo& p) { p.SetAutoUpdateType(qx::utils::AUTO_UPDATE_DISABLED); },
       [](StatisticsMessage& m) { m.AddAutoUpdates(); }, "&auto_updates=0"},
      {"seeding off", [](LauncherInfo& p) { p.SetSeedingMode(SEEDING_OFF); },
       [](StatisticsMessage& m) { m.AddEnableUpdateSeeding(); }, "&enable_update_seeding=0"},
      {"a language", [](LauncherInfo& p) { p.SetLang(L"pt-BR"); },
       [](StatisticsMessage& m) { m.AddGameLanguage(); }, "&game_language=pt-BR"},
      {"no language", [](LauncherInfo& p) { p.SetLang(L""); }, [](StatisticsMessage& m) { m.AddGameLanguage(); },
       ""},
      {"a version", [](LauncherInfo& p) { p.SetValue(L"client", L"5.0 rc"); },
       [](StatisticsMessage& m) { m.AddInstalledVersion(L"client"); }, "&client_version=5.0%20rc"},
      {"no version", [](LauncherInfo&) {}, [](StatisticsMessage& m) { m.AddInstalledVersion(L"client"); },
       "&client_version=unknown"},
  };
  for (const auto& c : cases) {
    // Rows must not see each other's settings. The order matters: reset, choose the part, apply
    // the row's setting, and then build.
    ResetPreferences();
    ASSERT_TRUE(Chains().SetCurrentPart(L"client"));
    c.set(*Prefs());
    EXPECT_EQ(Appended(c.build), c.appended) << c.name;
  }
}

// Modes 2 and 3 count as automatic, 0 and 4 do not, and both parameters carry the same flag.
TEST_F(StatisticsMessageBuildersTest, TheRunsModeDecidesWhetherTheUpdateIsAutomatic) {
  const struct {
    std::int32_t mode;
    const char* flag;
  } cases[] = {{0, "0"}, {2, "1"}, {3, "1"}, {4, "0"}};
  for (const auto& c : cases) {
    // The mode is captured by value, because the source stays installed after this row's turn,
    // until the next row or TearDown replaces it.
    stats::SetApplicationModeSource([mode = c.mode] { return mode; });
    EXPECT_EQ(Appended([](StatisticsMessage& m) { m.AddAutoUpdateCheck().AddAutoUpdateStartInstallation(); }),
              std::string("&auto_update_check=") + c.flag + "&auto_update_start_installation=" + c.flag)
        << c.mode;
  }
}

TEST_F(StatisticsMessageBuildersTest, AppTypesOfThePartAndOfTheGame) {
  // sd1: launcher, client, content with the app type "sd".
  EXPECT_EQ(Appended([](StatisticsMessage& m) { m.AddAppTypeId().AddPartAppTypeId(); }),
            "&app_type_id=incomplete&app_type_id=incomplete");
  // Moving to content changes the first parameter alone, which follows the current part; the
  // second does not depend on that choice.
  ASSERT_TRUE(Chains().SetCurrentPart(L"content"));
  EXPECT_EQ(Appended([](StatisticsMessage& m) { m.AddAppTypeId().AddPartAppTypeId(); }),
            "&app_type_id=sd&app_type_id=incomplete");
  // Once all three parts are marked as completed, the second parameter turns from incomplete to
  // sd.
  for (const wchar_t* part : {L"launcher", L"client", L"content"}) Chains().SetPartCompleted(part, true);
  EXPECT_EQ(Appended([](StatisticsMessage& m) { m.AddPartAppTypeId(); }), "&app_type_id=sd");
}

TEST_F(StatisticsMessageBuildersTest, RecordsOfTheCurrentPart) {
  {
    // The lock lives in this block so that it is free again when the builders read the records.
    auto data = records.LockUpdateData();
    data->install_records["client"] = {12, true};
    data->unpack_records["client"] = {3, false};
    // This number needs 33 bits, so it shows that the amount is neither cut to 32 bits nor printed
    // with an exponent, unlike the large speed limit above.
    data->download_records["client"].amount_of_data = 0x1FFFFFFFFull;
    data->download_records["client"].interrupted = true;
    data->download_records["client"].stats.hash_failures = 4;
    data->integrity_launched_manually = true;
    data->amount_of_data = 77;
  }
  // Install and unpack share the parameter name "interrupted", so just their order tells them
  // apart: the 1 belongs to the install record and the 0 to the unpack record.
  EXPECT_EQ(Appended([](StatisticsMessage& m) {
              m.AddInstallTime().AddInstallInterrupted().AddUnpackTime().AddUnpackInterrupted();
            }),
            "&install_time=12&interrupted=1&unpack_time=3&interrupted=0");
  // Here amount_of_data appears twice: first the current part's download record, then the 77 kept
  // for the update as a whole.
  EXPECT_EQ(Appended([](StatisticsMessage& m) {
              m.AddDownloadAmountOfData().AddDownloadInterrupted().AddTorrentHashFail().AddTypeLaunch().AddAmountOfData();
            }),
            "&amount_of_data=8589934591&interrupted=1&torrent_hash_fail=4&type_launch=manual&amount_of_data=77");
  // Records that are missing read as empty ones.
  ASSERT_TRUE(Chains().SetCurrentPart(L"content"));
  // The client's 12 seconds must not show up for content, and the version parameters take their
  // prefix from the current part.
  EXPECT_EQ(Appended([](StatisticsMessage& m) { m.AddInstallTime().AddDownloadVersions(); }),
            "&install_time=0&content_version_from=unknown&content_version_to=unknown");
}

TEST_F(StatisticsMessageBuildersTest, CdnStatistics) {
  // Without a download record no time has been measured, and the speeds must come out as 0 rather
  // than fail on a division by zero seconds.
  EXPECT_EQ(Appended([](StatisticsMessage& m) { m.AddCdnStats(); }),
            "&clean_average_speed_via_cdn=0&average_speed_via_cdn=0&clean_average_speed_via_staticseeds=0"
            "&average_speed_via_staticseeds=0&clean_average_speed_via_p2p=0&average_speed_via_p2p=0"
            "&cdn_stats=%7B%22%22%3A%220%22%7D");
  {
    auto data = records.LockUpdateData();
    data->cdn_name = L"edge \xFC";
    StatisticsEventMaps& maps = data->download_records["client"].stats;
    // Speeds are bytes over these 4 seconds, in whole KiB per second. Clean CDN bytes are summed
    // over both names: 12288 + 4096 = 16384, which gives 4. All CDN bytes are 20479, just under 5
    // KiB per second, and are rounded down to 4. The static seeds' 8192 give 2, and as they were
    // not added as clean, the clean figure stays 0.
    maps.seconds = 4;
    maps.AddCleanBytes(StatisticsEventMaps::SOURCE_CDN, L"a", 4096 * 3);
    maps.AddCleanBytes(StatisticsEventMaps::SOURCE_CDN, L"b", 4096);
    maps.AddBytes(StatisticsEventMaps::SOURCE_CDN, L"a", 4096 * 5 - 1);
    maps.AddBytesUnnamed(StatisticsEventMaps::SOURCE_STATIC_SEEDS, 8192);
  }
  // Unescaped, the last value is the JSON object {"edge ü":"4"}: the wide character FC is sent as
  // its two UTF-8 bytes, C3 BC.
  EXPECT_EQ(Appended([](StatisticsMessage& m) { m.AddCdnStats(); }),
            "&clean_average_speed_via_cdn=4&average_speed_via_cdn=4&clean_average_speed_via_staticseeds=0"
            "&average_speed_via_staticseeds=2&clean_average_speed_via_p2p=0&average_speed_via_p2p=0"
            "&cdn_stats=%7B%22edge%20%C3%BC%22%3A%224%22%7D");
}

}  // namespace
