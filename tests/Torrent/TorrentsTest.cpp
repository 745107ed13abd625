#include "Torrent/Torrents.h"

#include <gtest/gtest.h>

#include <atomic>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/torrent_info.hpp>
#include <map>
#include <memory>
#include <thread>

#include "Base/qxLog.h"
#include "Base/qxTextTable.h"
#include "Support/ChildProcess.h"
#include "Support/UpdateServiceProcess.h"
#include "Support/Wakes.h"
#include "Torrent/TorrentStatusDump.h"
#include "Torrent/TorrentTestSupport.h"

namespace {

namespace lt = libtorrent;
using qx::String;
using qx::test::LoopbackPeer;
using qx::test::UpdateServiceProcess;

constexpr char kVolume[] = "volume.qxpkg.001";
using qx::test::Leecher;
using qx::test::StaticSeed;


class TorrentsTest : public qx::test::TorrentSessionTest {};

TEST_F(TorrentsTest, WebSeedAloneDeliversTheVolumeUnderItsFinalName) {
  const std::string content = MakeVolume(kVolume, 3 * 1024 * 1024 + 123);
  UpdateServiceProcess service(Root());
  StartSession(false);
  // The folder does not exist yet: it is made, the download does not land in ".".
  const auto folder = dir.Path() / "patches" / "client";
  const auto partial = folder / "volume.qxpkg.001.download";
  const std::string url = service.Url("/v/volume.qxpkg.001");
  const std::int32_t id = Torrents().AddTorrent(Wide(TorrentOf(kVolume)), Wide(partial), L"", {String(url.c_str())}, 3);
  ASSERT_NE(id, -1);
  EXPECT_TRUE(std::filesystem::is_directory(folder));

  String name;
  ASSERT_TRUE(Torrents().GetName(id, name));
  EXPECT_EQ(name, L"volume.qxpkg.001");
  std::set<String> seeds;
  ASSERT_TRUE(Torrents().GetWebSeeds(id, seeds));
  EXPECT_EQ(seeds, (std::set<String>{String((url + "?seed=1").c_str()), String((url + "?seed=2").c_str()),
                                     String((url + "?seed=3").c_str())}));
  lt::sha1_hash hash;
  ASSERT_TRUE(Torrents().GetInfoHash(id, hash));
  EXPECT_EQ(hash, lt::torrent_info(TorrentOf(kVolume).string()).info_hashes().v1);

  ASSERT_TRUE(WaitUntilComplete(id));
  EXPECT_TRUE(Torrents().TakeWebSeedFaults().empty());
  float progress = 0;
  ASSERT_TRUE(Torrents().GetProgress(id, progress));
  EXPECT_EQ(progress, 1.0f);
  std::int64_t payload = 0;
  ASSERT_TRUE(Torrents().GetPayloadDownload(id, payload));
  EXPECT_GE(payload, static_cast<std::int64_t>(content.size()));
  std::uint64_t seconds = 0;
  std::uint32_t wanted = 0;
  ASSERT_TRUE(Torrents().GetRunTime(id, seconds, wanted));
  EXPECT_EQ(wanted, content.size());
  EXPECT_EQ(ReadAll(partial), content);

  Torrents().RenameFile(id, Wide(folder / kVolume));
  ASSERT_TRUE(WaitFor<lt::file_renamed_alert>(id));
  EXPECT_FALSE(std::filesystem::exists(partial));
  EXPECT_EQ(ReadAll(folder / kVolume), content);
  EXPECT_TRUE(Torrents().IsValid(id));
  Torrents().RemoveTorrent(id, false);
  EXPECT_FALSE(Torrents().IsValid(id));
  EXPECT_EQ(ReadAll(folder / kVolume), content);
}

// A server limits each connection: every numbered copy of the web seed gets a
// connection of its own, and the copies share the volume out in ranges of at most
// 1 MiB instead of one of them asking for the whole volume.
TEST_F(TorrentsTest, EveryCopyOfAWebSeedFetchesItsShare) {
  const std::size_t size = 6 * 1024 * 1024;
  const std::string content = MakeVolume(kVolume, size);
  UpdateServiceProcess service(Root(), {"--rate", "1048576"});
  StartSession(false);
  const std::string url = service.Url("/v/volume.qxpkg.001");
  const std::int32_t id =
      Torrents().AddTorrent(Wide(TorrentOf(kVolume)), Wide(Volume("got.bin")), L"", {String(url.c_str())}, 3);
  ASSERT_NE(id, -1);
  ASSERT_TRUE(WaitUntilComplete(id));
  Torrents().RemoveTorrent(id, false);
  EXPECT_EQ(ReadAll(Volume("got.bin")), content);

  std::map<std::string, int> requestsPerCopy;
  for (const auto& request : service.ReadRequests()) {
    if (request.method != "GET" || request.target.rfind("/v/volume.qxpkg.001", 0) != 0) continue;
    ++requestsPerCopy[request.target];
    const auto dash = request.range.find('-');
    ASSERT_EQ(request.range.rfind("bytes=", 0), 0u) << request.range;
    ASSERT_NE(dash, std::string::npos) << request.range;
    const std::uint64_t first = std::stoull(request.range.substr(6, dash - 6));
    const std::uint64_t last = std::stoull(request.range.substr(dash + 1));
    EXPECT_LE(last - first + 1, 1024u * 1024u) << request.target << " " << request.range;
  }
  EXPECT_EQ(requestsPerCopy.size(), 3u);
  for (int n = 1; n <= 3; ++n) EXPECT_GT(requestsPerCopy[url.substr(url.find("/v/")) + "?seed=" + std::to_string(n)], 0) << n;
}

// What a web seed did wrong comes from the session under the torrent's id and the
// copy's own URL (libtorrent's alerts name neither): the copy that sends altered bytes
// or the whole file for a range, and no other. The right copies still bring the file.
TEST_F(TorrentsTest, WebSeedFaultsNameTheCopyThatMadeThem) {
  using Kind = qx::ptp::WebSeedFault::Kind;
  const struct {
    const char* label;
    std::vector<std::string> faults;
    Kind kind;
    std::uint32_t pattern;
  } cases[] = {
      {"altered bytes", {"--corrupt-every", "997"}, Kind::WrongData, 1},
      {"the whole file for a range", {"--ignore-range"}, Kind::WrongRange, 2},
  };
  StartSession(false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A volume of its own for each case: a torrent removed from the session may
    // still be leaving it.
    const std::string name = "volume" + std::to_string(c.pattern) + ".qxpkg.001";
    const std::string content = MakeVolume(name, 3 * 1024 * 1024, 65536, c.pattern);
    std::vector<std::string> options = c.faults;
    options.insert(options.end(), {"--fault-query", "seed=2"});
    UpdateServiceProcess service(Root(), options);
    const std::string url = service.Url("/v/" + name);
    const auto partial = dir.Path() / (name + ".download");
    const std::int32_t id = Torrents().AddTorrent(Wide(TorrentOf(name)), Wide(partial), L"", {String(url.c_str())}, 3);
    ASSERT_NE(id, -1);
    std::set<std::pair<std::string, Kind>> reported;
    ASSERT_TRUE(qx::test::WaitFor([&] {
      for (const qx::ptp::WebSeedFault& fault : Torrents().TakeWebSeedFaults()) {
        EXPECT_EQ(fault.torrent, id);
        reported.insert({fault.url, fault.kind});
      }
      libtorrent::torrent_status status;
      return !reported.empty() && Torrents().GetStatus(id, status) && status.is_seeding;
    }, kTimeout));
    EXPECT_EQ(reported, (std::set<std::pair<std::string, Kind>>{{url + "?seed=2", c.kind}}));
    EXPECT_EQ(ReadAll(partial), content);
    Torrents().RemoveTorrent(id, false);
  }
}

// The owner's wake-up comes when alerts come after it has taken them all; once
// replaced, the old one is called no more.
TEST_F(TorrentsTest, TheOwnerIsWokenWhenAlertsCome) {
  qx::test::Wakes first;
  qx::test::Wakes second;
  // Cleared before the wake-ups go; the session outlives the test.
  const std::unique_ptr<qx::ptp::Torrents, void (*)(qx::ptp::Torrents*)> cleared(
      &Torrents(), [](qx::ptp::Torrents* session) { session->WakeOwnerWith({}); });
  Torrents().WakeOwnerWith(first.Function());
  StartSession(false);
  ASSERT_TRUE(WaitForAlert([](const qx::ptp::TorrentAlert& a) { return a.Is<lt::listen_succeeded_alert>(); }));
  const auto deadline = std::chrono::steady_clock::now() + qx::test::Deadline(kTimeout);
  first.WaitUntil(std::chrono::steady_clock::now());
  Torrents().PopAlerts();
  MakeVolume(kVolume, 100000);
  const std::int32_t id = Torrents().AddTorrent(Wide(TorrentOf(kVolume)), Wide(Volume(kVolume)), L"", {}, 1);
  ASSERT_NE(id, -1);
  EXPECT_TRUE(first.WaitUntil(deadline));

  Torrents().WakeOwnerWith(second.Function());
  const std::size_t before = first.Count();
  Torrents().PopAlerts();
  Torrents().RemoveTorrent(id, false);
  EXPECT_TRUE(second.WaitUntil(deadline));
  EXPECT_EQ(first.Count(), before);
}

// The answer's web seeds take the place of the torrent file's own at the same
// address: the server gets the connections the seed count gives, no more.
TEST_F(TorrentsTest, GivenWebSeedsReplaceTheTorrentFilesOwnCopies) {
  MakeVolume(kVolume, 100000);
  const std::string a = "http://127.0.0.1:1/v/a";
  const std::string b = "http://127.0.0.1:1/v/b";
  const auto seeds = [](std::initializer_list<std::string> urls) {
    std::set<String> set;
    for (const std::string& url : urls) set.insert(String(url.c_str()));
    return set;
  };
  const struct {
    std::vector<std::string> fileSeeds;
    std::vector<String> given;
    std::int32_t count;
    std::set<String> expected;
  } cases[] = {
      {{a}, {String(a.c_str())}, 3, seeds({a + "?seed=1", a + "?seed=2", a + "?seed=3"})},
      {{a}, {String(a.c_str())}, 1, seeds({a})},
      {{b, a}, {String(a.c_str()), String((a + "?_idx=1").c_str())}, 1, seeds({b, a, a + "?_idx=1"})},
      {{a}, {}, 5, seeds({a})},
  };
  StartSession(false);
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(n);
    const std::string name = "seeded" + std::to_string(n++) + ".bin";
    torrent_builder::WriteTorrent({Volume(kVolume), c.fileSeeds, 65536}, TorrentOf(name));
    const std::int32_t id = Torrents().AddTorrent(Wide(TorrentOf(name)), Wide(dir.Path() / "p" / name), L"", c.given, c.count);
    ASSERT_NE(id, -1);
    std::set<String> got;
    ASSERT_TRUE(Torrents().GetWebSeeds(id, got));
    EXPECT_EQ(got, c.expected);
    Torrents().RemoveTorrent(id, false);
  }
}

