// What the collector's table counts: the report fields it fills by their members,
// and the launcher's own events around its runs, against the local statistics sink.
#include "Activities/CollectorStatistics.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Config/qxCommandLine.h"
#include "Stats/CollectorTestFixture.h"
#include "Support/OwnStatistics.h"
#include "Support/RecordedStatisticsSettings.h"

namespace {

using Strings = std::vector<std::string>;

class CollectorStatisticsTest : public ::testing::Test {
 protected:
  void SetUp() override { settings.currentPart = L"client"; }

  // A new CollectorStatistics is built for each event, so a total that grows over several calls
  // must be held by the collector behind it.
  void Count(const UpdateEvent& event) { CollectorStatistics(statistics.Collector()).Count(event); }
  // The handle from LockReport is a temporary that ends with this statement, so expectations read
  // a snapshot and hold nothing.
  StatisticsReport CopyOfReport() { return *statistics.Records().LockReport(); }

  qx::test::RecordedStatisticsSettings settings;
  // Takes the address of settings, which must stay declared above it: members are built in this
  // order and destroyed in reverse.
  qx::test::CaseStatistics statistics{&settings};
};

TEST_F(CollectorStatisticsTest, IntegrityFilesRepaired) {
  // 4000000000 is past the signed 32-bit range, so the sum 100 + 4000000000 + 7 = 4000000107 also
  // catches a size read as signed.
  for (const std::uint32_t size : {100u, 4000000000u, 7u}) Count(event::IntegrityFileRepaired{size});
  const auto report = CopyOfReport();
  EXPECT_EQ(report.files_count_ic, 3u);
  EXPECT_EQ(report.files_size_ic, 4000000107ull);
  EXPECT_TRUE(statistics.Collector().Keeper().IsReportPending());
}

TEST_F(CollectorStatisticsTest, TheTorrentSessionsUploadAtItsEnd) {
  qx::ptp::SessionStatus status;
  // Needs 33 bits: cut to 32 bits, the value would come out as 7.
  status.total_upload = 0x100000007ll;
  Count(event::TorrentSessionEnded{status});
  EXPECT_EQ(CopyOfReport().upload_size, static_cast<std::uint64_t>(status.total_upload));
}

// The launcher's events send what its window and application sent before they
// were events, and keep the same records.
class LauncherEventsTest : public qx::test::CollectorTest {
 protected:
  // The names of the messages, without their keys.
  static Strings Names(const Strings& messages) {
    Strings names;
    // A message with neither separator is kept whole, since find_first_of then gives npos.
    for (const std::string& message : messages) names.push_back(message.substr(0, message.find_first_of("&?")));
    return names;
  }
};

TEST_F(LauncherEventsTest, EachKindSendsItsMessagesAndKeepsItsRecords) {
  ConnectBoth();
  EnterPart(L"client");
  const qx::utils::CommandLine afterInstall({L"-postinstall"});
  // Takes a new copy at each call, so one condition can be evaluated before and after the event.
  const auto report = [this] { return *collector.Records().LockReport(); };
  const auto data = [this] { return *collector.Records().LockUpdateData(); };
  struct Case {
    const char* name;
    LauncherEvent event;
    Strings events;
    Strings launcher;
    // Null where the case checks no record; it must be tested before the call, as calling an empty
    // std::function throws.
    std::function<bool()> kept;  // the record the kind keeps
  } cases[] = {
      {"started", event::LauncherStarted{afterInstall}, {"launcher_started"}, {"client_installation_finished"},
       [&] { return report().download_speed_limited; }},
      {"closed", event::LauncherClosed{}, {"launcher_closed_before_installation_finished"}, {}, nullptr},
      {"game launched", event::GameLaunched{L"safe"}, {"game_launched_before_install"}, {"game_launched"}, nullptr},
      {"update cancelled", event::UpdateCancelled{}, {"installation_interrupted"}, {"pause_game_process"},
       [&] { return report().interrupted && report().download_interrupted; }},
      {"integrity asked by the player", event::IntegrityAskedByPlayer{}, {}, {},
       [&] { return data().integrity_launched_manually; }},
      {"integrity asked by the launcher", event::IntegrityRequestAdded{}, {}, {},
       [&] { return !data().integrity_launched_manually; }},
      {"speed limit changed", event::SpeedLimitChanged{}, {}, {}, [&] { return report().download_speed_limited; }},
      {"computer slept", event::ComputerSlept{}, {}, {}, [&] { return report().download_interrupted; }},
      {"work repeated", event::WorkRepeated{}, {}, {}, [&] { return report().download_interrupted; }},
  };
  CollectorStatistics counted(collector);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The update data stays from case to case: the player's check is asked for before the launcher's.
    collector.Records().ResetReport();
    // Set again after each reset, so every event is counted in the download phase; three cases
    // expect download_interrupted.
    Report([](StatisticsCollector& held) { held.Keeper().SetReportPhase(StatisticsReportKeeper::PHASE_DOWNLOAD); });
    if (c.kept) {
      // Shows that the event itself makes the change. The launcher's integrity case passes here
      // only because the player's case before it left integrity_launched_manually true.
      EXPECT_FALSE(c.kept()) << "kept before the event";
    }
    counted.Count(c.event);
    const Sent sent = TakeSent();
    // Whole lists are compared, so an extra, missing or reordered message fails, and an empty list
    // demands that nothing was sent.
    EXPECT_EQ(Names(sent.events), c.events);
    EXPECT_EQ(Names(sent.launcher), c.launcher);
    if (c.kept) {
      EXPECT_TRUE(c.kept());
    }
  }
}

}  // namespace
