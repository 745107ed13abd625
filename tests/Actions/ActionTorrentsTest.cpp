// The torrent download action against the local update service as web seed: files
// under their final names, failures as alerts by torrent id, the finish at the last
// torrent's end or on the once-a-second sample, web seeds put back, torrents without
// payload ended, torrents every web seed refuses ended at once, downloads resumed
// from their partial files, and bytes done that never go down.
#include "Actions/Fetch/ActionTorrents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_status.hpp>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Actions/Run/UpdateContext.h"
#include "Actions/Run/qxAlertFamilies.h"
#include "Base/qxPathVariables.h"
#include "Support/LoopbackPeer.h"
#include "Support/TestTicks.h"
#include "Support/UpdateServiceProcess.h"
#include "Support/WaitFor.h"
#include "Support/Wakes.h"
#include "Torrent/TorrentTestSupport.h"

namespace {

namespace fs = std::filesystem;
namespace lt = libtorrent;
using qx::String;
using qx::test::UpdateServiceProcess;

struct TorrentSeen {
  std::string kind;  // "complete", "renamed", "error", "rename error", "other"
  std::int32_t id = 0;
  std::string name = {};  // the torrent's name, or the error's what text
  std::string message = {};
  std::int32_t count = 0;  // complete: bytes since downloading began
  std::int32_t errorValue = 0;
};

TorrentSeen DescribeTorrentAlert(const qx::Alert& alert) {
  const auto id = static_cast<std::int32_t>(alert.GetContext());
  if (auto* a = dynamic_cast<const qx::ptp_complete_alert*>(&alert))
    return {"complete", id, a->GetTorrentName().ToUtf8(), "", a->GetCount()};
  if (auto* a = dynamic_cast<const qx::ptp_renamed_alert*>(&alert))
    return {"renamed", id, a->GetTorrentName().ToUtf8()};
  if (auto* a = dynamic_cast<const qx::ptp_rename_error*>(&alert))
    return {"rename error", id, a->GetWhat().ToUtf8(), a->GetMessage().ToUtf8()};
  if (auto* a = dynamic_cast<const qx::ptp_error*>(&alert))
    return {"error", id, a->GetWhat().ToUtf8(), a->GetMessage().ToUtf8(), 0, a->GetErrorValue()};
  return {"other", id};
}

class ActionTorrentsTest : public qx::test::TorrentSessionTestOn<qx::test::OwnPreferencesTest> {
 protected:
  void SetUp() override {
    TorrentSessionTestOn::SetUp();
    Prefs()->SetTorrentPort(qx::test::FreeLoopbackPort());
    patch = fs::path(qx::utils::PathVariables::Instance().GetPatchPath());
    fs::create_directories(patch);
  }

  // One step as an owner takes it: run, then take every alert.
  void Step(Action& action) {
    action.Run();
    while (auto alert = action.PopAlert()) seen.push_back(DescribeTorrentAlert(*alert));
  }

  bool RunToEnd(Action& action, std::chrono::milliseconds limit = kTimeout) {
    return qx::test::WaitFor([&] {
      Step(action);
      return action.IsFinished();
    }, limit);
  }

  // Steps until an alert of the kind about the torrent arrives.
  bool StepUntil(Action& action, const std::string& kind, std::int32_t id) {
    return qx::test::WaitFor([&] {
      Step(action);
      for (const TorrentSeen& s : seen) {
        if (s.kind == kind && s.id == id) return true;
      }
      return false;
    }, kTimeout);
  }

  std::vector<TorrentSeen> Of(std::int32_t id) const {
    std::vector<TorrentSeen> result;
    for (const TorrentSeen& s : seen) {
      if (s.id == id) result.push_back(s);
    }
    return result;
  }

  String Download(const std::string& name) const { return Wide(patch / (name + ".download")); }
  // A web seed where nothing listens: the session tries it again and again, and
  // refuses nothing, so only the stall rule ends its torrent.
  static String Unreachable() { return L"http://127.0.0.1:1/missing"; }
  // The torrent of a 200 KiB volume whose one web seed never answers: no payload ever comes.
  std::int32_t AddStalled(ActionTorrents& action, const std::string& name) const {
    return action.AddUnnamedTorrent(Wide(patch), Wide(TorrentOf(name)), Download(name), 200 * 1024, {Unreachable()},
                                    1);
  }
  // The session as the preferences set it, uploading.
  FetchSettings Settings(std::uint32_t stallSeconds = FetchPacing().torrentStallSeconds) {
    FetchSettings settings = UpdateContext::FromPreferences(preferences.Ref(), Paths()).fetch;
    settings.forbidUpload = false;
    settings.pacing.torrentStallSeconds = stallSeconds;
    return settings;
  }