// Three torrents download at once; the others wait in the order they were added
// and start as soon as a place frees: when the alerts say one has finished, or
// after one was removed.
class DownloadQueueTest : public TorrentsTest {
 protected:
  bool Paused(std::int32_t id) {
    lt::torrent_status status;
    EXPECT_TRUE(Torrents().GetStatus(id, status));
    return static_cast<bool>(status.flags & lt::torrent_flags::paused);
  }
  // Running and not finished.
  int Downloading(const std::vector<std::int32_t>& ids) {
    int count = 0;
    for (const std::int32_t id : ids) {
      lt::torrent_status status;
      if (Torrents().GetStatus(id, status) && !(status.flags & lt::torrent_flags::paused) && !status.is_finished)
        ++count;
    }
    return count;
  }
};

TEST_F(DownloadQueueTest, ThreeAtOnceAndTheNextWhenOneFinishes) {
  UpdateServiceProcess service(Root(), {"--delay", "300"});
  StartSession(false);
  std::vector<std::int32_t> ids;
  std::vector<std::string> contents;
  for (int i = 0; i < 5; ++i) {
    const std::string name = "queued" + std::to_string(i) + ".bin";
    contents.push_back(MakeVolume(name, 256 * 1024, 16384, static_cast<std::uint32_t>(i)));
    ids.push_back(Torrents().AddTorrent(Wide(TorrentOf(name)), Wide(dir.Path() / "got" / name), L"",
                                        {String(service.Url("/v/" + name).c_str())}, 1));
    ASSERT_NE(ids.back(), -1);
  }
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Paused(ids[i]), i >= 3) << i;

  std::set<std::int32_t> finished;
  bool nextStarted = false;
  const auto deadline = std::chrono::steady_clock::now() + kTimeout;
  while (finished.size() < ids.size() && std::chrono::steady_clock::now() < deadline) {
    bool someFinished = false;
    for (const auto& alert : Torrents().PopAlerts()) {
      if (alert.Is<lt::torrent_finished_alert>()) someFinished = finished.insert(alert.torrent).second || someFinished;
    }
    // The first place freed goes to the first torrent waiting, before the alerts
    // are taken again.
    if (someFinished && !nextStarted) {
      EXPECT_FALSE(Paused(ids[3]));
      nextStarted = true;
    }
    EXPECT_LE(Downloading(ids), 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(finished.size(), ids.size());
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(WaitUntilComplete(ids[i]));
    const std::string name = "queued" + std::to_string(i) + ".bin";
    EXPECT_TRUE(qx::test::WaitFor([&] { return ReadAll(dir.Path() / "got" / name) == contents[i]; }, kTimeout)) << i;
  }
}

