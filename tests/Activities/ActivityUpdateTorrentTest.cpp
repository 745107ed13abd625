// The update activity's BitTorrent steps against the local update service: the
// torrent files over HTTP, the volumes from the service's web seeds, and the way
// each transport treats a torrent file or a torrent that fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Activities/UpdateTestSupport.h"
#include "Base/qxLog.h"
#include "Platform/Text.h"
#include "Support/ShortFetchDeadlines.h"
#include "Support/UpdateServiceProcess.h"
#include "TorrentBuilder.h"

namespace {

namespace fs = std::filesystem;
using qx::String;
using qx::test::UpdateTorrentActivityTest;
using qx::test::UpdateServiceProcess;

constexpr std::size_t kVolumeSize = 300 * 1024 + 17;
const char* const kVolumes[] = {"pkg.qxpkg.001", "pkg.qxpkg.002"};

std::string VolumeBytes(char seed) {
  std::string bytes(kVolumeSize, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(seed + i * 7 % 251);
  return bytes;
}

class UpdateTorrentTest : public UpdateTorrentActivityTest {
 protected:
  void SetUp() override {
    UpdateTorrentActivityTest::SetUp();
    InstalledAt(L"1.0");
    auto prefs = Prefs();
    fs::create_directories(root.Path() / "torrents");
    for (int i = 0; i < 2; ++i) {
      const fs::path volume = fs::path(root.WriteFile(std::string("patches/") + kVolumes[i], VolumeBytes('a' + i)));
      torrent_builder::WriteTorrent({volume, {}, 32768}, root.Path() / "torrents" / (std::string(kVolumes[i]) + ".torrent"));
    }
    service = std::make_unique<UpdateServiceProcess>(root.Path());
    prefs->GetPatchInfoUrls().clear();
    prefs->GetPatchInfoUrls().push_back(String(service->Url("/query").c_str()));
  }

  // "client" from 1.0 to 1.1 in one package of two volumes, each with the torrent
  // address given (or none) and the service as web seed.
  void Answer(const std::vector<std::string>& torrents) {
    std::string items;
    for (int i = 0; i < 2; ++i) {
      const std::string name = kVolumes[i];
      items += "<item patchid=\"p\"><name>" + name + "</name><size>" + std::to_string(kVolumeSize) +
               "</size><http name=\"local\">" + service->Url("/patches/" + name) + "</http>";
      if (!torrents[i].empty()) items += "<torrent>" + service->Url(torrents[i]) + "</torrent>";
      items += "</item>";
    }
    root.WriteFile("query", qx::test::ClientUpdateAnswer(items));
  }

  static std::string TorrentOf(const char* volume) { return std::string("/torrents/") + volume + ".torrent"; }

  std::size_t Count(std::int32_t level, const std::wstring& fragment) const { return log.Count(level, fragment); }
  static std::wstring W(const std::string& text) { return std::wstring(text.begin(), text.end()); }
  std::wstring Critical(const wchar_t* id) const {
    return L"critical|" + std::wstring(qx::Content::GetSelectedChainText(L"client")) + L"|" + Text(id) + L"|0";
  }

  // Combined transport, the first volume's torrent file served with the faults:
  // its fetch fails five times, and the volume comes over HTTP instead.
  void ExpectHttpTakesOverATorrentFileServedWith(std::vector<std::string> faults) {
    faults.insert(faults.end(), {"--fault-prefix", TorrentOf(kVolumes[0])});
    service.reset();  // first: a service started meanwhile would hold its input open
    service = std::make_unique<UpdateServiceProcess>(root.Path(), faults);
    Prefs()->GetPatchInfoUrls().clear();
    Prefs()->GetPatchInfoUrls().push_back(String(service->Url("/query").c_str()));
    Prefs()->SetLauncherTransport(TRANSPORT_COMBINED);
    Answer({TorrentOf(kVolumes[0]), TorrentOf(kVolumes[1])});
    qx::test::ShortFetchDeadlines deadlines(1);
    ActivityRunner runner(std::make_unique<ActivityUpdate>());
    ASSERT_TRUE(RunToEnd(runner, std::chrono::seconds(60)));

    EXPECT_EQ(Count(LOG_WARNING, L"http request failed."), 5u);
    EXPECT_EQ(Count(LOG_INFO, L"send http request(attempt: 1). file: \"pkg.qxpkg.001\""), 1u);
    EXPECT_EQ(Count(LOG_INFO, L"torrent file complete. file: \"pkg.qxpkg.002\""), 1u);
    EXPECT_TRUE(shell.CallsOf(L"critical|").empty());
  }

  qx::test::TempDir root;
  std::unique_ptr<UpdateServiceProcess> service;
};

TEST_F(UpdateTorrentTest, BitTorrentOnlyFetchesEveryVolumeFromTheWebSeeds) {
  Prefs()->SetLauncherTransport(TRANSPORT_TORRENT);
  Answer({TorrentOf(kVolumes[0]), TorrentOf(kVolumes[1])});
  // A torrent file that names another file changes nothing: the volume keeps the
  // name the answer gives it.
  const fs::path other = fs::path(root.WriteFile("elsewhere/other.bin", VolumeBytes('b')));
  torrent_builder::WriteTorrent({other, {}, 32768}, root.Path() / "torrents" / "pkg.qxpkg.002.torrent");
  ActivityRunner runner(std::make_unique<ActivityUpdate>());
  ASSERT_TRUE(RunToEnd(runner));

  for (const char* volume : kVolumes) {
    SCOPED_TRACE(volume);
    EXPECT_EQ(Count(LOG_INFO, L"torrent file created. name: \"" + W(volume) + L".torrent\""), 1u);
    EXPECT_EQ(Count(LOG_INFO, L"torrent file complete. file: \"" + W(volume) + L"\""), 1u);
  }
  // Nothing came over HTTP; the bytes are no package, which the unpack step finds.
  EXPECT_EQ(Count(LOG_INFO, L"send http request(attempt: 1). file:"), 0u);
  EXPECT_FALSE(fs::exists(dir.Path() / "Updates" / "other.bin"));
  EXPECT_EQ(Count(LOG_WARNING, L"Deletion of invalid patch: \"pkg.qxpkg.001, pkg.qxpkg.002\"."), 1u);
}

TEST_F(UpdateTorrentTest, CombinedFetchesAVolumeWhoseTorrentFileIsMissingOverHttp) {
  Prefs()->SetLauncherTransport(TRANSPORT_COMBINED);
  Answer({"/torrents/missing.torrent", TorrentOf(kVolumes[1])});
  ActivityRunner runner(std::make_unique<ActivityUpdate>());
  ASSERT_TRUE(RunToEnd(runner));

  // Five attempts at the missing torrent file, then the next volume's from attempt 1.
  std::vector<int> attempts;
  for (const std::wstring& line : log.Texts()) {
    if (line.rfind(L"send http request(attempt: ", 0) == 0 && line.find(L".torrent\"") != std::wstring::npos)
      attempts.push_back(std::stoi(line.substr(27)));
  }
  EXPECT_EQ(attempts, (std::vector<int>{1, 2, 3, 4, 5, 1}));
  EXPECT_EQ(Count(LOG_INFO, L"send http request(attempt: 1). file: \"pkg.qxpkg.001\""), 1u);
  EXPECT_EQ(Count(LOG_INFO, L"torrent file complete. file: \"pkg.qxpkg.002\""), 1u);
  EXPECT_EQ(Count(LOG_INFO, L"send http request(attempt: 1). file: \"pkg.qxpkg.002\""), 0u);
  // The fallback shows nothing.
  EXPECT_TRUE(shell.CallsOf(L"critical|").empty());
}

TEST_F(UpdateTorrentTest, BitTorrentOnlyEndsWithTheErrorOfTheFailedStep) {
  root.WriteFile("torrents/broken.torrent", "d4:infoi3ee");
  const struct {
    const char* label;
    std::string torrent;
    const wchar_t* error;
    const wchar_t* logged;
  } cases[] = {
      {"torrent file missing", "/torrents/missing.torrent", L"UPDATE_ERROR_PATCH_LIST", L"http request failed."},
      {"torrent file broken", "/torrents/broken.torrent", L"UPDATE_ERROR_PTP_DOWNLOAD", L"can't create torrent."},
  };
  Prefs()->SetLauncherTransport(TRANSPORT_TORRENT);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Answer({c.torrent, c.torrent});
    log.Clear();
    ActivityRunner runner(std::make_unique<ActivityUpdate>());
    ASSERT_TRUE(RunToEnd(runner));
    EXPECT_EQ(Count(LOG_ERROR, c.logged), 1u);
    EXPECT_TRUE(shell.Has(L"failed|" + Text(L"UPDATE_STATE_CANCELED")));
    ASSERT_FALSE(shell.CallsOf(L"critical|").empty());
    EXPECT_EQ(shell.CallsOf(L"critical|").back(), Critical(c.error));
    EXPECT_EQ(Count(LOG_INFO, L"send http request(attempt: 1). file:"), 0u);
  }
}

TEST_F(UpdateTorrentTest, CombinedFetchesAVolumeOverHttpWhenItsTorrentFileNeverEnds) {
  ExpectHttpTakesOverATorrentFileServedWith({"--endless"});
}

TEST_F(UpdateTorrentTest, CombinedFetchesAVolumeOverHttpWhenItsTorrentFileDrips) {
  ExpectHttpTakesOverATorrentFileServedWith({"--endless", "--rate", "2"});
}

}  // namespace
