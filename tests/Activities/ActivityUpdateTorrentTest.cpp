// The update activity's fetch by BitTorrent against the local update service: the
// torrent files over HTTP, the volumes from the service's web seeds, and the way
// each transport treats a torrent file or a torrent that fails or is slow.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Activities/UpdateTestSupport.h"
#include "Activities/UpdateFetchStep.h"
#include "Base/qxLog.h"
#include "Config/qxContentTexts.h"
#include "Platform/Text.h"
#include "Support/UpdateServiceProcess.h"
#include "TorrentBuilder.h"

namespace {

namespace fs = std::filesystem;
using qx::String;
using qx::test::UpdateTorrentActivityTest;
using qx::test::UpdateServiceProcess;

constexpr std::size_t kTorrentVolumeSize = 300 * 1024 + 17;
const char* const kVolumes[] = {"pkg.qxpkg.001", "pkg.qxpkg.002"};

std::string VolumeName(std::size_t index) {
  const std::string number = std::to_string(index + 1);
  return "pkg.qxpkg." + std::string(3 - std::min<std::size_t>(3, number.size()), '0') + number;
}

std::string TorrentVolumeBytes(char seed, std::size_t size) {
  std::string bytes(size, '\0');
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
    MakeVolumes(2);
    StartService({});
  }

  // The volumes pkg.qxpkg.001 up to the count, each with its torrent file (of
  // more bytes with smaller pieces).
  void MakeVolumes(std::size_t count, std::int32_t pieceSize = 32768) {
    for (std::size_t i = 0; i < count; ++i) {
      const std::string name = VolumeName(i);
      const fs::path volume =
          fs::path(root.WriteFile("patches/" + name, TorrentVolumeBytes(static_cast<char>('a' + i), volumeSize)));
      torrent_builder::WriteTorrent({volume, {}, pieceSize}, root.Path() / "torrents" / (name + ".torrent"));
    }
  }

  // The service with the faults, asked for the update.
  void StartService(const std::vector<std::string>& faults) {
    service.reset();  // first: a service started meanwhile would hold its input open
    service = std::make_unique<UpdateServiceProcess>(root.Path(), faults);
    Prefs()->GetPatchInfoUrls().clear();
    Prefs()->GetPatchInfoUrls().push_back(String(service->Url("/query").c_str()));
  }

  // "client" from 1.0 to 1.1 in one package of a volume for each torrent address
  // given (or none), with the service as web seed; private BitTorrent when asked.
  void Answer(const std::vector<std::string>& torrents, bool privatePtp = false) {
    std::string items;
    for (std::size_t i = 0; i < torrents.size(); ++i) {
      const std::string name = VolumeName(i);
      items += "<item patchid=\"p\"><name>" + name + "</name><size>" + std::to_string(volumeSize) +
               "</size><http name=\"local\">" + service->Url("/patches/" + name) + "</http>";
      if (!torrents[i].empty()) items += "<torrent>" + service->Url(torrents[i]) + "</torrent>";
      items += "</item>";
    }
    root.WriteFile("query", "<?xml version=\"1.0\" encoding=\"utf-8\"?><patch><target>client</target>"
                            "<parts><part name=\"launcher\" latest=\"1\"/><part name=\"client\" latest=\"0\"/>"
                            "<part name=\"content\" latest=\"1\"/></parts>"
                            "<version_from>1.0</version_from><version_to>1.1</version_to>" +
                                std::string(privatePtp ? "<private_ptp_enabled>true</private_ptp_enabled>" : "") +
                                "<content>" + items + "</content></patch>");
  }

  static std::string TorrentOf(const std::string& volume) { return "/torrents/" + volume + ".torrent"; }

  std::size_t Count(std::int32_t level, const std::wstring& fragment) const { return log.Count(level, fragment); }
  static std::wstring W(const std::string& text) { return std::wstring(text.begin(), text.end()); }
  std::wstring Critical(const wchar_t* id) {
    const std::wstring chain = qx::ContentTexts::GetSelectedChainText(Chains(), L"client");
    return L"critical|" + chain + L"|" + Text(id) + L"|0";
  }