TEST_F(DownloadQueueTest, ARemovedTorrentsPlaceGoesToTheNextAtTheNextLookAtTheAlerts) {
  StartSession(false);
  std::vector<std::int32_t> ids;
  for (int i = 0; i < 5; ++i) {
    const std::string name = "stuck" + std::to_string(i) + ".bin";
    MakeVolume(name, 100000, 16384, static_cast<std::uint32_t>(i));
    // Nothing answers there: no torrent finishes.
    ids.push_back(Torrents().AddTorrent(Wide(TorrentOf(name)), Wide(dir.Path() / "p" / name), L"",
                                        {L"http://127.0.0.1:1/v/" + String(name.c_str())}, 1));
    ASSERT_NE(ids.back(), -1);
  }
  Torrents().RemoveTorrent(ids[0], false);
  EXPECT_TRUE(Paused(ids[3]));
  Torrents().PopAlerts();
  EXPECT_FALSE(Paused(ids[3]));
  EXPECT_TRUE(Paused(ids[4]));
  EXPECT_EQ(Downloading(ids), 3);
  // An owner that removes its torrents starts none of those left waiting.
  Torrents().RemoveTorrent(ids[1], false);
  Torrents().RemoveTorrent(ids[2], false);
  Torrents().RemoveTorrent(ids[3], false);
  EXPECT_TRUE(Paused(ids[4]));
}