  fs::path patch;
  std::vector<TorrentSeen> seen;
};

TEST_F(ActionTorrentsTest, WebSeedsDeliverEachFileUnderItsFinalName) {
  const std::string first = MakeVolume("pack.qxpkg.001", 700 * 1024 + 5, 65536, 1);
  const std::string second = MakeVolume("pack.qxpkg.002", 300 * 1024, 65536, 2);
  UpdateServiceProcess service(Root());
  // An older file of the final name gives way to the download.
  std::ofstream(patch / "renamed.bin") << "stale";

  ActionTorrents action(Torrents(), L"client", Settings(), UpdateEvents::Silent());
  const std::string url1 = service.Url("/v/pack.qxpkg.001");
  const std::set<String> three{String(url1.c_str()), String((url1 + "?a=1").c_str()), String((url1 + "?a=2").c_str())};
  const std::int32_t unnamed =
      action.AddUnnamedTorrent(Wide(patch), Wide(TorrentOf("pack.qxpkg.001")), Download("pack.qxpkg.001"),
                               static_cast<std::uint32_t>(first.size()), three, 5);
  const std::string url2 = service.Url("/v/pack.qxpkg.002");
  const std::int32_t named = action.AddTorrent(Wide(patch), Wide(TorrentOf("pack.qxpkg.002")), Download("pack.qxpkg.002"),
                                               L"renamed.bin", static_cast<std::uint32_t>(second.size()),
                                               {String(url2.c_str())}, 5);
  ASSERT_NE(unnamed, -1);
  ASSERT_NE(named, -1);

  // Several web seeds get one connection each; a single one the number asked for.
  std::set<String> seeds;
  ASSERT_TRUE(Torrents().GetWebSeeds(unnamed, seeds));
  EXPECT_EQ(seeds, three);
  ASSERT_TRUE(Torrents().GetWebSeeds(named, seeds));
  std::set<String> numbered;
  for (int n = 1; n <= 5; ++n) numbered.insert(String((url2 + "?seed=" + std::to_string(n)).c_str()));
  EXPECT_EQ(seeds, numbered);

  ASSERT_TRUE(RunToEnd(action));
  ASSERT_EQ(Of(unnamed).size(), 1u);
  EXPECT_EQ(Of(unnamed)[0].kind, "complete");
  EXPECT_EQ(Of(unnamed)[0].name, "pack.qxpkg.001");
  // Counted from when the step saw the torrent begin downloading.
  EXPECT_LE(Of(unnamed)[0].count, static_cast<std::int32_t>(first.size()));
  ASSERT_EQ(Of(named).size(), 1u);
  EXPECT_EQ(Of(named)[0].kind, "complete");
  EXPECT_EQ(Of(named)[0].name, "renamed.bin");

  EXPECT_EQ(ReadAll(patch / "pack.qxpkg.001"), first);
  EXPECT_EQ(ReadAll(patch / "renamed.bin"), second);
  EXPECT_FALSE(fs::exists(patch / "pack.qxpkg.001.download"));
  EXPECT_FALSE(fs::exists(patch / "pack.qxpkg.002.download"));
  // Payload bytes: a piece a web seed sent twice counts twice.
  EXPECT_GE(action.GetDownloadedBytes(), static_cast<std::int64_t>(first.size() + second.size()));
  EXPECT_GE(action.GetCompletedBytes(), static_cast<std::int64_t>(first.size() + second.size()));
  // The finished action left nothing in the session.
  EXPECT_FALSE(Torrents().IsValid(unnamed));
  EXPECT_FALSE(Torrents().IsValid(named));
}

TEST_F(ActionTorrentsTest, RefusedTorrentIsReportedAtOnceAndDoesNotHoldTheActionUp) {
  std::ofstream(dir.Path() / "torrents" / "garbage.torrent") << "d4:infoi3ee";
  const struct {
    const char* label;
    fs::path torrent;
  } cases[] = {
      {"missing torrent file", dir.Path() / "torrents" / "missing.torrent"},
      {"not a torrent", dir.Path() / "torrents" / "garbage.torrent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    seen.clear();
    ActionTorrents action(Torrents(), L"client", Settings(), UpdateEvents::Silent());
    EXPECT_EQ(action.AddUnnamedTorrent(Wide(patch), Wide(c.torrent), Download("x"), 10, {}, 5), -1);
    auto alert = action.PopAlert();
    ASSERT_TRUE(alert);
    const TorrentSeen s = DescribeTorrentAlert(*alert);
    EXPECT_EQ(s.kind, "error");
    EXPECT_EQ(s.id, -1);
    EXPECT_EQ(s.name, c.torrent.string());
    EXPECT_EQ(s.message, "create torrent - failed");
    EXPECT_TRUE(RunToEnd(action));
  }
}

TEST_F(ActionTorrentsTest, TheSameTorrentTwiceIsRefusedAndTheFirstKeepsRunning) {
  MakeVolume("pack.qxpkg.001", 200 * 1024);
  UpdateServiceProcess service(Root());
  ActionTorrents action(Torrents(), L"client", Settings(), UpdateEvents::Silent());
  const std::set<String> none{String(service.Url("/missing").c_str())};
  const std::int32_t id = action.AddUnnamedTorrent(Wide(patch), Wide(TorrentOf("pack.qxpkg.001")), Download("a"), 200 * 1024, none, 1);
  ASSERT_NE(id, -1);
  EXPECT_EQ(action.AddTorrent(Wide(patch), Wide(TorrentOf("pack.qxpkg.001")), Download("b"), L"b", 200 * 1024, none, 1), -1);
  EXPECT_TRUE(Torrents().IsValid(id));
  String name;
  ASSERT_TRUE(Torrents().GetName(id, name));
  EXPECT_EQ(name, L"pack.qxpkg.001");
  action.RemoveTorrent(id);
  EXPECT_FALSE(Torrents().IsValid(id));
}

TEST_F(ActionTorrentsTest, RenameBeforeTheFinishIsOnlyReported) {
  MakeVolume("pack.qxpkg.001", 200 * 1024);
  ActionTorrents action(Torrents(), L"client", Settings(), UpdateEvents::Silent());
  const std::int32_t id = AddStalled(action, "pack.qxpkg.001");
  ASSERT_NE(id, -1);
  Torrents().RenameFile(id, L"elsewhere.download");
  ASSERT_TRUE(StepUntil(action, "renamed", id));
  EXPECT_EQ(Of(id).back().name, "pack.qxpkg.001");
  for (const TorrentSeen& s : Of(id)) EXPECT_NE(s.kind, "complete");
  EXPECT_FALSE(action.IsFinished());
}

// The clock stands still in these: only a torrent's end (seen in the step after it),
// or the next second, lets the action finish.
TEST_F(ActionTorrentsTest, FinishesInTheStepAfterItsLastTorrentCompletes) {
  const std::string content = MakeVolume("pack.qxpkg.001", 200 * 1024);
  UpdateServiceProcess service(Root());
  qx::test::ManualTicks ticks;
  ActionTorrents action(Torrents(), L"client", Settings(), UpdateEvents::Silent());
  const std::int32_t id =
      action.AddUnnamedTorrent(Wide(patch), Wide(TorrentOf("pack.qxpkg.001")), Download("pack.qxpkg.001"),
                               static_cast<std::uint32_t>(content.size()), {String(service.Url("/v/pack.qxpkg.001").c_str())}, 1);
  ASSERT_NE(id, -1);
  ASSERT_TRUE(StepUntil(action, "complete", id));
  // The owner takes the alert while the session still has the torrent.
  EXPECT_FALSE(action.IsFinished());
  String name;
  EXPECT_TRUE(Torrents().GetName(id, name));
  Step(action);
  EXPECT_TRUE(action.IsFinished());
  EXPECT_FALSE(Torrents().IsValid(id));
  EXPECT_EQ(action.GetDownloadedBytes(), static_cast<std::int64_t>(content.size()));
  EXPECT_EQ(ReadAll(patch / "pack.qxpkg.001"), content);
}

TEST_F(ActionTorrentsTest, FinishesInTheStepAfterTheOwnerRemovedTheLastActiveTorrent) {
  const std::string content = MakeVolume("pack.qxpkg.001", 200 * 1024, 65536, 1);
  MakeVolume("pack.qxpkg.002", 200 * 1024, 65536, 2);
  UpdateServiceProcess service(Root());
  qx::test::ManualTicks ticks;
  ActionTorrents action(Torrents(), L"client", Settings(), UpdateEvents::Silent());
  const std::int32_t done =
      action.AddUnnamedTorrent(Wide(patch), Wide(TorrentOf("pack.qxpkg.001")), Download("pack.qxpkg.001"),
                               static_cast<std::uint32_t>(content.size()), {String(service.Url("/v/pack.qxpkg.001").c_str())}, 1);
  const std::int32_t stuck = AddStalled(action, "pack.qxpkg.002");
  ASSERT_NE(done, -1);
  ASSERT_NE(stuck, -1);
  ASSERT_TRUE(StepUntil(action, "complete", done));
  Step(action);
  EXPECT_FALSE(action.IsFinished());
  action.RemoveTorrent(stuck);
  Step(action);
  EXPECT_TRUE(action.IsFinished());
}

// An owner that sleeps between its steps until the session's news wakes it or the
// action's next step is due. The clock stands still, so no sample comes due: a
// wake-up that never comes runs into the deadline. One torrent completes, one
// whose web seed refuses fails; the action finishes in the step after the last.
TEST_F(ActionTorrentsTest, AnOwnerThatWaitsForTheWakeUpsSeesEveryTorrentToItsEnd) {
  const std::string content = MakeVolume("pack.qxpkg.001", 200 * 1024, 65536, 1);
  MakeVolume("pack.qxpkg.002", 200 * 1024, 65536, 2);
  UpdateServiceProcess service(Root());
  qx::test::ManualTicks ticks;
  qx::test::Wakes wakes;
  ActionTorrents action(Torrents(), L"client", Settings(), UpdateEvents::Silent());
  action.WakeOwnerWith(wakes.Function());
  const auto add = [&](const std::string& name, const std::string& seed) {
    return action.AddUnnamedTorrent(Wide(patch), Wide(TorrentOf(name)), Download(name), 200 * 1024,
                                    {String(service.Url(seed).c_str())}, 1);
  };
  const std::int32_t whole = add("pack.qxpkg.001", "/v/pack.qxpkg.001");
  const std::int32_t refused = add("pack.qxpkg.002", "/missing");
  ASSERT_NE(whole, -1);
  ASSERT_NE(refused, -1);
  // Before the first step, and after a step in which a torrent ended: at once.
  const auto first = action.NextDue();
  EXPECT_LE(first, std::chrono::steady_clock::now());
  const auto deadline = std::chrono::steady_clock::now() + qx::test::Deadline(kTimeout);
  for (Step(action); !action.IsFinished(); Step(action)) {
    const auto due = action.NextDue();
    const auto now = std::chrono::steady_clock::now();
    ASSERT_LT(now, deadline) << "the action was not woken to its end";
    // Otherwise the sample of the next second, which the standing clock never reaches.
    if (due <= now) continue;
    EXPECT_LE(due, now + std::chrono::seconds(1));
    wakes.WaitUntil(deadline);
  }
  ASSERT_EQ(Of(whole).size(), 1u);
  EXPECT_EQ(Of(whole)[0].kind, "complete");
  ASSERT_EQ(Of(refused).size(), 1u);
  EXPECT_EQ(Of(refused)[0].message, "every web seed refused the file");
  EXPECT_EQ(ReadAll(patch / "pack.qxpkg.001"), content);
}

TEST_F(ActionTorrentsTest, TorrentGoneFromTheSessionFinishesTheActionOnTheNextSecond) {
  MakeVolume("pack.qxpkg.001", 200 * 1024);
  qx::test::ManualTicks ticks;
  ActionTorrents action(Torrents(), L"client", Settings(), UpdateEvents::Silent());
  const std::int32_t id = AddStalled(action, "pack.qxpkg.001");
  ASSERT_NE(id, -1);
  Step(action);
  // Not an end the action hears of: its once-a-second sample finds it.
  Torrents().RemoveTorrent(id, false);
  Step(action);
  EXPECT_FALSE(action.IsFinished());
  ticks.Advance(1000);
  Step(action);
  EXPECT_TRUE(action.IsFinished());
}

TEST_F(ActionTorrentsTest, TorrentWithoutPayloadForTooLongEndsAsFailed) {
  MakeVolume("pack.qxpkg.001", 200 * 1024);
  qx::test::ManualTicks ticks;
  ActionTorrents action(Torrents(), L"client", Settings(30), UpdateEvents::Silent());
  const std::int32_t id = AddStalled(action, "pack.qxpkg.001");
  ASSERT_NE(id, -1);
  int seconds = 0;
  ASSERT_TRUE(qx::test::WaitFor([&] {
    ticks.Advance(1000);
    ++seconds;
    Step(action);
    return action.IsFinished();
  }, kTimeout));
  EXPECT_GE(seconds, 30);
  const std::vector<TorrentSeen> about = Of(id);
  ASSERT_EQ(about.size(), 1u);
  EXPECT_EQ(about[0].kind, "error");
  EXPECT_FALSE(fs::exists(patch / "pack.qxpkg.001"));
}

// Three torrents download at once: one waiting in the session's queue has had no
// payload, yet it is not stalled; once a place frees, its own stall time starts.
TEST_F(ActionTorrentsTest, ATorrentWaitingItsTurnIsNotStalled) {
  qx::test::ManualTicks ticks;
  ActionTorrents action(Torrents(), L"client", Settings(30), UpdateEvents::Silent());
  std::vector<std::int32_t> ids;
  for (int i = 1; i <= 4; ++i) {
    const std::string name = "pack.qxpkg.00" + std::to_string(i);
    MakeVolume(name, 200 * 1024, 65536, static_cast<std::uint32_t>(i));
    ids.push_back(AddStalled(action, name));
    ASSERT_NE(ids.back(), -1);
  }
  const auto failed = [&](std::int32_t id) {
    const std::vector<TorrentSeen> about = Of(id);
    return !about.empty() && about[0].kind == "error";
  };
  const auto secondsUntil = [&](const std::function<bool()>& done) {
    int seconds = 0;
    EXPECT_TRUE(qx::test::WaitFor([&] {
      ticks.Advance(1000);
      ++seconds;
      Step(action);
      return done();
    }, kTimeout));
    return seconds;
  };
  EXPECT_GE(secondsUntil([&] { return failed(ids[0]) && failed(ids[1]) && failed(ids[2]); }), 30);
  EXPECT_FALSE(failed(ids[3]));
  // The owner removes the failed ones: the last starts and has its own stall time.
  for (int i = 0; i < 3; ++i) action.RemoveTorrent(ids[i]);
  EXPECT_GE(secondsUntil([&] { return failed(ids[3]); }), 30);
}

// A web seed's client or server error refuses the file until the web seeds are put
// back, those that say to come back later (408, 429, 503 with an hour's Retry-After)
// too: a torrent that every web seed refuses, with no peer, fails at once instead of
// waiting out the stall or the seed's own time (the clock stands still here). A seed
// that cannot be reached refuses nothing: while one is left, the torrent waits for
// the stall.
TEST_F(ActionTorrentsTest, TorrentEveryWebSeedRefusesFailsAtOnce) {
  MakeVolume("pack.qxpkg.001", 200 * 1024);
  // Larger than one request of a web seed, which then asks for a part of it.
  MakeVolume("large.qxpkg.001", 2 * 1024 * 1024);
  UpdateServiceProcess service(Root(), {"--fault-prefix", "/busy/", "--fail-status", "503", "--retry-after", "3600"});
  UpdateServiceProcess failing(Root(), {"--fault-prefix", "/v/", "--fail-status", "500"});
  UpdateServiceProcess timeout(Root(), {"--fault-prefix", "/v/", "--fail-status", "408"});
  UpdateServiceProcess tooMany(Root(), {"--fault-prefix", "/v/", "--fail-status", "429", "--retry-after", "60"});
  UpdateServiceProcess whole(Root(), {"--ignore-range"});
  UpdateServiceProcess cut(Root(), {"--drop-after", "8192", "--drop-first", "0"});
  const String missing(service.Url("/missing").c_str());
  const String gone(service.Url("/gone").c_str());
  const String busy(service.Url("/busy/pack.qxpkg.001").c_str());
  const String wholeFile(whole.Url("/v/large.qxpkg.001").c_str());
  const struct {
    const char* label;
    std::set<String> seeds;
    std::int32_t connections;
    bool fails;
    const char* volume = "pack.qxpkg.001";
  } cases[] = {
      {"one seed, 404", {missing}, 1, true},
      {"one seed, 404 on each of its connections", {missing}, 3, true},
      {"two seeds, 404 both", {missing, gone}, 1, true},
      {"404 and 503", {missing, busy}, 1, true},
      {"503", {busy}, 1, true},
      {"500", {String(failing.Url("/v/pack.qxpkg.001").c_str())}, 1, true},
      {"408", {String(timeout.Url("/v/pack.qxpkg.001").c_str())}, 1, true},
      {"429", {String(tooMany.Url("/v/pack.qxpkg.001").c_str())}, 1, true},
      {"503 and a seed that cannot be reached", {busy, Unreachable()}, 1, false},
      // The right status and length, but not the bytes asked for: it answers so again.
      {"200 and the whole file for a range", {wholeFile}, 1, true, "large.qxpkg.001"},
      {"200 and the whole file, and 404", {wholeFile, missing}, 1, true, "large.qxpkg.001"},
      // The right length, then the connection closed in the middle of every answer.
      {"every answer cut", {String(cut.Url("/v/large.qxpkg.001").c_str())}, 3, true, "large.qxpkg.001"},
  };
  qx::test::ManualTicks ticks;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    seen.clear();
    ActionTorrents action(Torrents(), L"client", Settings(1000000), UpdateEvents::Silent());
    const std::uint32_t size = static_cast<std::uint32_t>(fs::file_size(Volume(c.volume)));
    const std::int32_t id = action.AddUnnamedTorrent(Wide(patch), Wide(TorrentOf(c.volume)), Download(c.volume),
                                                     size, c.seeds, c.connections);
    ASSERT_NE(id, -1);
    // Each failed seed leaves at once: once all are gone (but the one that cannot be
    // reached, which the session keeps trying), what they said is decided.
    std::set<String> left;
    ASSERT_TRUE(qx::test::WaitFor([&] {
      Step(action);
      return !Of(id).empty() ||
             (Torrents().GetWebSeeds(id, left) && (left.empty() || left == std::set<String>{Unreachable()}));
    }, kTimeout));
    Step(action);
    const std::vector<TorrentSeen> about = Of(id);
    if (c.fails) {
      ASSERT_EQ(about.size(), 1u);
      EXPECT_EQ(about[0].kind, "error");
      EXPECT_EQ(about[0].message, "every web seed refused the file");
      EXPECT_TRUE(action.IsFinished());
    } else {
      EXPECT_TRUE(about.empty());
      EXPECT_FALSE(action.IsFinished());
    }
  }
}

// The clock stands still but where the test moves it: the restore comes once its
// interval has passed since the action began, not a millisecond before.
TEST_F(ActionTorrentsTest, FailedWebSeedComesBackAtTheNextRestore) {
  MakeVolume("pack.qxpkg.001", 200 * 1024);
  // Beside a seed that cannot be reached, which refuses nothing: a torrent every
  // seed refuses would end.
  UpdateServiceProcess service(Root(), {"--fail-status", "503"});
  qx::test::ManualTicks ticks;
  ActionTorrents action(Torrents(), L"client", Settings(), UpdateEvents::Silent());
  const String dead(service.Url("/missing").c_str());
  const std::int32_t id = action.AddUnnamedTorrent(Wide(patch), Wide(TorrentOf("pack.qxpkg.001")),
                                                   Download("pack.qxpkg.001"), 200 * 1024, {dead, Unreachable()}, 1);
  ASSERT_NE(id, -1);
  std::set<String> seeds;
  ASSERT_TRUE(qx::test::WaitFor([&] {
    Step(action);
    return Torrents().GetWebSeeds(id, seeds) && !seeds.count(dead);
  }, kTimeout));
  const auto interval = static_cast<std::uint64_t>(ActionTorrents::kWebSeedRestoreInterval.count());
  ticks.Advance(interval - 1);
  Step(action);
  ASSERT_TRUE(Torrents().GetWebSeeds(id, seeds));
  EXPECT_FALSE(seeds.count(dead));
  ticks.Advance(1);
  Step(action);
  ASSERT_TRUE(Torrents().GetWebSeeds(id, seeds));
  EXPECT_EQ(seeds, (std::set<String>{dead, Unreachable()}));
  EXPECT_FALSE(action.IsFinished());
}

// A web seed that sends data failing the hash check leaves its torrent for the rest
// of the run: the right copies bring the file, and the restore that puts failed web
// seeds back (a busy seed's torrent keeps the action running to show it) leaves the
// wrong one out.
TEST_F(ActionTorrentsTest, AWebSeedThatSendsWrongDataLeavesForTheRestOfTheRun) {
  constexpr std::uint32_t kSize = 3 * 1024 * 1024;
  const std::string content = MakeVolume("pack.qxpkg.001", kSize);
  MakeVolume("pack.qxpkg.002", 200 * 1024);
  UpdateServiceProcess service(Root(), {"--corrupt-every", "997", "--fault-query", "seed=2"});
  UpdateServiceProcess busy(Root(), {"--fail-status", "503"});
  qx::test::ManualTicks ticks;
  ActionTorrents action(Torrents(), L"client", Settings(), UpdateEvents::Silent());
  const String url(service.Url("/v/pack.qxpkg.001").c_str());
  const String busySeed(busy.Url("/v/pack.qxpkg.002").c_str());
  const std::int32_t id = action.AddUnnamedTorrent(Wide(patch), Wide(TorrentOf("pack.qxpkg.001")),
                                                   Download("pack.qxpkg.001"), kSize, {url}, 3);
  // Beside a seed that cannot be reached, which refuses nothing: it waits.
  const std::int32_t waiting = action.AddUnnamedTorrent(Wide(patch), Wide(TorrentOf("pack.qxpkg.002")),
                                                        Download("pack.qxpkg.002"), 200 * 1024,
                                                        {busySeed, Unreachable()}, 1);
  ASSERT_NE(id, -1);
  ASSERT_NE(waiting, -1);
  ASSERT_TRUE(StepUntil(action, "complete", id));
  EXPECT_EQ(ReadAll(patch / "pack.qxpkg.001"), content);
  const std::set<String> right = {url + L"?seed=1", url + L"?seed=3"};
  std::set<String> seeds;
  ASSERT_TRUE(Torrents().GetWebSeeds(id, seeds));
  EXPECT_EQ(seeds, right);

  ASSERT_TRUE(qx::test::WaitFor([&] {
    Step(action);
    return Torrents().GetWebSeeds(waiting, seeds) && !seeds.count(busySeed);
  }, kTimeout));
  ticks.Advance(static_cast<std::uint64_t>(ActionTorrents::kWebSeedRestoreInterval.count()));
  Step(action);
  ASSERT_TRUE(Torrents().GetWebSeeds(waiting, seeds));
  EXPECT_EQ(seeds, (std::set<String>{busySeed, Unreachable()}));
  ASSERT_TRUE(Torrents().GetWebSeeds(id, seeds));
  EXPECT_EQ(seeds, right);
  EXPECT_FALSE(action.IsFinished());
}

// A torrent whose every web seed sends wrong data, in every piece or in a few, fails
// once no seed is left (or once more pieces failed than it has), naming a seed, well
// before the stall; what its seeds were asked for stays within three times its size.
TEST_F(ActionTorrentsTest, ATorrentWhoseWebSeedsAllSendWrongDataFailsWithinAFewTimesItsSize) {
  constexpr std::uint32_t kSize = 3 * 1024 * 1024;
  constexpr std::uint32_t kPiece = 65536;
  const struct {
    const char* label;
    std::uint32_t every;
  } cases[] = {
      {"every piece wrong", 997},
      {"one piece in five wrong", 5 * kPiece},
  };
  MakeVolume("pack.qxpkg.001", kSize, kPiece);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    seen.clear();
    UpdateServiceProcess service(Root(), {"--corrupt-every", std::to_string(c.every)});
    ActionTorrents action(Torrents(), L"client", Settings(1000000), UpdateEvents::Silent());
    const String url(service.Url("/v/pack.qxpkg.001").c_str());
    const std::int32_t id = action.AddUnnamedTorrent(Wide(patch), Wide(TorrentOf("pack.qxpkg.001")),
                                                     Download("pack.qxpkg.001"), kSize, {url}, 3);
    ASSERT_NE(id, -1);
    ASSERT_TRUE(StepUntil(action, "error", id));
    const std::vector<TorrentSeen> about = Of(id);
    ASSERT_EQ(about.size(), 1u);
    EXPECT_EQ(about[0].name, "download");
    EXPECT_NE(about[0].message.find(url.ToUtf8() + "?seed="), std::string::npos) << about[0].message;
    ASSERT_TRUE(RunToEnd(action));
    std::uint64_t asked = 0;
    for (const UpdateServiceProcess::RequestRecord& request : service.ReadRequests()) {
      const auto dash = request.range.find('-');
      if (request.range.rfind("bytes=", 0) != 0 || dash == std::string::npos) continue;
      asked += std::stoull(request.range.substr(dash + 1)) - std::stoull(request.range.substr(6, dash - 6)) + 1;
    }
    EXPECT_LE(asked, 3u * kSize);
  }
}