  // Combined transport, the first volume's torrent file served with the faults
  // under a short low-speed time: its fetch fails so many times, and the volume
  // comes over HTTP instead.
  void ExpectHttpTakesOverATorrentFileServedWith(std::vector<std::string> faults, std::size_t failures) {
    faults.insert(faults.end(), {"--fault-prefix", TorrentOf(kVolumes[0])});
    StartService(faults);
    Prefs()->SetLauncherTransport(TRANSPORT_COMBINED);
    Answer({TorrentOf(kVolumes[0]), TorrentOf(kVolumes[1])});
    pacing.transfer.low_speed_time = 2;
    ActivityRunner runner(NewUpdate());
    ASSERT_TRUE(RunToEnd(runner, std::chrono::seconds(120)));

    EXPECT_EQ(Count(LOG_WARNING, L"http request failed."), failures);
    EXPECT_EQ(Count(LOG_INFO, L"send http request(attempt: 1). file: \"pkg.qxpkg.001\""), 1u);
    EXPECT_EQ(Count(LOG_INFO, L"torrent file complete. file: \"pkg.qxpkg.002\""), 1u);
    EXPECT_TRUE(shell.CallsOf(L"critical|").empty());
  }

  qx::test::TempDir root;
  std::unique_ptr<UpdateServiceProcess> service;
  // The size of the volumes MakeVolumes makes and Answer names.
  std::size_t volumeSize = kTorrentVolumeSize;
};

TEST_F(UpdateTorrentTest, BitTorrentOnlyFetchesEveryVolumeFromTheWebSeeds) {
  Prefs()->SetLauncherTransport(TRANSPORT_TORRENT);
  Answer({TorrentOf(kVolumes[0]), TorrentOf(kVolumes[1])});
  // A torrent file that names another file changes nothing: the volume keeps the
  // name the answer gives it.
  const fs::path other = fs::path(root.WriteFile("elsewhere/other.bin", TorrentVolumeBytes('b', kTorrentVolumeSize)));
  torrent_builder::WriteTorrent({other, {}, 32768}, root.Path() / "torrents" / "pkg.qxpkg.002.torrent");
  ActivityRunner runner(NewUpdate());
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

// An update for private BitTorrent starts the session with upload forbidden,
// whatever the seeding preference says; without it the preference decides.
TEST_F(UpdateTorrentTest, PrivateBitTorrentForbidsUploadWhateverTheSeedingMode) {
  const struct {
    bool privatePtp;
    SEEDING_STATE seeding;
    bool forbidden;
  } cases[] = {{true, SEEDING_ON, true}, {true, SEEDING_OFF, true}, {false, SEEDING_ON, false}};
  Prefs()->SetLauncherTransport(TRANSPORT_TORRENT);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "private " << c.privatePtp << ", seeding " << c.seeding);
    Prefs()->SetSeedingMode(c.seeding);
    Answer({TorrentOf(kVolumes[0]), TorrentOf(kVolumes[1])}, c.privatePtp);
    log.Clear();
    ActivityRunner runner(NewUpdate());
    ASSERT_TRUE(RunToEnd(runner));
    EXPECT_EQ(Count(LOG_INFO, L"torrent file complete. file: \"pkg.qxpkg.001\""), 1u);
    EXPECT_EQ(Count(LOG_INFO, L"Initializing P2P session"), 1u);
    EXPECT_EQ(Count(LOG_INFO, L"Initializing P2P session (forbid upload)"), c.forbidden ? 1u : 0u);
  }
}

TEST_F(UpdateTorrentTest, CombinedFetchesAVolumeWhoseTorrentFileIsMissingOverHttp) {
  Prefs()->SetLauncherTransport(TRANSPORT_COMBINED);
  Answer({"/torrents/missing.torrent", TorrentOf(kVolumes[1])});
  ActivityRunner runner(NewUpdate());
  ASSERT_TRUE(RunToEnd(runner));

  // Five attempts at the missing torrent file, the other volume's from attempt 1 beside them.
  std::map<std::wstring, std::vector<int>> attempts;
  for (const std::wstring& line : log.Texts()) {
    const std::size_t url = line.find(L"url: \"");
    if (line.rfind(L"send http request(attempt: ", 0) == 0 && line.find(L".torrent\"") != std::wstring::npos)
      attempts[line.substr(url + 6, line.size() - url - 7)].push_back(std::stoi(line.substr(27)));
  }
  EXPECT_EQ(attempts, (std::map<std::wstring, std::vector<int>>{
                          {W(service->Url("/torrents/missing.torrent")), {1, 2, 3, 4, 5}},
                          {W(service->Url(TorrentOf(kVolumes[1]))), {1}}}));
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
    ActivityRunner runner(NewUpdate());
    ASSERT_TRUE(RunToEnd(runner));
    EXPECT_EQ(Count(LOG_ERROR, c.logged), 1u);
    EXPECT_TRUE(shell.Has(L"failed|" + Text(L"UPDATE_STATE_CANCELED")));
    ASSERT_FALSE(shell.CallsOf(L"critical|").empty());
    EXPECT_EQ(shell.CallsOf(L"critical|").back(), Critical(c.error));
    EXPECT_EQ(Count(LOG_INFO, L"send http request(attempt: 1). file:"), 0u);
  }
}