// Our session holds the whole file; a second session wants it and reaches us only.
class UploadTest : public qx::test::TorrentSessionTest {
 protected:
  std::int32_t SeedOurCopy(bool forbidUpload) {
    content = MakeVolume(kVolume, 2 * 1024 * 1024);
    StartSession(forbidUpload);
    const std::int32_t id = Torrents().AddTorrent(Wide(TorrentOf(kVolume)), Wide(Volume(kVolume)), L"", {}, 1);
    EXPECT_NE(id, -1);
    EXPECT_TRUE(WaitUntilComplete(id));
    std::filesystem::create_directories(dir.Path() / "leecher");
    leecher = std::make_unique<LoopbackPeer>(TorrentOf(kVolume), dir.Path() / "leecher",
                                             Leecher());
    leecher->ConnectTo(port);
    return id;
  }

  std::string content;
  std::unique_ptr<LoopbackPeer> leecher;
};

TEST_F(UploadTest, AllowedUploadServesTheOtherPeer) {
  SeedOurCopy(false);
  EXPECT_TRUE(leecher->WaitFor(lt::torrent_status::seeding, kTimeout));
  // Seeding says every piece passed its check; the leecher's disk threads may still
  // be writing its last blocks into the file.
  EXPECT_TRUE(qx::test::WaitFor([&] { return ReadAll(dir.Path() / "leecher" / kVolume) == content; }, kTimeout))
      << "the leecher's copy never came out whole";
}