// When its torrent leaves, a download in the patch folder none of whose pieces
// passed goes with it: a later run could take up nothing of it. One that holds
// passed pieces, or that lies elsewhere, stays.
TEST_F(ActionTorrentsTest, ADownloadWithoutAPassedPieceGoesWithItsTorrent) {
  constexpr std::size_t kSize = 256 * 1024;
  const std::string content = MakeVolume("pack.qxpkg.001", kSize);
  UpdateServiceProcess service(Root(), {"--corrupt-every", "997"});
  const fs::path elsewhere = dir.Path() / "elsewhere";
  fs::create_directories(elsewhere);
  const struct {
    const char* label;
    fs::path download;
    std::string before;  // what an earlier run left in it
    bool stays;
  } cases[] = {
      {"no piece passed", patch / "pack.qxpkg.001.download", "", false},
      {"half of it passed", patch / "pack.qxpkg.001.download", content.substr(0, kSize / 2), true},
      {"no piece passed, elsewhere", elsewhere / "pack.qxpkg.001.download", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    seen.clear();
    fs::remove(c.download);
    if (!c.before.empty()) std::ofstream(c.download, std::ios::binary) << c.before;
    ActionTorrents action(Torrents(), L"client", Settings(1000000), UpdateEvents::Silent());
    const std::int32_t id =
        action.AddUnnamedTorrent(Wide(patch), Wide(TorrentOf("pack.qxpkg.001")), Wide(c.download), kSize,
                                 {String(service.Url("/v/pack.qxpkg.001").c_str())}, 3);
    ASSERT_NE(id, -1);
    ASSERT_TRUE(StepUntil(action, "error", id));
    ASSERT_TRUE(fs::exists(c.download));
    action.RemoveTorrent(id);
    if (c.stays) {
      EXPECT_TRUE(fs::exists(c.download));
    } else {
      EXPECT_TRUE(qx::test::WaitFor([&] { return !fs::exists(c.download); }, kTimeout));
    }
  }
}

TEST_F(ActionTorrentsTest, TorrentAddedAfterTheFinishLeavesWithTheNextRun) {
  MakeVolume("pack.qxpkg.001", 200 * 1024);
  ActionTorrents action(Torrents(), L"client", Settings(), UpdateEvents::Silent());
  ASSERT_TRUE(RunToEnd(action));
  const std::int32_t id = AddStalled(action, "pack.qxpkg.001");
  ASSERT_NE(id, -1);
  EXPECT_TRUE(Torrents().IsValid(id));
  action.Run();
  EXPECT_FALSE(Torrents().IsValid(id));
}

TEST_F(ActionTorrentsTest, FileErrorEndsTheTorrentWithItsErrorCode) {
  MakeVolume("pack.qxpkg.001", 200 * 1024);
  UpdateServiceProcess service(Root());
  // The download's path is taken by a folder outside the launcher's patch folder,
  // which is nobody's to clear: the session cannot write the file.
  const fs::path elsewhere = patch.parent_path() / "elsewhere";
  fs::create_directories(elsewhere / "pack.qxpkg.001.download" / "inside");
  ActionTorrents action(Torrents(), L"client", Settings(), UpdateEvents::Silent());
  const std::int32_t id =
      action.AddUnnamedTorrent(Wide(patch), Wide(TorrentOf("pack.qxpkg.001")), Wide(elsewhere / "pack.qxpkg.001.download"),
                               200 * 1024, {String(service.Url("/v/pack.qxpkg.001").c_str())}, 1);
  ASSERT_NE(id, -1);
  ASSERT_TRUE(RunToEnd(action));
  const std::vector<TorrentSeen> about = Of(id);
  ASSERT_EQ(about.size(), 1u);
  EXPECT_EQ(about[0].kind, "error");
  EXPECT_NE(about[0].errorValue, 0);
  EXPECT_FALSE(fs::exists(elsewhere / "pack.qxpkg.001"));
  EXPECT_TRUE(fs::exists(elsewhere / "pack.qxpkg.001.download" / "inside"));
}

// In the launcher's patch folder the download and the final name are its own: a folder
// or a link in their place goes (a link as the link) and the torrent completes.
TEST_F(ActionTorrentsTest, WhatStandsInPlaceOfTheDownloadOrTheFinalFileGoes) {
  const std::string content = MakeVolume("pack.qxpkg.001", 200 * 1024);
  UpdateServiceProcess service(Root());
  const fs::path outside = patch.parent_path() / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "victim", std::ios::binary) << "v";
  fs::create_directories(patch / "pack.qxpkg.001.download" / "inside");
  fs::create_symlink(outside / "victim", patch / "pack.qxpkg.001");
  ActionTorrents action(Torrents(), L"client", Settings(), UpdateEvents::Silent());
  const std::int32_t id =
      action.AddTorrent(Wide(patch), Wide(TorrentOf("pack.qxpkg.001")), Download("pack.qxpkg.001"), L"pack.qxpkg.001", 200 * 1024,
                        {String(service.Url("/v/pack.qxpkg.001").c_str())}, 1);
  ASSERT_NE(id, -1);
  ASSERT_TRUE(RunToEnd(action));
  ASSERT_EQ(Of(id).size(), 1u);
  EXPECT_EQ(Of(id)[0].kind, "complete");
  EXPECT_EQ(ReadAll(patch / "pack.qxpkg.001"), content);
  EXPECT_EQ(ReadAll(outside / "victim"), "v");
}