// A body past the torrent file's cap fails at once, five times.
TEST_F(UpdateTorrentTest, CombinedFetchesAVolumeOverHttpWhenItsTorrentFileNeverEnds) {
  ExpectHttpTakesOverATorrentFileServedWith({"--endless"}, 5);
}

// A drip of a few bytes a second counts as stalled and fails by time, once: a slow
// origin is not asked again.
TEST_F(UpdateTorrentTest, CombinedFetchesAVolumeOverHttpWhenItsTorrentFileDrips) {
  ExpectHttpTakesOverATorrentFileServedWith({"--endless", "--rate", "2"}, 1);
}

// Torrent files that come slowly but steadily take what they take, however long
// the part's files take together (longer here than the in-memory fetches' short
// deadline): with BitTorrent only, every volume comes.
TEST_F(UpdateTorrentTest, BitTorrentOnlyTakesTheTimeTorrentFilesThatKeepComingNeed) {
  constexpr std::size_t kMany = 16;
  // Torrent files of some 500 bytes at 400 bytes a second, four at a time: four rounds
  // of 1.25 s, each file well within the deadline of 4 s even on a busy machine.
  MakeVolumes(kMany, 16384);
  StartService({"--fault-prefix", "/torrents/", "--rate", "400"});
  std::vector<std::string> torrents;
  for (std::size_t i = 0; i < kMany; ++i) torrents.push_back(TorrentOf(VolumeName(i)));
  Answer(torrents);
  pacing.transfer.deadline = 4;
  Prefs()->SetLauncherTransport(TRANSPORT_TORRENT);
  ActivityRunner runner(NewUpdate());
  ASSERT_TRUE(RunToEnd(runner));

  EXPECT_EQ(Count(LOG_WARNING, L"http request failed."), 0u) << LogText();
  EXPECT_EQ(Count(LOG_ERROR, L"http request failed."), 0u);
  for (std::size_t i = 0; i < kMany; ++i) {
    SCOPED_TRACE(VolumeName(i));
    EXPECT_EQ(Count(LOG_INFO, L"torrent file created. name: \"" + W(VolumeName(i)) + L".torrent\""), 1u);
    EXPECT_EQ(Count(LOG_INFO, L"torrent file complete. file: \"" + W(VolumeName(i)) + L"\""), 1u);
  }
  for (const std::wstring& box : shell.CallsOf(L"critical|")) {
    EXPECT_NE(box, Critical(L"UPDATE_ERROR_PATCH_LIST"));
    EXPECT_NE(box, Critical(L"UPDATE_ERROR_PTP_DOWNLOAD"));
  }
}