TEST_F(UploadTest, ForbiddenUploadServesNoPayload) {
  const std::int32_t id = SeedOurCopy(true);
  // The other peer sees us, has asked for data, and we stay choking it.
  ASSERT_TRUE(qx::test::WaitFor([this] {
    const auto peers = leecher->Peers();
    return peers.size() == 1 && (peers[0].flags & lt::peer_info::interesting);
  }, kTimeout));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  const auto peers = leecher->Peers();
  ASSERT_EQ(peers.size(), 1u);
  EXPECT_TRUE(peers[0].flags & lt::peer_info::remote_choked);
  EXPECT_EQ(leecher->Status().total_payload_download, 0);
  lt::torrent_status ours;
  ASSERT_TRUE(Torrents().GetStatus(id, ours));
  EXPECT_EQ(ours.total_payload_upload, 0);
  // Upload allowed again in a later start of the same session: it serves.
  Torrents().Shutdown();
  leecher.reset();
  SeedOurCopy(false);
  EXPECT_TRUE(leecher->WaitFor(lt::torrent_status::seeding, kTimeout));
}

// A peer that sends every block with one byte wrong and comes back from new ports,
// beside a slow web seed on the same address: the peer's address is banned at its
// first failed piece, whether the session may upload or not, and the web seed stays.
// The ban outlasts a new start of the session: the peer's connections then end at
// the handshake, before any request.
}  // namespace

namespace qx::ptp {
void PrintTo(const PeerTaint& taint, std::ostream* out);
void PrintTo(const PeerTaint& taint, std::ostream* out) {
  *out << "{torrent " << taint.torrent << ", " << taint.address << (taint.banned ? ", banned}" : "}");
}
}  // namespace qx::ptp

namespace {

class PeerBanTest : public qx::test::TorrentSessionTest, public ::testing::WithParamInterface<bool> {
 protected:
  // Runs the bad peer against the session until it stops by itself; its totals.
  std::string RunBadPeer(int connections) {
    qx::test::ChildProcess peer(QX_CORRUPT_PEER_PATH,
                                {"--port", std::to_string(port), "--torrent", TorrentOf(kVolume).string(), "--hold-ms",
                                 "200", "--connections", std::to_string(connections), "--seconds", "60"});
    std::string totals = peer.ReadAll(kTimeout);
    EXPECT_TRUE(peer.Wait(kTimeout).has_value());
    return totals;
  }
};

TEST_P(PeerBanTest, APeerSendingWrongBlocksIsBannedByItsAddressWhateverItsPort) {
  const bool forbidUpload = GetParam();
  MakeVolume(kVolume, 1024 * 1024, 16384);
  // The bad peer serves the volume from beside its torrent file.
  std::filesystem::copy_file(Volume(kVolume), dir.Path() / "torrents" / kVolume);
  UpdateServiceProcess service(Root(), {"--rate", "100000"});
  const std::string url = service.Url("/v/volume.qxpkg.001");
  StartSession(forbidUpload);
  const auto download = dir.Path() / "patches" / "volume.qxpkg.001.download";
  const std::int32_t id = Torrents().AddTorrent(Wide(TorrentOf(kVolume)), Wide(download), L"", {String(url.c_str())}, 1);
  ASSERT_NE(id, -1);

  const std::string totals = RunBadPeer(20);
  EXPECT_NE(totals.find("connections: 20,"), std::string::npos) << totals;
  // The ban leaves the web seed on the same address alone. (Whether it brings the
  // volume is the download action's to see to: libtorrent may close its connection
  // over a piece the peer spoiled and wait before it asks again, and the action puts
  // it back at once.)
  std::set<String> seeds;
  ASSERT_TRUE(Torrents().GetWebSeeds(id, seeds));
  EXPECT_EQ(seeds, (std::set<String>{String(url.c_str())}));
  std::vector<qx::ptp::PeerTaint> banned;
  for (const qx::ptp::PeerTaint& taint : Torrents().TakePeerTaints()) {
    EXPECT_EQ(taint.torrent, id);
    if (taint.banned) banned.push_back(taint);
  }
  EXPECT_EQ(banned, (std::vector<qx::ptp::PeerTaint>{{id, "127.0.0.1", true}}));

  // A new start: the address is still banned, and refused before it sends a block.
  Torrents().Shutdown();
  alerts.clear();
  std::filesystem::remove(download);
  StartSession(forbidUpload);
  const std::int32_t again =
      Torrents().AddTorrent(Wide(TorrentOf(kVolume)), Wide(download), L"", {String(url.c_str())}, 1);
  ASSERT_NE(again, -1);
  EXPECT_NE(RunBadPeer(5).find("connections: 5, wrong blocks sent: 0"), std::string::npos);
  EXPECT_EQ(Torrents().TakePeerTaints(), std::vector<qx::ptp::PeerTaint>{});
}

INSTANTIATE_TEST_SUITE_P(Upload, PeerBanTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& testInfo) {
                           return testInfo.param ? "Forbidden" : "Allowed";
                         });