TEST_F(ActionTorrentsTest, ResumesFromThePartialDownload) {
  const std::size_t size = 1024 * 1024;
  const std::string content = MakeVolume("pack.qxpkg.001", size);
  UpdateServiceProcess service(Root());
  // The first half arrived in an earlier run.
  std::ofstream(patch / "pack.qxpkg.001.download", std::ios::binary).write(content.data(), size / 2);
  ActionTorrents action(Torrents(), L"client", Settings(), UpdateEvents::Silent());
  const std::int32_t id =
      action.AddUnnamedTorrent(Wide(patch), Wide(TorrentOf("pack.qxpkg.001")), Download("pack.qxpkg.001"),
                               static_cast<std::uint32_t>(size), {String(service.Url("/v/pack.qxpkg.001").c_str())}, 1);
  ASSERT_NE(id, -1);
  ASSERT_TRUE(RunToEnd(action));
  ASSERT_EQ(Of(id).size(), 1u);
  EXPECT_EQ(Of(id)[0].kind, "complete");
  // Counted from when the torrent began downloading, after the check found the first half.
  EXPECT_LE(Of(id)[0].count, static_cast<std::int32_t>(size / 2));
  EXPECT_LE(action.GetCompletedBytes(), static_cast<std::int64_t>(size / 2 + 65536));
  EXPECT_EQ(ReadAll(patch / "pack.qxpkg.001"), content);
}

