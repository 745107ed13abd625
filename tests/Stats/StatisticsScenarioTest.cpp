// A whole run of the launcher as the statistics see it: the collector's events in the
// order the shell and the update report them, sent to the local statistics sink.
#include <gtest/gtest.h>

#include <map>

#include "Config/qxCommandLine.h"
#include "Stats/CollectorTestFixture.h"

namespace {

using qx::String;
using qx::test::MatchesTemplate;

using StatisticsScenarioTest = qx::test::CollectorTest;

// Takes four parts through an update: launcher, client, content and hdcontent. The client goes
// through download, unpack and install, while launcher and content only start and finish, and
// hdcontent meets an error. The requests that reach the sink are then split into launcher events,
// part events and the posted report, and each group is checked by itself.
TEST_F(StatisticsScenarioTest, AnUpdateFromStartToEnd) {
  qx::test::ManualTicks ticks;

  // Two messages are expected from this start: launcher_started at the events address and, with
  // -postinstall, client_installation_finished at the launcher address.
  Report([](StatisticsCollector& c) { c.Events().OnLauncherStarted(qx::utils::CommandLine({L"-postinstall"})); });
  Report([](StatisticsCollector& c) { c.Keeper().OnUpdateActivityCreated(); });
  EnterPart(L"launcher");
  Report([](StatisticsCollector& c) { c.Events().OnUpdateRequest(); });
  // Event queries are added to this address, and the report is posted to stats/ below it, which
  // gives /stats/e/stats/.
  Report([&](StatisticsCollector& c) { c.Keeper().SetEventsUrl(service->Url("/stats/e")); });
  // The launcher part sends only its update start and finish. Its new version is remembered all
  // the same and returns in game_installation_finished as launcher_version_to=1.1.
  Report([](StatisticsCollector& c) {
    c.Events().OnPartUpdateStarted();
    c.Events().OnGameInstallationStarted(L"launcher", L"1.1");
    c.Events().OnPartUpdateFinished();
  });
  CompletePart(L"launcher", L"1.1");

  EnterPart(L"client");
  Report([](StatisticsCollector& c) {
    c.Events().OnPartUpdateStarted();
    c.Events().OnGameInstallationStarted(L"client", L"5.1");
    c.Events().OnPartDownloadStarted(L"5.1");
  });
  {
    // What the download actions count.
    auto data = collector.Records().LockUpdateData();
    // These amounts lead to the speeds expected below, in units of 1024 bytes a second: over 2
    // seconds, 4096 clean bytes give 2 and 6144 bytes give 3, and the P2P amounts 2048 and 4096
    // give 1 and 2. The named CDN bytes also fill cdn_stats, where cdn.example has the value 2.
    data->cdn_name = L"cdn.example";
    StatisticsEventRecord& record = data->download_records["client"];
    record.amount_of_data = 1000;
    record.stats.seconds = 2;
    record.stats.hash_failures = 1;
    record.stats.AddCleanBytes(StatisticsEventMaps::SOURCE_CDN, L"cdn.example", 4096);
    record.stats.AddBytes(StatisticsEventMaps::SOURCE_CDN, L"cdn.example", 6144);
    record.stats.AddCleanBytesUnnamed(StatisticsEventMaps::SOURCE_P2P, 2048);
    record.stats.AddBytesUnnamed(StatisticsEventMaps::SOURCE_P2P, 4096);
  }
  Report([](StatisticsCollector& c) {
    c.Events().OnPartDownloadFinished();
    c.Events().OnPartUnpackStarted();
    // Has to fall between the unpack calls: the mark shows up as interrupted=1 in
    // game_part_unpack_finished, although the unpack itself reports true, while the download and
    // install events still say 0.
    c.Keeper().MarkInterrupted();  // a file operation gave up during the unpack
    c.Events().OnPartUnpackFinished(true);
    c.Events().OnPartInstallStarted();
  });
  // Of the client's steps only the install takes time on this clock, so install_time is 7 and
  // unpack_time is 0.
  ticks.Advance(7000);
  Report([](StatisticsCollector& c) {
    c.Events().OnPartInstallFinished(true);
    c.Keeper().SetReportPending();
    c.Events().OnPartUpdateFinished();
  });
  CompletePart(L"client", L"5.1");

  // A part that follows the client starts no second installation: game_installation_started
  // appears once in each expected list.
  EnterPart(L"content");
  Report([](StatisticsCollector& c) {
    c.Events().OnPartUpdateStarted();
    c.Events().OnGameInstallationStarted(L"content", L"3.1");
    c.Events().OnPartUpdateFinished();
  });
  CompletePart(L"content", L"3.1");

  EnterPart(L"hdcontent");
  Report([](StatisticsCollector& c) {
    c.Events().OnPartUpdateStarted();
    c.Events().OnGameInstallationStarted(L"hdcontent", L"7.1");
    // The phase given here becomes process_name=download in error_occurred. That event carries the
    // versions of the current part, hdcontent 7.0 to 7.1, and not those of the client.
    c.Events().OnErrorOccurred(StatisticsReportKeeper::PHASE_DOWNLOAD);
    c.Events().OnPartUpdateFinished();
  });
  CompletePart(L"hdcontent", L"7.1");
  ticks.Advance(60000);

  // This call goes to the collector itself and not to Events. It clears the events address, as the
  // next line checks, yet the events reported after it still arrive at /stats/e.
  Report([](StatisticsCollector& c) { c.OnGameInstallationFinished(); });
  EXPECT_TRUE(collector.Keeper().GetEventsUrl().empty());
  Report([](StatisticsCollector& c) {
    c.Events().OnGameLaunched(L"-fullscreen 1");
    c.Events().OnLauncherClosed();
  });

  // {EVENT_DATE} and, further down, {HEX32} stand for times and transaction ids, which differ in
  // each run.
  const std::string head1 = "?installation_id=" + id + "&event_date={EVENT_DATE}&application_id=altv&session_id=" +
                            kSessionId;
  const auto launcher = [&](const std::string& event, const std::string& rest) {
    return "/stats/l/launcher/" + event + head1 + rest;
  };
  const auto events = [&](const std::string& event, const std::string& rest) {
    return "/stats/e/nginx_stats?installation_id=" + id + "&event=" + event + rest;
  };
  const std::string clientVersions = "&client_version_from=5.0&client_version_to=5.1";
  // Listed in sending order, as the comparison goes by index. app_type_id is incomplete up to the
  // client's install and hd from the hdcontent error on. The order of keys differs between events
  // and is part of what is checked.
  const std::vector<std::string> expectedLauncher = {
      launcher("client_installation_finished", ""),
      launcher("update_request",
               "&app_type_id=incomplete&game_language=de&chain_id=hd1&auto_updates=0&enable_update_seeding=1"
               "&auto_update_check=0&launcher_version=1.0&client_version=5.0&content_version=3.0"
               "&hdcontent_version=7.0"),
      launcher("game_installation_started",
               "&chain_id=hd1&is_this_first_game=1&game_language=de&auto_update_start_installation=0" +
                   clientVersions + "&transaction_id={HEX32}"),
      launcher("game_part_download_started", "&app_type_id=incomplete&chain_id=hd1&game_language=de&speed_limit=1"
                                             "&value_speed_limit=2" +
                                                 clientVersions + "&transaction_id={HEX32}"),
      launcher("game_part_download_finished",
               "&app_type_id=incomplete&chain_id=hd1&game_language=de" + clientVersions +
                   "&speed_limit=1&value_speed_limit=2&amount_of_data=1000&interrupted=0"
                   "&clean_average_speed_via_cdn=2&average_speed_via_cdn=3&clean_average_speed_via_staticseeds=0"
                   "&average_speed_via_staticseeds=0&clean_average_speed_via_p2p=1&average_speed_via_p2p=2"
                   "&cdn_stats=%7B%22cdn.example%22%3A%222%22%7D&torrent_hash_fail=1&transaction_id={HEX32}"),
      launcher("game_part_unpack_started",
               "&app_type_id=incomplete&chain_id=hd1&game_language=de" + clientVersions + "&transaction_id={HEX32}"),
      launcher("game_part_unpack_finished", "&game_language=de" + clientVersions +
                                                "&app_type_id=incomplete&chain_id=hd1&unpack_time=0&interrupted=1"
                                                "&transaction_id={HEX32}"),
      launcher("game_part_install_started",
               "&app_type_id=incomplete&chain_id=hd1&game_language=de" + clientVersions + "&transaction_id={HEX32}"),
      launcher("game_part_install_finished", clientVersions +
                                                 "&game_language=de&chain_id=hd1&app_type_id=incomplete"
                                                 "&install_time=7&interrupted=0&transaction_id={HEX32}"),
      launcher("error_occurred", "&game_language=de&hdcontent_version_from=7.0&hdcontent_version_to=7.1"
                                 "&app_type_id=hd&chain_id=hd1&process_name=download"),
      launcher("game_installation_finished",
               "&chain_id=hd1&app_type_id=hd&game_language=de&transaction_id={HEX32}"
               "&launcher_version_from=1.0&launcher_version_to=1.1" +
                   clientVersions +
                   "&content_version_from=3.0&content_version_to=3.1&hdcontent_version_from=7.0"
                   "&hdcontent_version_to=7.1"),
      launcher("game_launched", "&chain_id=hd1&app_type_id=hd&game_language=de&windows_scaling=100"
                                "&parameter_name=-fullscreen%201&launcher_version=1.1&client_version=5.1"
                                "&content_version=3.1"),
  };
  // These queries hold no time and no transaction id, so they are compared as plain text.
  // game_launch_available comes only after the hdcontent part has started.
  const std::vector<std::string> expectedEvents = {
      events("launcher_started", ""),
      events("part_update_started", "&chain_id=hd1&part_id=launcher"),
      events("part_update_finished", "&chain_id=hd1&part_id=launcher"),
      events("part_update_started", "&chain_id=hd1&part_id=client"),
      events("game_installation_started", "&chain_id=hd1"),
      events("part_download_started", "&chain_id=hd1&part_id=client"),
      events("part_download_finished", "&chain_id=hd1&part_id=client"),
      events("part_unpack_started", "&chain_id=hd1&part_id=client"),
      events("part_unpack_finished", "&chain_id=hd1&part_id=client"),
      events("part_install_started", "&chain_id=hd1&part_id=client"),
      events("part_install_finished", "&chain_id=hd1&part_id=client"),
      events("part_update_finished", "&chain_id=hd1&part_id=client"),
      events("part_update_started", "&chain_id=hd1&part_id=content"),
      events("part_update_finished", "&chain_id=hd1&part_id=content"),
      events("part_update_started", "&chain_id=hd1&part_id=hdcontent"),
      events("game_launch_available", "&chain_id=hd1"),
      events("part_update_finished", "&chain_id=hd1&part_id=hdcontent"),
      events("game_installation_finished", "&chain_id=hd1"),
      events("game_launched_after_install", "&chain_id=hd1&app_type_id=hd"),
      events("launcher_closed", ""),
  };

  // The number to wait for is 12 launcher requests, 20 events and 1 report, 33 in all, so a
  // message added to the run needs a row in one of the lists.
  const auto records =
      qx::test::WaitForRecords(*service, expectedLauncher.size() + expectedEvents.size() + 1);
  // The two endpoints have a messenger each: each keeps its own order.
  std::vector<std::string> launcherTargets, eventTargets;
  std::vector<std::string> reports;
  for (const auto& record : records) {
    // The method is tested first because the report's address also starts with /stats/e and would
    // otherwise land among the events.
    if (record.method == "POST") {
      EXPECT_EQ(record.target, "/stats/e/stats/");
      reports.push_back(record.body);
    } else if (record.target.rfind("/stats/l/", 0) == 0) {
      launcherTargets.push_back(record.target);
    } else {
      eventTargets.push_back(record.target);
    }
  }
  ASSERT_EQ(launcherTargets.size(), expectedLauncher.size());
  for (std::size_t i = 0; i < expectedLauncher.size(); ++i) {
    EXPECT_TRUE(MatchesTemplate(launcherTargets[i], expectedLauncher[i]))
        << launcherTargets[i] << "\n" << expectedLauncher[i];
  }
  EXPECT_EQ(eventTargets, expectedEvents);

  // A step's start and end carry the same transaction id, and each step its own.
  std::vector<std::string> ids;
  for (const std::string& target : launcherTargets) {
    const auto at = target.find("&transaction_id=");
    // The key with its & and = is 16 characters long, and the id after it is 32. Launcher events
    // without an id add an empty string, so that ids keeps the same indexes as launcherTargets.
    ids.push_back(at == std::string::npos ? "" : target.substr(at + 16, 32));
  }
  EXPECT_EQ(ids[2], ids[10]);  // installation
  EXPECT_EQ(ids[3], ids[4]);   // download
  EXPECT_EQ(ids[5], ids[6]);   // unpack
  EXPECT_EQ(ids[7], ids[8]);   // install
  // A set drops repeats, so a size of 4 proves that the installation and the three steps each have
  // their own id.
  EXPECT_EQ(std::set<std::string>({ids[2], ids[3], ids[5], ids[7]}).size(), 4u);

  ASSERT_EQ(reports.size(), 1u);
  std::string golden = qx::test::GoldenXml("report_scenario.xml");
  // The installation id comes from the fixture, so it is put into the stored text before matching;
  // the 4 is the length of {ID}, and only its first occurrence is replaced.
  golden.replace(golden.find("{ID}"), 4, id);
  EXPECT_TRUE(MatchesTemplate(reports[0], golden)) << reports[0];
}

}  // namespace