TEST_F(TorrentsTest, StatusDumpListsTheTorrentAndItsPeers) {
  MakeVolume(kVolume, 2 * 1024 * 1024);
  UpdateServiceProcess service(Root(), {"--rate", "131072"});
  EXPECT_EQ(Torrents().GetStatusText(), L"Torrent is stopped\r\n");
  StartSession(false);
  std::filesystem::create_directories(dir.Path() / "leecher");
  LoopbackPeer leecher(TorrentOf(kVolume), dir.Path() / "leecher", Leecher());
  const std::int32_t id =
      Torrents().AddTorrent(Wide(TorrentOf(kVolume)), Wide(dir.Path() / "patches" / kVolume), L"volume one",
                            {String(service.Url("/v/volume.qxpkg.001").c_str())}, 1);
  ASSERT_NE(id, -1);
  leecher.ConnectTo(port);
  String text;
  ASSERT_TRUE(qx::test::WaitFor([this, &text] {
    text = Torrents().GetStatusText();
    return text.find(L"web seed") != String::npos &&
           (text.find(L"standard bittorent") != String::npos || text.find(L"bittorent utp") != String::npos);
  }, kTimeout)) << String(text).ToUtf8();
  EXPECT_EQ(text.rfind(L"Torrent information:\r\nState    Port", 0), 0u) << text.ToUtf8();
  EXPECT_NE(text.find(L"\r\nrunning  " + std::to_wstring(port) + L"  "), String::npos) << text.ToUtf8();
  EXPECT_NE(text.find(L"Name        State        Download rate  Downloaded  \r\nvolume one  downloading  "),
            String::npos)
      << text.ToUtf8();
  EXPECT_NE(text.find(L"Peers:\r\nDownload rate  Downloaded  "), String::npos) << text.ToUtf8();
  EXPECT_NE(text.find(L"127.0.0.1  \r\n"), String::npos) << text.ToUtf8();
  Torrents().Shutdown();
  EXPECT_EQ(Torrents().GetStatusText(), L"Torrent is stopped\r\n");
}

TEST_F(TorrentsTest, StatusDumpOfASessionWithoutTorrentsOrPeers) {
  StartSession(false);
  // The totals count since the session was made: other tests of this process may
  // have used it.
  qx::ptp::SessionStatus status;
  ASSERT_TRUE(Torrents().GetSessionStatus(status));
  qx::utils::TextTable session;
  session.AddRow({L"State", L"Port", L"Connections", L"Download rate", L"Downloaded", L"Upload rate", L"Uploaded"});
  session.AddRow({L"running", std::to_wstring(port), L"0", L"0.00KB/s", qx::ptp::FormatSize64(status.total_download),
                  L"0.00KB/s", qx::ptp::FormatSize64(status.total_upload)});
  const String header = L"Torrent information:\r\n" + session.ToString();
  EXPECT_EQ(Torrents().GetStatusText(), header);

  MakeVolume(kVolume, 100000);
  const std::int32_t id = Torrents().AddTorrent(Wide(TorrentOf(kVolume)), Wide(dir.Path() / "p" / kVolume), L"", {}, 1);
  ASSERT_NE(id, -1);
  const String text = Torrents().GetStatusText();
  ASSERT_EQ(text.rfind(header, 0), 0u) << text.ToUtf8();
  const String torrent = text.substr(header.size());
  EXPECT_EQ(torrent.rfind(L"Name              State", 0), 0u) << torrent.ToUtf8();
  EXPECT_NE(torrent.find(L"\r\nvolume.qxpkg.001  "), String::npos) << torrent.ToUtf8();
  EXPECT_EQ(torrent.find(L"Peers:"), String::npos) << torrent.ToUtf8();
}