// A partial download longer than its file (a torrent file that declared more left
// it so) is cut back before the session checks its pieces: the file completes at
// its own length, whatever lay past it.
TEST_F(ActionTorrentsTest, APartialDownloadLongerThanItsFileIsCutBackBeforeItsPiecesAreTrusted) {
  const std::size_t size = 1024 * 1024;
  const std::string content = MakeVolume("pack.qxpkg.001", size);
  UpdateServiceProcess service(Root());
  const struct {
    const char* label;
    std::string partial;
  } cases[] = {
      {"the whole file and a piece of zeros", content + std::string(65536, '\0')},
      {"half the file, then other bytes", content.substr(0, size / 2) + qx::test::PatternBytes(size, 9)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    seen.clear();
    fs::remove(patch / "pack.qxpkg.001");
    std::ofstream(patch / "pack.qxpkg.001.download", std::ios::binary)
        .write(c.partial.data(), static_cast<std::streamsize>(c.partial.size()));
    ActionTorrents action(Torrents(), L"client", Settings(), UpdateEvents::Silent());
    const std::int32_t id =
        action.AddTorrent(Wide(patch), Wide(TorrentOf("pack.qxpkg.001")), Download("pack.qxpkg.001"), L"pack.qxpkg.001",
                          size, {String(service.Url("/v/pack.qxpkg.001").c_str())}, 1);
    ASSERT_NE(id, -1);
    ASSERT_TRUE(RunToEnd(action));
    ASSERT_EQ(Of(id).size(), 1u);
    EXPECT_EQ(Of(id)[0].kind, "complete");
    const std::string done = ReadAll(patch / "pack.qxpkg.001");
    EXPECT_EQ(done.size(), content.size());
    EXPECT_TRUE(done == content);
  }
}

// A recheck that finds the partial download damaged takes the torrent's progress
// back to nothing; the bytes done that the player sees stay where they were.
TEST_F(ActionTorrentsTest, DoneBytesNeverGoDownWhenARecheckLosesProgress) {
  const std::size_t size = 1024 * 1024;
  const std::string content = MakeVolume("pack.qxpkg.001", size);
  std::ofstream(patch / "pack.qxpkg.001.download", std::ios::binary).write(content.data(), size / 2);
  qx::test::ManualTicks ticks;
  ActionTorrents action(Torrents(), L"client", Settings(1000000), UpdateEvents::Silent());
  // No web seed answers: the torrent keeps what the check found.
  const std::int32_t id =
      action.AddUnnamedTorrent(Wide(patch), Wide(TorrentOf("pack.qxpkg.001")), Download("pack.qxpkg.001"),
                               static_cast<std::uint32_t>(size), {Unreachable()}, 1);
  ASSERT_NE(id, -1);
  const auto nextSecond = [&] {
    ticks.Advance(1000);
    Step(action);
  };
  const auto half = static_cast<std::int64_t>(size / 2);
  ASSERT_TRUE(qx::test::WaitFor([&] {
    nextSecond();
    return action.GetDownloadedBytes() == half;
  }, kTimeout));

  {
    std::fstream file(patch / "pack.qxpkg.001.download", std::ios::in | std::ios::out | std::ios::binary);
    const std::string zeros(size / 2, '\0');
    file.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
  }
  lt::torrent_status status;
  ASSERT_TRUE(Torrents().GetStatus(id, status));
  status.handle.force_recheck();
  std::int64_t lowest = half;
  ASSERT_TRUE(qx::test::WaitFor([&] {
    nextSecond();
    lowest = std::min(lowest, action.GetDownloadedBytes());
    lt::torrent_status now;
    return Torrents().GetStatus(id, now) && now.state == lt::torrent_status::downloading && now.total_wanted_done == 0;
  }, kTimeout));
  nextSecond();
  EXPECT_EQ(lowest, half);
  EXPECT_EQ(action.GetDownloadedBytes(), half);
  EXPECT_FALSE(action.IsFinished());
}

}  // namespace
