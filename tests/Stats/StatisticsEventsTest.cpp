/*
 * Tells the collector about launcher, update and integrity steps and compares the requests that
 * reach the local sink with the expected text. A step goes through Report, which holds the
 * collector's lock; the collector sends short events to one endpoint and fuller launcher messages
 * to another, and TakeSent returns what came on both since its previous call. A test that looks at
 * requests connects the endpoints first, while one that looks at the records alone can leave them
 * unconnected. What a step sends depends on shared state: the chain's current part, the versions
 * in the preferences and the phases held by the keeper.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Config/qxCommandLine.h"
#include "Stats/CollectorTestFixture.h"

namespace {

using qx::test::CollectorTest;
using Strings = std::vector<std::string>;

class StatisticsCollectorEventsTest : public CollectorTest {};

TEST_F(StatisticsCollectorEventsTest, StartWithAndWithoutPostInstall) {
  ConnectBoth();
  Report([](StatisticsCollector& c) { c.Events().OnLauncherStarted(qx::utils::CommandLine({L"-background"})); });
  Sent sent = TakeSent();
  EXPECT_EQ(sent.events, Strings{"launcher_started"});
  EXPECT_TRUE(sent.launcher.empty());
  // The fixture's settings carry a speed limit of 2048, and the start of the launcher notes in the
  // report that there is one.
  EXPECT_TRUE(collector.Records().LockReport()->download_speed_limited);

  Report([](StatisticsCollector& c) { c.Events().OnLauncherStarted(qx::utils::CommandLine({L"-postinstall"})); });
  sent = TakeSent();
  EXPECT_EQ(sent.events, Strings{"launcher_started"});
  // The post-install switch adds a launcher message; the start event itself is the same in both
  // runs.
  EXPECT_EQ(sent.launcher, Strings{"client_installation_finished"});
}

TEST_F(StatisticsCollectorEventsTest, TheLauncherEndpointComesFromTheSettings) {
  // Nothing set by hand: OnLauncherStarted gives the launcher endpoint its URL.
  Report([this](StatisticsCollector& c) { c.Keeper().SetEventsUrl(service->Url("/stats/e")); });
  // A dead endpoint first: the message can arrive only if OnLauncherStarted replaces it with the
  // service URL from the settings.
  sender.GetMessenger(StatisticsMessage::KIND_LAUNCHER)->SetUrl("http://127.0.0.1:1/");
  Report([](StatisticsCollector& c) { c.Events().OnLauncherStarted(qx::utils::CommandLine({L"-postinstall"})); });
  EXPECT_EQ(TakeSent().launcher, Strings{"client_installation_finished"});
}

TEST_F(StatisticsCollectorEventsTest, ClosingBeforeAndAfterTheInstallation) {
  ConnectBoth();
  EnterPart(L"client");
  Report([](StatisticsCollector& c) { c.Events().OnLauncherClosed(); });
  // With these four parts completed the installation counts as finished, and the same call then
  // sends the plain event without chain and part.
  for (const wchar_t* part : {L"launcher", L"client", L"content", L"hdcontent"}) CompletePart(part, L"2.0");
  Report([](StatisticsCollector& c) { c.Events().OnLauncherClosed(); });
  EXPECT_EQ(TakeSent().events,
            (Strings{"launcher_closed_before_installation_finished&chain_id=hd1&part_id=client", "launcher_closed"}));
}

TEST_F(StatisticsCollectorEventsTest, KeysOfEmptyValues) {
  ConnectBoth();
  // Before the first part kind 0 leaves the part out; an empty text is "unknown" in kind 1.
  Prefs()->SetLang(L"");
  Report([](StatisticsCollector& c) {
    c.Events().OnPartUpdateStarted();
    // 7 is not a phase that the messages have a name for, so it is sent as process_name=other.
    c.Events().OnErrorOccurred(static_cast<StatisticsReportKeeper::Phase>(7));
  });
  EnterPart(L"client");
  // Emptied after the part is entered, so the integrity message has a part but no version and says
  // client_version=unknown.
  Prefs()->SetValue(L"client", L"");
  Report([](StatisticsCollector& c) { c.Events().OnIntegrityRequest(); });
  const Sent sent = TakeSent();
  EXPECT_EQ(sent.events, (Strings{"part_update_started&chain_id=hd1", "integrity_request&chain_id=hd1&part_id=client"}));
  ASSERT_EQ(sent.launcher.size(), 2u);
  EXPECT_EQ(sent.launcher[0], "error_occurred&game_language=unknown&app_type_id=incomplete&chain_id=hd1"
                              "&process_name=other");
  EXPECT_TRUE(qx::test::MatchesTemplate(sent.launcher[1], "integrity_game_part_started&game_language=unknown"
                                                          "&client_version=unknown&type_launch=auto"
                                                          "&transaction_id={HEX32}"));
}

TEST_F(StatisticsCollectorEventsTest, CancellingPausesOnlyAGamePart) {
  ConnectBoth();
  EnterPart(L"launcher");
  Report([](StatisticsCollector& c) {
    // The report phase decides which interruption flag of the report is set, and the part's own
    // phase decides which record is marked, so both need a value: the first is set here, the
    // second by the start of the download.
    c.Keeper().SetReportPhase(StatisticsReportKeeper::PHASE_DOWNLOAD);
    c.Events().OnPartDownloadStarted(L"1.1");
    c.Events().OnInstallationInterrupted();
  });
  Sent sent = TakeSent();
  EXPECT_EQ(sent.events, (Strings{"part_download_started&chain_id=hd1&part_id=launcher",
                                  "installation_interrupted&chain_id=hd1&part_id=launcher"}));
  // The launcher is not a game part, so neither its download nor its interruption makes a launcher
  // message.
  EXPECT_TRUE(sent.launcher.empty());
  {
    const auto report = collector.Records().LockReport();
    EXPECT_TRUE(report->interrupted);
    EXPECT_TRUE(report->download_interrupted);
    EXPECT_TRUE(collector.Records().LockUpdateData()->download_records["launcher"].interrupted);
  }

  EnterPart(L"client");
  Report([](StatisticsCollector& c) {
    c.Events().OnGameInstallationStarted(L"client", L"5.1");
    // This call gets no version, so the 5.1 in the pause message is the one given to
    // OnGameInstallationStarted; the 5.0 comes from the preferences.
    c.Events().OnPartUnpackStarted();
    c.Events().OnInstallationInterrupted();
  });
  sent = TakeSent();
  ASSERT_EQ(sent.launcher.size(), 3u);
  EXPECT_EQ(sent.launcher[2], "pause_game_process&game_language=de&app_type_id=incomplete&part_id=client"
                              "&client_version_from=5.0&client_version_to=5.1&chain_id=hd1&process_name=unpack");
  EXPECT_TRUE(collector.Records().LockUpdateData()->unpack_records["client"].interrupted);
}

TEST_F(StatisticsCollectorEventsTest, AFailedInstallSendsOnlyItsEndButKeepsItsTime) {
  qx::test::ManualTicks ticks;
  ConnectBoth();
  EnterPart(L"client");
  Report([](StatisticsCollector& c) { c.Events().OnPartInstallStarted(); });
  // These 3000 ms on the manual clock become the 3 seconds in the install record.
  ticks.Advance(3000);
  Report([](StatisticsCollector& c) { c.Events().OnPartInstallFinished(false); });
  const Sent sent = TakeSent();
  EXPECT_EQ(sent.events, (Strings{"part_install_started&chain_id=hd1&part_id=client",
                                  "part_install_finished&chain_id=hd1&part_id=client"}));
  ASSERT_EQ(sent.launcher.size(), 1u);
  EXPECT_EQ(sent.launcher[0].rfind("game_part_install_started&", 0), 0u);
  EXPECT_EQ(collector.Records().LockUpdateData()->install_records["client"].seconds, 3u);
  // Failure ends the part's phase as well, so a later interruption would not mark this install.
  EXPECT_EQ(collector.Keeper().GetPartPhase(), StatisticsReportKeeper::PHASE_NONE);
}

TEST_F(StatisticsCollectorEventsTest, ADownloadOfNoBytesSendsNoGameEvent) {
  ConnectBoth();
  EnterPart(L"client");
  Report([](StatisticsCollector& c) {
    c.Events().OnPartDownloadStarted(L"5.1");
    c.Events().OnPartDownloadFinished();
  });
  const Sent sent = TakeSent();
  EXPECT_EQ(sent.events, (Strings{"part_download_started&chain_id=hd1&part_id=client",
                                  "part_download_finished&chain_id=hd1&part_id=client"}));
  ASSERT_EQ(sent.launcher.size(), 1u);
  EXPECT_EQ(sent.launcher[0].rfind("game_part_download_started&", 0), 0u);
  // Looked up with count, because the index operator would create the very record whose absence is
  // checked.
  EXPECT_EQ(collector.Records().LockUpdateData()->download_records.count("client"), 0u);
}

TEST_F(StatisticsCollectorEventsTest, ANewDownloadKeepsTheInterruptionOfTheLastOne) {
  EnterPart(L"client");
  {
    auto data = collector.Records().LockUpdateData();
    // Stands for a download that was cut short: the new start must keep this flag while it clears
    // the 99 bytes and sets the versions.
    data->download_records["client"].interrupted = true;
    data->download_records["client"].amount_of_data = 99;
  }
  Report([](StatisticsCollector& c) { c.Events().OnPartDownloadStarted(L"5.1"); });
  const auto data = collector.Records().LockUpdateData();
  const StatisticsEventRecord& record = data->download_records["client"];
  EXPECT_TRUE(record.interrupted);
  EXPECT_EQ(record.amount_of_data, 0u);
  EXPECT_EQ(record.version_from, "5.0");
  EXPECT_EQ(record.version_to, "5.1");
  EXPECT_EQ(collector.Keeper().GetPartPhase(), StatisticsReportKeeper::PHASE_DOWNLOAD);
}

TEST_F(StatisticsCollectorEventsTest, TheInstallationStartsOncePerReport) {
  ConnectBoth();
  EnterPart(L"client");
  Report([](StatisticsCollector& c) {
    c.Events().OnGameInstallationStarted(L"launcher", L"1.1");  // a system part starts nothing
    c.Events().OnGameInstallationStarted(L"client", L"5.1");
    c.Events().OnGameInstallationStarted(L"content", L"3.1");
  });
  const Sent sent = TakeSent();
  EXPECT_EQ(sent.events, Strings{"game_installation_started&chain_id=hd1"});
  ASSERT_EQ(sent.launcher.size(), 1u);
  EXPECT_EQ(sent.launcher[0].rfind("game_installation_started&", 0), 0u);
  // Each call adds its part to the targets, the launcher too, although the three calls together
  // announce one installation.
  EXPECT_EQ(collector.Records().LockReport()->targets, (std::set<std::string>{"client", "content", "launcher"}));
}

TEST_F(StatisticsCollectorEventsTest, IntegrityEvents) {
  ConnectBoth();
  EnterPart(L"client");
  Report([](StatisticsCollector& c) {
    c.Events().OnIntegrityRequest();
    c.Events().OnIntegrityStarted();
    // More than 32 bits can hold, so the amount must stay 64 bits wide on its way into the
    // message.
    c.Events().OnIntegrityFinished(123456789012ull);
  });
  collector.Records().LockUpdateData()->integrity_launched_manually = true;
  Report([](StatisticsCollector& c) { c.Events().OnIntegrityRequest(); });
  const Sent sent = TakeSent();
  EXPECT_EQ(sent.events, (Strings{"integrity_request&chain_id=hd1&part_id=client",
                                  "integrity_started&chain_id=hd1&part_id=client",
                                  "integrity_finished&chain_id=hd1&part_id=client",
                                  "integrity_request&chain_id=hd1&part_id=client"}));
  // Four calls make three launcher messages, because OnIntegrityStarted sends an event alone.
  ASSERT_EQ(sent.launcher.size(), 3u);
  EXPECT_TRUE(qx::test::MatchesTemplate(
      sent.launcher[0], "integrity_game_part_started&game_language=de&client_version=5.0&type_launch=auto"
                        "&transaction_id={HEX32}"));
  EXPECT_TRUE(qx::test::MatchesTemplate(
      sent.launcher[1], "integrity_game_part_finished&game_language=de&client_version=5.0"
                        "&amount_of_data=123456789012&transaction_id={HEX32}"));
  // The last 32 characters are the transaction id; the finish must carry the id of its start so
  // that the two can be matched.
  EXPECT_EQ(sent.launcher[0].substr(sent.launcher[0].size() - 32), sent.launcher[1].substr(sent.launcher[1].size() - 32));
  EXPECT_NE(sent.launcher[2].find("&type_launch=manual&"), std::string::npos);
}

TEST_F(StatisticsCollectorEventsTest, LaunchingBeforeTheInstallationEnds) {
  ConnectBoth();
  EnterPart(L"content");
  Report([](StatisticsCollector& c) { c.Events().OnGameLaunched(L""); });
  const Sent sent = TakeSent();
  // Only the parts before the current one report their versions.
  EXPECT_EQ(sent.launcher, Strings{"game_launched&chain_id=hd1&app_type_id=incomplete&game_language=de"
                                   "&windows_scaling=100&parameter_name=unknown&launcher_version=1.0"
                                   "&client_version=5.0"});
  EXPECT_EQ(sent.events,
            Strings{"game_launched_before_install&chain_id=hd1&part_id=content&app_type_id=incomplete"});
}

TEST_F(StatisticsCollectorEventsTest, WithoutAnEventsUrlThePendingReportWaits) {
  // The messenger knows the sink, the collector no events URL.
  sender.GetMessenger(StatisticsMessage::KIND_EVENTS)->SetUrl(service->Url("/stats/e"));
  ConnectLauncher();
  Report([](StatisticsCollector& c) {
    c.Keeper().SetReportPending();
    c.Keeper().SetReportPhase(StatisticsReportKeeper::PHASE_UNPACK);
    c.OnGameInstallationFinished();
  });
  EXPECT_TRUE(TakeSent().reports.empty());
  // The pending mark and the phase stay as they were set; a report that is sent clears both, as
  // the next test shows.
  EXPECT_TRUE(collector.Keeper().IsReportPending());
  EXPECT_EQ(collector.Keeper().GetReportPhase(), StatisticsReportKeeper::PHASE_UNPACK);
}

TEST_F(StatisticsCollectorEventsTest, AfterAReportTheEventsUrlIsNeededAgain) {
  ConnectBoth();
  collector.Records().LockReport()->download_speed_limited = true;
  collector.Records().LockReport()->files_count_ic = 4;
  Report([](StatisticsCollector& c) {
    // OnGameInstallationFinished sends a report when one is pending and the collector has an
    // events URL, so both are arranged first.
    c.Keeper().SetReportPending();
    c.Keeper().SetReportPhase(StatisticsReportKeeper::PHASE_DOWNLOAD);
    c.OnGameInstallationFinished();
  });
  const Sent sent = TakeSent(1);
  ASSERT_EQ(sent.reports.size(), 1u);
  EXPECT_NE(sent.reports[0].find("<files_count_ic>4</files_count_ic>"), std::string::npos);
  // The collector forgets its events URL while the messenger keeps its own, or the end mark of
  // TakeSent could not have arrived.
  EXPECT_TRUE(collector.Keeper().GetEventsUrl().empty());
  EXPECT_FALSE(collector.Keeper().IsReportPending());
  EXPECT_EQ(collector.Keeper().GetReportPhase(), StatisticsReportKeeper::PHASE_NONE);
  const auto report = collector.Records().LockReport();
  EXPECT_TRUE(report->download_speed_limited);  // kept across reports
  EXPECT_EQ(report->files_count_ic, 0);
}

// A report closes an installation: the next one tells its launch availability again.
TEST_F(StatisticsCollectorEventsTest, AfterAReportTheLaunchAvailabilityIsToldAgain) {
  ConnectBoth();
  // With these three parts complete the game can be launched while hdcontent is still being
  // installed.
  CompletePart(L"launcher", L"1.0");
  CompletePart(L"client", L"5.0");
  CompletePart(L"content", L"3.0");
  EnterPart(L"hdcontent");
  const auto start = [](StatisticsCollector& c) { c.Events().OnGameInstallationStarted(L"hdcontent", L"7.1"); };
  Report(start);
  // A repeated start within one installation adds neither event, so the three starts give two of
  // each below, not three.
  Report(start);
  Report([](StatisticsCollector& c) {
    c.Keeper().SetReportPending();
    c.OnGameInstallationFinished();
  });
  // The report emptied the collector's events URL, so the next installation needs it set again.
  ConnectBoth();
  Report(start);
  const Sent sent = TakeSent(1);
  EXPECT_EQ(sent.reports.size(), 1u);
  EXPECT_EQ(std::count(sent.events.begin(), sent.events.end(), "game_launch_available&chain_id=hd1"), 2);
  EXPECT_EQ(std::count(sent.events.begin(), sent.events.end(), "game_installation_started&chain_id=hd1"), 2);
}

TEST_F(StatisticsCollectorEventsTest, TheVersionsAtStartAreTakenOncePerInstallation) {
  Report([](StatisticsCollector& c) { c.Keeper().OnUpdateActivityCreated(); });
  // Changed between the two calls: the client must still show 5.0, its version at the first one.
  Prefs()->SetValue(L"client", L"5.5");
  Report([](StatisticsCollector& c) { c.Keeper().OnUpdateActivityCreated(); });
  const auto data = collector.Records().LockUpdateData();
  EXPECT_EQ(data->versions_at_start.at("client"), "5.0");
  EXPECT_EQ(data->versions_at_start.at("locale"), "unknown");  // every declared part
  EXPECT_EQ(data->versions_at_start.size(), 5u);
}

TEST_F(StatisticsCollectorEventsTest, TheInstallationIdIsWidened) {
  // The fixture read its id in SetUp and TakeSent matches event requests by it, so a test that
  // changes the id here cannot use TakeSent afterwards.
  collector.Records().LockReport()->id = "ABC123";
  EXPECT_EQ(collector.GetInstallationId(), L"ABC123");
}

}  // namespace