// A volume whose every web seed refuses it (a client or server error, also one that
// says to come back in an hour) leaves BitTorrent at once: over HTTP with the
// combined transport, with the torrent error when BitTorrent alone is allowed. The
// stall time is an hour here and the run must end well within it.
TEST_F(UpdateTorrentTest, AVolumeEveryWebSeedRefusesLeavesBitTorrentWithoutTheStall) {
  const struct {
    const char* status;
    std::uint32_t stallSeconds;
    TRANSPORT_TYPE transport;
    const wchar_t* error;
    std::size_t stalls;  // torrents ended by the stall rule
  } cases[] = {
      {"404", 3600, TRANSPORT_COMBINED, L"UPDATE_ERROR_HTTP_DOWNLOAD", 0},
      {"404", 3600, TRANSPORT_TORRENT, L"UPDATE_ERROR_PTP_DOWNLOAD", 0},
      {"410", 3600, TRANSPORT_COMBINED, L"UPDATE_ERROR_HTTP_DOWNLOAD", 0},
      {"503", 3600, TRANSPORT_COMBINED, L"UPDATE_ERROR_HTTP_DOWNLOAD", 0},
      {"503", 3600, TRANSPORT_TORRENT, L"UPDATE_ERROR_PTP_DOWNLOAD", 0},
      {"500", 3600, TRANSPORT_COMBINED, L"UPDATE_ERROR_HTTP_DOWNLOAD", 0},
      {"429", 3600, TRANSPORT_TORRENT, L"UPDATE_ERROR_PTP_DOWNLOAD", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.status << ", transport " << c.transport);
    // The volume's address is its only web seed: HTTP is refused alike.
    StartService({"--fault-prefix", "/patches/", "--fail-status", c.status, "--retry-after", "3600"});
    Prefs()->SetLauncherTransport(c.transport);
    Answer({TorrentOf(kVolumes[0])});
    pacing.torrentStallSeconds = c.stallSeconds;
    log.Clear();
    shell.Clear();
    ActivityRunner runner(NewUpdate());
    ASSERT_TRUE(RunToEnd(runner, std::chrono::seconds(60)));

    EXPECT_EQ(Count(LOG_WARNING, L": no data for "), c.stalls);
    EXPECT_EQ(Count(LOG_WARNING, L": every web seed refused the file (last: "), 1u - c.stalls);
    EXPECT_EQ(Count(LOG_INFO, L"send http request(attempt: 1). file: \"pkg.qxpkg.001\""),
              c.transport == TRANSPORT_COMBINED ? 1u : 0u);
    ASSERT_FALSE(shell.CallsOf(L"critical|").empty());
    // The critical box, whatever its support link.
    const std::wstring box = shell.CallsOf(L"critical|").back();
    EXPECT_EQ(box.substr(0, box.rfind(L'|')), Critical(c.error).substr(0, Critical(c.error).rfind(L'|'))) << box;
  }
}

// A volume whose web seeds answer wrongly with the right status and length (altered
// bytes, as from a broken cache in front of them, or the whole file for each range)
// leaves BitTorrent at once: over HTTP with the combined transport, which brings it
// right; with the torrent error and one line that names the volume (and the seed that
// sent wrong bytes) when BitTorrent alone is allowed. The stall time is an hour here.
TEST_F(UpdateTorrentTest, AVolumeWhoseWebSeedsAnswerWronglyLeavesBitTorrentWithoutTheStall) {
  // More than a web seed asks for at once, so that none of its ranges is the whole file.
  volumeSize = 1536 * 1024 + 17;
  MakeVolumes(1);
  const struct {
    const char* label;
    std::vector<std::string> faults;
    TRANSPORT_TYPE transport;
    bool namesTheSeed;
  } cases[] = {
      {"altered bytes", {"--corrupt-every", "997"}, TRANSPORT_COMBINED, true},
      {"altered bytes", {"--corrupt-every", "997"}, TRANSPORT_TORRENT, true},
      {"the whole file for a range", {"--ignore-range"}, TRANSPORT_COMBINED, false},
      {"the whole file for a range", {"--ignore-range"}, TRANSPORT_TORRENT, false},
  };
  const std::wstring failed = L"torrent downloading. file: \"pkg.qxpkg.001\",  what: ";
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.label << ", transport " << c.transport);
    std::vector<std::string> faults = c.faults;
    faults.insert(faults.end(), {"--fault-prefix", "/patches/"});
    StartService(faults);
    Prefs()->SetLauncherTransport(c.transport);
    Answer({TorrentOf(kVolumes[0])});
    pacing.torrentStallSeconds = 3600;
    log.Clear();
    shell.Clear();
    ActivityRunner runner(NewUpdate());
    ASSERT_TRUE(RunToEnd(runner, std::chrono::seconds(60)));

    const bool combined = c.transport == TRANSPORT_COMBINED;
    EXPECT_EQ(Count(combined ? LOG_WARNING : LOG_ERROR, failed), 1u) << LogText();
    EXPECT_EQ(Count(combined ? LOG_ERROR : LOG_WARNING, failed), 0u);
    if (c.namesTheSeed) {
      for (const std::wstring& line : log.Texts()) {
        if (line.find(failed) != std::wstring::npos) {
          EXPECT_NE(line.find(W(service->Url("/patches/pkg.qxpkg.001?seed="))), std::wstring::npos) << line;
        }
      }
    }
    EXPECT_EQ(Count(LOG_WARNING, L": no data for "), 0u);
    EXPECT_EQ(Count(LOG_INFO, L"send http request(attempt: 1). file: \"pkg.qxpkg.001\""), combined ? 1u : 0u);
    if (combined) {
      EXPECT_TRUE(shell.CallsOf(L"critical|").empty());
    } else {
      ASSERT_FALSE(shell.CallsOf(L"critical|").empty());
      EXPECT_EQ(shell.CallsOf(L"critical|").back(), Critical(L"UPDATE_ERROR_PTP_DOWNLOAD"));
    }
  }
}

