// The fetch chain run end to end against the local update service, for both kinds
// of job it serves: an update's package volume (the update activity) and a repair's
// original (the integrity check). One table of transport and failure; for each kind
// of job, what ends on disk, the source the file last went to and the outcome.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Actions/Fetch/ActionTorrents.h"
#include "Actions/Run/FetchStage.h"
#include "Activities/UpdateTestSupport.h"
#include "Platform/Text.h"
#include "Support/GameTrees.h"
#include "Support/RepairRun.h"
#include "Support/SevenZipPackages.h"
#include "Support/UpdateServiceProcess.h"
#include "TorrentBuilder.h"

namespace {

namespace fs = std::filesystem;
using qx::String;
using qx::test::UpdateServiceProcess;

enum class Kind { Volume, Original };
enum class Failure { None, FileNotFound, TorrentFileMissing, WrongContent, StalledOrigin };

const char* Name(Kind kind) { return kind == Kind::Volume ? "volume" : "original"; }

// The one file the job fetches: "a.bin" of the payload, packed into the update's
// volume or listed as the repair's original, served beside its torrent file.
constexpr std::size_t kPayloadSize = 30000;
const char* const kChainVolume = "data.qxpkg.001";
const char* const kOriginal = "a.bin";
const char* const kRepairVersion = "7.9";

std::string Payload() { return qx::test::PatternFileBytes(kOriginal, kPayloadSize); }

std::uint32_t Adler32(const std::string& bytes) {
  uLong sum = adler32(0L, Z_NULL, 0);
  return static_cast<std::uint32_t>(adler32(sum, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

std::string Hex8(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

// What one job left behind.
struct Seen {
  bool placed = false;                        // the file in its place with the right content
  FetchSource source = FetchSource::None;     // the last source the file went to
  std::wstring outcome;                       // "ok", or the text of the failure shown
  std::vector<std::string> leftovers;         // ".download" and ".torrent" files in the patch folder
};

class FetchChainServiceTest : public qx::test::UpdateTorrentActivityTest {
 protected:
  void SetUp() override {
    UpdateTorrentActivityTest::SetUp();
    qx::test::WriteBytes(pvt_source.Path() / "tree" / kOriginal, Payload());
    pvt_package = qx::test::MakePackage(pvt_source.Path() / "tree", pvt_source.Path() / "package", "data", 1 << 20, false);
  }

  // The file the job fetches, as the service's path.
  static std::string Served(Kind kind) {
    return kind == Kind::Volume ? std::string("/patches/") + kChainVolume
                                : std::string("/originals/altv_") + kRepairVersion + "_client/" + kOriginal;
  }
  static std::string FileName(Kind kind) { return kind == Kind::Volume ? kChainVolume : kOriginal; }

  // Lays out the service's folder for the job with the failure, and starts it.
  void Serve(Kind kind, Failure failure) {
    service.reset();
    root = std::make_unique<qx::test::TempDir>();
    const fs::path file = root->Path() / Served(kind).substr(1);
    std::string bytes = kind == Kind::Volume ? qx::test::ReadWhole(pvt_package.at(0)) : Payload();
    const std::size_t listedSize = bytes.size();
    const std::uint32_t listedSum = Adler32(bytes);
    // The service's copy is cut short; its torrent file describes what is served.
    if (failure == Failure::WrongContent) bytes.resize(bytes.size() / 2);
    qx::test::WriteBytes(file, bytes);
    if (failure != Failure::TorrentFileMissing) {
      torrent_builder::WriteTorrent({file, {}, 16384}, fs::path(file.string() + ".torrent"));
    }
    std::vector<std::string> faults = {"--fault-prefix", Served(kind), "--fault-suffix", FileName(kind)};
    if (failure == Failure::FileNotFound) faults.insert(faults.end(), {"--fail-status", "404"});
    if (failure == Failure::StalledOrigin) faults.push_back("--stall");
    const bool faulty = failure == Failure::FileNotFound || failure == Failure::StalledOrigin;
    service = std::make_unique<UpdateServiceProcess>(root->Path(), faulty ? faults : std::vector<std::string>{});
    if (kind == Kind::Volume) {
      const std::string url = service->Url(Served(kind));
      qx::test::WriteBytes(root->Path() / "updates" / "client" / "1.0.xml",
               qx::test::ClientUpdateAnswer("<item patchid=\"p\"><name>" + FileName(kind) + "</name><size>" +
                                            std::to_string(listedSize) + "</size><http name=\"local\">" + url +
                                            "</http><torrent>" + url + ".torrent</torrent></item>"));
    } else {
      // A second file, whole in the game folder, keeps the damage under the half that gives the repair up.
      const std::string ballast = qx::test::PatternFileBytes("ballast.bin", 4 * kPayloadSize);
      qx::test::WriteBytes(root->Path() / "originals" / ("altv_" + std::string(kRepairVersion) + "_client") / "ballast.bin",
               ballast);
      qx::test::WriteBytes(dir.Path() / "ballast.bin", ballast);
      qx::test::WriteBytes(root->Path() / "originals" / ("altv_" + std::string(kRepairVersion) + "_client.filelist.txt"),
               std::string(kOriginal) + "\t" + std::to_string(listedSize) + "\t" + Hex8(listedSum) + "\n" +
                   "ballast.bin\t" + std::to_string(ballast.size()) + "\t" + Hex8(Adler32(ballast)) + "\n");
    }
    auto prefs = Prefs();
    prefs->GetPatchInfoUrls().clear();
    prefs->GetPatchInfoUrls().push_back(String(service->Url("/patch_info").c_str()));
  }

  // Runs the job to its end under the transport.
  Seen Run(Kind kind, TRANSPORT_TYPE transport) {
    Prefs()->SetLauncherTransport(transport);
    log.Clear();
    shell.Clear();
    Seen seen;
    // Each job starts from the same game folder and options.
    for (const char* left : {"Updates", "UpdatesData", kOriginal}) fs::remove_all(dir.Path() / left);
    for (const wchar_t* target : {L"integrity_client", L"integrity_client_started"})
      Prefs()->GetOptions().RemoveTarget(target);
    InstalledAt(L"1.0");
    if (kind == Kind::Volume) {
      ActivityRunner runner(NewUpdate(String(PNXDIFF_MODULE_DIR)));
      EXPECT_TRUE(RunToEnd(runner, std::chrono::seconds(120))) << "the update did not end";
      seen.placed = qx::test::ReadWhole(dir.Path() / kOriginal) == Payload();
      seen.outcome = Prefs()->GetValue(L"client") == L"1.1" ? L"ok" : LastCritical();
      seen.source = VolumeSource();
    } else {
      Chains().SetCurrentPart(L"client");
      Prefs()->SetValue(L"client", String(kRepairVersion));
      Prefs()->GetOptions().AddTarget(L"integrity_client");
      UpdateContext context = UpdateContext::FromPreferences(preferences.Ref(), Paths(), PNXDIFF_MODULE_DIR);
      context.fetch.pacing = pacing;
      context.torrents = &torrentSession;
      // Its boxes shown as in a run.
      qx::test::RepairRun check(std::move(context), L"client", statistics, shell);
      EXPECT_TRUE(check.RunUntil({}, std::chrono::seconds(120))) << "the repair did not end";
      seen.placed = fs::exists(dir.Path() / kOriginal) && qx::test::ReadWhole(dir.Path() / kOriginal) == Payload();
      seen.outcome = check.IsFailed() ? LastCritical()
                     : Prefs()->GetValue(L"client") == L"unknown" ? L"version unknown" : L"ok";
      seen.source = OriginalSource();
    }
    if (fs::exists(dir.Path() / "Updates")) {
      for (const auto& entry : fs::directory_iterator(dir.Path() / "Updates")) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".download") || name.ends_with(".torrent")) seen.leftovers.push_back(name);
      }
    }
    return seen;
  }

  std::wstring LastCritical() const {
    const auto boxes = shell.CallsOf(L"critical|");
    return boxes.empty() ? L"ended without a box" : boxes.back();
  }
  bool Logged(const std::wstring& fragment) const {
    for (const std::wstring& line : log.Texts())
      if (line.find(fragment) != std::wstring::npos) return true;
    return false;
  }
  FetchSource VolumeSource() const {
    if (Logged(L"). file: \"" + Wide(kChainVolume) + L"\", size:")) return FetchSource::Http;
    if (Logged(L"torrent file created. name: \"" + Wide(kChainVolume) + L".torrent\"")) return FetchSource::Torrent;
    if (Logged(L"url: \"" + Wide(service->Url(Served(Kind::Volume))) + L".torrent\"")) return FetchSource::TorrentFile;
    return FetchSource::None;
  }
  FetchSource OriginalSource() const {
    if (Logged(L"): file=\"" + Wide(kOriginal) + L"\", url=\"")) return FetchSource::HttpProbe;
    if (Logged(L"original file: name=\"" + Wide(kOriginal) + L"\"")) return FetchSource::Torrent;
    if (Logged(L"): file=\"" + Wide(kOriginal) + L".torrent\"")) return FetchSource::TorrentFile;
    return FetchSource::None;
  }
  static std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

  std::unique_ptr<qx::test::TempDir> root;
  std::unique_ptr<UpdateServiceProcess> service;

 private:
  qx::test::TempDir pvt_source;
  std::vector<fs::path> pvt_package;
};

const char* Name(Failure failure) {
  switch (failure) {
    case Failure::None: return "no failure";
    case Failure::FileNotFound: return "404 on the file";
    case Failure::TorrentFileMissing: return "torrent file missing";
    case Failure::WrongContent: return "wrong content";
    case Failure::StalledOrigin: return "stalled origin";
  }
  return "?";
}

std::string Show(const Seen& seen) {
  std::string text = std::string("seen: placed ") + (seen.placed ? "yes" : "no") + ", source " +
                     std::to_string(static_cast<int>(seen.source)) + ", outcome " + qx::platform::ToUtf8(seen.outcome) +
                     ", left";
  for (const std::string& name : seen.leftovers) text += " " + name;
  return text;
}

// What a job is expected to leave behind.
struct Expect {
  bool placed;
  FetchSource source;
  // "ok"; "version unknown" (a repair given up); "ended without a box" (an update
  // that ends uninstalled and shows nothing); else the id of the failure's text.
  const wchar_t* outcome;
  std::vector<std::string> leftovers;
};

// BitTorrent is the combined transport: the torrent with the service as its only
// web seed first, HTTP after it. A torrent whose web seed refuses the file (404)
// ends at once, one whose web seed fails otherwise by its stall rule; the update
// then goes on over HTTP, the repair does not. A volume that
// BitTorrent brings short is taken as whole and found out by the unpack, which
// removes it. A repair whose original is answered 404 gives the version up.
TEST_F(FetchChainServiceTest, EachTransportAndFailureEndsAlikeForAVolumeAndAnOriginal) {
  const std::string volumeTorrent = std::string(kChainVolume) + ".torrent";
  const std::string originalTorrent = "00000000" + std::string(kOriginal) + ".torrent";
  const wchar_t* const updateHttp = L"UPDATE_ERROR_HTTP_DOWNLOAD";
  const wchar_t* const repairHttp = L"INTEGRITY_ERROR_HTTP_DOWNLOAD";
  const struct {
    TRANSPORT_TYPE transport;
    Failure failure;
    Expect volume;
    Expect original;
  } rows[] = {
      {TRANSPORT_COMBINED, Failure::None, {true, FetchSource::Torrent, L"ok", {volumeTorrent}},
       {true, FetchSource::Torrent, L"ok", {originalTorrent}}},
      {TRANSPORT_COMBINED, Failure::FileNotFound, {false, FetchSource::Http, updateHttp, {volumeTorrent}},
       {false, FetchSource::Torrent, L"version unknown", {originalTorrent}}},
      {TRANSPORT_COMBINED, Failure::TorrentFileMissing, {true, FetchSource::Http, L"ok", {}},
       {true, FetchSource::HttpProbe, L"ok", {}}},
      // The torrent file is made from the short file: its length is not the volume's,
      // so the volume goes to HTTP, which brings the short file too.
      {TRANSPORT_COMBINED, Failure::WrongContent, {false, FetchSource::Http, updateHttp, {volumeTorrent}},
       {false, FetchSource::Torrent, repairHttp, {originalTorrent}}},
      {TRANSPORT_COMBINED, Failure::StalledOrigin, {false, FetchSource::Http, updateHttp, {volumeTorrent}},
       {false, FetchSource::Torrent, repairHttp, {originalTorrent}}},
      {TRANSPORT_HTTP, Failure::None, {true, FetchSource::Http, L"ok", {}}, {true, FetchSource::HttpProbe, L"ok", {}}},
      {TRANSPORT_HTTP, Failure::FileNotFound, {false, FetchSource::Http, updateHttp, {}},
       {false, FetchSource::HttpProbe, L"version unknown", {}}},
      {TRANSPORT_HTTP, Failure::TorrentFileMissing, {true, FetchSource::Http, L"ok", {}},
       {true, FetchSource::HttpProbe, L"ok", {}}},
      {TRANSPORT_HTTP, Failure::WrongContent, {false, FetchSource::Http, updateHttp, {}},
       {false, FetchSource::HttpProbe, repairHttp, {}}},
      {TRANSPORT_HTTP, Failure::StalledOrigin, {false, FetchSource::Http, updateHttp, {}},
       {false, FetchSource::HttpProbe, repairHttp, {}}},
  };
  // Every wait of a broken transfer is short.
  pacing.transfer = {.deadline = 2, .low_speed_time = 2};
  for (const auto& row : rows) {
    // A web seed that fails the torrent without refusing the file ends it by its
    // stall rule only: a short one. One that refuses it ends it at once: there the
    // stall is an hour, far past the time a job is given.
    const bool torrent = row.transport != TRANSPORT_HTTP;
    const bool stalls = torrent && (row.failure == Failure::WrongContent || row.failure == Failure::StalledOrigin);
    const bool refused = torrent && row.failure == Failure::FileNotFound;
    pacing.torrentStallSeconds = stalls ? 3 : refused ? 3600 : FetchPacing().torrentStallSeconds;
    for (const Kind kind : {Kind::Volume, Kind::Original}) {
      SCOPED_TRACE(testing::Message() << (row.transport == TRANSPORT_HTTP ? "HTTP" : "BitTorrent") << ", "
                                      << Name(row.failure) << ", " << Name(kind));
      const Expect& expect = kind == Kind::Volume ? row.volume : row.original;
      Serve(kind, row.failure);
      const Seen seen = Run(kind, row.transport);
      SCOPED_TRACE(Show(seen));
      EXPECT_EQ(seen.placed, expect.placed);
      EXPECT_EQ(seen.source, expect.source) << static_cast<int>(seen.source);
      const std::wstring outcome(expect.outcome);
      if (outcome == L"ok" || outcome == L"version unknown" || outcome == L"ended without a box") {
        EXPECT_EQ(seen.outcome, outcome);
      } else {
        EXPECT_NE(seen.outcome.find(L"|" + Text(expect.outcome) + L"|"), std::wstring::npos) << seen.outcome;
      }
      EXPECT_EQ(seen.leftovers, expect.leftovers);
    }
  }
}

}  // namespace