TEST_F(TorrentsTest, StartsStopsAndStartsAgain) {
  EXPECT_FALSE(Torrents().IsRunning());
  EXPECT_TRUE(Torrents().PopAlerts().empty());
  StartSession(true);
  EXPECT_TRUE(Torrents().IsRunning());
  EXPECT_TRUE(Torrents().Init(port, false, 0));  // running: nothing changes
  EXPECT_EQ(log.Count(LOG_INFO, L"Initializing P2P session (forbid upload)"), 1u);
  EXPECT_EQ(log.Count(LOG_INFO, L"Initializing P2P session"), 1u);
  EXPECT_TRUE(WaitForAlert([](const qx::ptp::TorrentAlert& a) {
    return a.Is<lt::listen_succeeded_alert>() && a.torrent == -1 && a.port > 0;
  }));

  MakeVolume(kVolume, 100000);
  const std::int32_t id = Torrents().AddTorrent(Wide(TorrentOf(kVolume)), Wide(Volume(kVolume)), L"", {}, 1);
  ASSERT_NE(id, -1);
  EXPECT_TRUE(Torrents().SetDownloadRateLimit(65536));
  Torrents().Shutdown();
  EXPECT_FALSE(Torrents().IsRunning());
  lt::torrent_status status;
  float progress = 0;
  String name;
  lt::sha1_hash hash;
  qx::ptp::SessionStatus session;
  EXPECT_FALSE(Torrents().GetStatus(id, status));
  EXPECT_FALSE(Torrents().GetProgress(id, progress));
  EXPECT_FALSE(Torrents().GetName(id, name));
  EXPECT_FALSE(Torrents().GetInfoHash(id, hash));
  EXPECT_FALSE(Torrents().IsValid(id));
  EXPECT_FALSE(Torrents().GetSessionStatus(session));
  EXPECT_FALSE(Torrents().SetDownloadRateLimit(0));
  EXPECT_TRUE(Torrents().PopAlerts().empty());
  std::set<String> seeds{L"x"};
  EXPECT_FALSE(Torrents().GetWebSeeds(id, seeds));
  EXPECT_TRUE(seeds.empty());
  EXPECT_EQ(log.Count(LOG_ERROR, L"Torrent session not initialized"), 1u);
  EXPECT_EQ(Torrents().AddTorrent(Wide(TorrentOf(kVolume)), Wide(Volume(kVolume)), L"", {}, 1), -1);

  // The same session starts again and takes torrents again.
  StartSession(false);
  EXPECT_EQ(log.Count(LOG_INFO, L"Initializing P2P session"), 2u);
  const std::int32_t again = Torrents().AddTorrent(Wide(TorrentOf(kVolume)), Wide(Volume(kVolume)), L"", {}, 1);
  ASSERT_NE(again, -1);
  EXPECT_TRUE(WaitUntilComplete(again));
  EXPECT_GE(Torrents().GetSessionUptime(), 0u);
}

TEST_F(TorrentsTest, TheOwnersPreparationOfTheProcessComesOnceBeforeTheFirstSession) {
  std::atomic<int> calls{0};
  qx::ptp::SessionOptions options = qx::test::LoopbackSessionOptions();
  options.beforeFirstSession = [&calls] { ++calls; };
  qx::ptp::Torrents session(options);
  EXPECT_EQ(calls, 0);
  // A start, one while running, and a start again after a stop, which keeps the session.
  for (int start = 0; start < 3; ++start) {
    EXPECT_TRUE(session.Init(qx::test::FreeLoopbackPort(), false, 0));
    EXPECT_EQ(calls, 1) << start;
    if (start == 1) session.Shutdown();
  }
}