// An origin that drips every torrent file: the first few are asked for side by
// side. With HTTP allowed, the first that fails by time sends the part to HTTP at
// once: the others running are stopped, the rest are not asked for, and nothing
// is asked after it. With BitTorrent only, each file has its five attempts and the
// update ends at the first file out of them. (A failure of another kind, as a busy
// machine may cause, is tried again as any failure is: the counts below hold
// whatever such failures come before.)
TEST_F(UpdateTorrentTest, ADrippingTorrentOriginIsLeftAtItsFirstSlowFileOrAfterItsAttempts) {
  constexpr std::size_t kMany = 10;
  MakeVolumes(kMany);
  StartService({"--fault-prefix", "/torrents/", "--endless", "--rate", "2"});
  std::vector<std::string> torrents;
  for (std::size_t i = 0; i < kMany; ++i) torrents.push_back(TorrentOf(VolumeName(i)));
  Answer(torrents);
  pacing.transfer.low_speed_time = 2;
  const std::size_t asked = FetchStep::kTorrentFilesAtOnce;
  const std::wstring slow = L"Operation too slow. Less than 100 bytes/sec.";
  for (const TRANSPORT_TYPE transport : {TRANSPORT_COMBINED, TRANSPORT_TORRENT}) {
    SCOPED_TRACE(transport);
    Prefs()->SetLauncherTransport(transport);
    log.Clear();
    ActivityRunner runner(NewUpdate());
    ASSERT_TRUE(RunToEnd(runner));

    EXPECT_EQ(Count(LOG_INFO, L"send http request(attempt: 1). url: \""), asked) << LogText();
    if (transport == TRANSPORT_COMBINED) {
      EXPECT_EQ(Count(LOG_WARNING, slow), 1u) << LogText();
      // Nothing is asked of the origin once it has been too slow.
      const std::vector<std::wstring> lines = log.Texts();
      const auto first = std::find_if(lines.begin(), lines.end(),
                                      [&](const std::wstring& line) { return line.find(slow) != std::wstring::npos; });
      EXPECT_TRUE(std::none_of(first, lines.end(), [](const std::wstring& line) {
        return line.rfind(L"send http request(attempt: ", 0) == 0 && line.find(L"). url: \"") != std::wstring::npos;
      })) << LogText();
      EXPECT_EQ(Count(LOG_WARNING, L"torrent file request stopped: another torrent file came too slowly.") +
                    Count(LOG_WARNING, L"torrent file not requested: another torrent file came too slowly."),
                kMany - 1);
      for (std::size_t i = 0; i < kMany; ++i)
        EXPECT_EQ(Count(LOG_INFO, L"send http request(attempt: 1). file: \"" + W(VolumeName(i)) + L"\""), 1u) << i;
      EXPECT_TRUE(shell.CallsOf(L"critical|").empty());
    } else {
      EXPECT_GE(Count(LOG_INFO, L"send http request(attempt: 5). url: \""), 1u) << LogText();
      EXPECT_EQ(Count(LOG_INFO, L"send http request(attempt: 6). url: \""), 0u);
      EXPECT_EQ(Count(LOG_ERROR, L"http request failed."), 1u) << LogText();
      EXPECT_EQ(Count(LOG_INFO, L"send http request(attempt: 1). file:"), 0u);
      ASSERT_FALSE(shell.CallsOf(L"critical|").empty());
      EXPECT_EQ(shell.CallsOf(L"critical|").back(), Critical(L"UPDATE_ERROR_PATCH_LIST"));
    }
  }
}

}  // namespace