TEST_F(TorrentsTest, TorrentsThatCannotBeAdded) {
  MakeVolume(kVolume, 100000);
  dir.WriteFile("broken.torrent", "d4:infoi3ee");
  dir.WriteFile("in-the-way", "a file where a folder should be");
  StartSession(false);
  const struct {
    String torrent;
    String destination;
    const wchar_t* logged;  // an error line that names the reason, or null
  } cases[] = {
      {L"", Wide(Volume(kVolume)), nullptr},
      {Wide(dir.Path() / "absent.torrent"), Wide(Volume(kVolume)), nullptr},
      {dir.Wide("broken.torrent"), Wide(Volume(kVolume)), nullptr},
      {Wide(TorrentOf(kVolume)), Wide(dir.Path() / "in-the-way" / "sub" / kVolume), L"cannot be created"},
  };
  for (const auto& c : cases) {
    log.Clear();
    EXPECT_EQ(Torrents().AddTorrent(c.torrent, c.destination, L"", {}, 1), -1) << c.torrent.ToUtf8();
    if (c.logged) {
      EXPECT_EQ(log.Count(LOG_ERROR, c.logged), 1u) << c.torrent.ToUtf8();
    }
  }
  // Unknown ids are answered and left alone.
  lt::torrent_status status;
  EXPECT_FALSE(Torrents().GetStatus(12345, status));
  Torrents().RemoveTorrent(12345, true);
  Torrents().RenameFile(12345, L"x");
  std::set<String> seeds;
  EXPECT_FALSE(Torrents().GetWebSeeds(12345, seeds));
  Torrents().AddWebSeeds(12345, {L"http://127.0.0.1:1/v"});
  EXPECT_EQ(log.Count(LOG_ERROR, L"Torrent with handle 12345 not found"), 2u);
}

TEST_F(TorrentsTest, ATorrentOfTwoFilesGivesTheDestinationNameToTheFirst) {
  std::filesystem::create_directories(dir.Path() / "pair" / "set");
  dir.WriteFile("pair/set/a.bin", qx::test::PatternBytes(40000, 1));
  dir.WriteFile("pair/set/b.bin", qx::test::PatternBytes(30000, 2));
  lt::file_storage files;
  lt::add_files(files, (dir.Path() / "pair" / "set").string());
  lt::create_torrent maker(files, 16384, lt::create_torrent::v1_only);
  lt::set_piece_hashes(maker, (dir.Path() / "pair").string());
  std::vector<char> bytes;
  lt::bencode(std::back_inserter(bytes), maker.generate());
  dir.WriteFile("pair.torrent", std::string(bytes.begin(), bytes.end()));

  StartSession(false);
  const auto target = dir.Path() / "out" / "first.bin";
  const std::int32_t id = Torrents().AddTorrent(dir.Wide("pair.torrent"), Wide(target), L"", {}, 1);
  ASSERT_NE(id, -1);
  EXPECT_EQ(log.Count(LOG_WARNING, L"contains 2 files instead of 1."), 1u);
  lt::torrent_status status;
  ASSERT_TRUE(Torrents().GetStatus(id, status));
  ASSERT_TRUE(status.torrent_file.lock());
  const lt::file_storage& stored = status.torrent_file.lock()->files();
  EXPECT_EQ(stored.file_path(lt::file_index_t{0}), "first.bin");
  EXPECT_EQ(stored.file_path(lt::file_index_t{1}).rfind("set/", 0), 0u);
  EXPECT_EQ(status.save_path, (dir.Path() / "out").string());
}

TEST_F(TorrentsTest, RemovingWithFilesDeletesThem) {
  MakeVolume(kVolume, 100000);
  std::filesystem::create_directories(dir.Path() / "copy");
  std::filesystem::copy_file(Volume(kVolume), dir.Path() / "copy" / kVolume);
  StartSession(false);
  const std::int32_t id = Torrents().AddTorrent(Wide(TorrentOf(kVolume)), Wide(dir.Path() / "copy" / kVolume), L"", {}, 1);
  ASSERT_NE(id, -1);
  ASSERT_TRUE(WaitUntilComplete(id));
  Torrents().RemoveTorrent(id, true);
  ASSERT_TRUE(WaitForAlert([](const qx::ptp::TorrentAlert& a) { return a.Is<lt::torrent_deleted_alert>(); }));
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "copy" / kVolume));
}

TEST_F(TorrentsTest, LostWebSeedsGoBack) {
  MakeVolume(kVolume, 100000);
  StartSession(false);
  const std::int32_t id =
      Torrents().AddTorrent(Wide(TorrentOf(kVolume)), Wide(dir.Path() / "p" / kVolume), L"", {L"http://127.0.0.1:1/a"}, 1);
  ASSERT_NE(id, -1);
  Torrents().AddWebSeeds(id, {L"http://127.0.0.1:1/b", L"http://127.0.0.1:1/a"});
  std::set<String> seeds;
  ASSERT_TRUE(Torrents().GetWebSeeds(id, seeds));
  EXPECT_EQ(seeds, (std::set<String>{L"http://127.0.0.1:1/a", L"http://127.0.0.1:1/b"}));
}


}  // namespace
