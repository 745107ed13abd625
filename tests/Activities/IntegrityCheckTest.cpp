// The integrity check of a part against a sample game served by the local update
// service, its steps run as an update run runs them (each turn when due or woken):
// damaged files found and fetched again over HTTP and BitTorrent, the repair given
// up when too much is damaged, the limit of pending requests, a stop halfway, and
// the check lists' paths.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "Actions/Integrity/IntegrityFile.h"
#include "Actions/Integrity/IntegrityReporting.h"
#include "Actions/Run/PageState.h"
#include "Activities/CollectorStatistics.h"
#include "Base/qxFileOps.h"
#include "Base/qxLog.h"
#include "Base/qxPathVariables.h"
#include "Platform/FileSystem.h"
#include "Platform/Text.h"
#include "SampleGame.h"
#include "Stats/StatisticsCollector.h"
#include "Support/GameTrees.h"
#include "Support/LoopbackPeer.h"
#include "Support/OwnStatistics.h"
#include "Support/PatternBytes.h"
#include "Support/QuietSeams.h"
#include "Support/RepairRun.h"
#include "Support/TempDir.h"
#include "Support/UpdateServiceProcess.h"
#include "Torrent/TorrentTestSupport.h"
#include "TorrentBuilder.h"

namespace {

namespace fs = std::filesystem;
using qx::String;

// --- the check against the service ----------------------------------------------------------

struct IntegrityPosts : qx::test::QuietSeams {
  void SetStatusMsg(const wchar_t*, STATUS_TYPE, SUPPORT_LINK) override {}
  void SetProgressBar(std::int32_t, const wchar_t*, const wchar_t*) override {}
  void SetApplicationIcon(APPLICATION_ICON) override {}
  void CriticalError(const wchar_t* title, const wchar_t* text, SUPPORT_LINK) override {
    std::lock_guard guard(lock);
    critical.push_back(String(title) + L"|" + text);
  }
  void SetDynCont(const wchar_t*) override {}
  void RestartRetryTimer() override {}
  void ModifyShutdownTimer(std::uint32_t) override {}
  void FailedState(const wchar_t* text) override {
    std::lock_guard guard(lock);
    failed.push_back(text);
  }

  std::mutex lock;
  std::vector<String> critical;
  std::vector<String> failed;
};

std::string ListedSum(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

// One sample game of two versions for the whole suite, served by one service.
class IntegrityTest : public qx::test::TorrentSessionTestOn<qx::test::OwnPreferencesTest> {
 protected:
  static void SetUpTestSuite() {
    suiteDir = new qx::test::TempDir();
    fs::create_directories(Repository());
    service = new qx::test::UpdateServiceProcess(Repository());
    sample_game::Options options;
    options.output = suiteDir->Path();
    options.serviceUrl = service->Url("");
    options.versions = 2;
    options.size = 1 << 20;
    options.volumeSize = 256 << 10;
    options.engineFolder = PNXDIFF_MODULE_DIR;
    sample_game::MakeSampleGame(options);
  }
  static void TearDownTestSuite() {
    delete service;
    delete suiteDir;
  }

  void SetUp() override {
    TorrentSessionTestOn::SetUp();
    Prefs()->SetTorrentPort(qx::test::FreeLoopbackPort());
    Chains().SelectInitialChain({L"sd1"}, L"");
    Chains().SetCurrentPart(L"client");
    Prefs()->SetValue(L"client", L"1.0.0.1");
    Prefs()->SetValue(L"content", L"1.0.0.1");
    Prefs()->GetOptions().AddTarget(L"integrity_client");
    SetService(*service);
    for (const auto& entry : fs::recursive_directory_iterator(suiteDir->Path() / "installed")) {
      if (!entry.is_regular_file() || entry.path().filename() == "altv_launcher.cfg") continue;
      const fs::path target = dir.Path() / fs::relative(entry.path(), suiteDir->Path() / "installed");
      fs::create_directories(target.parent_path());
      fs::copy_file(entry.path(), target);
    }
    fs::create_directories(Patch());
  }

  static fs::path Repository() { return suiteDir->Path() / "repository"; }
  static fs::path Expected() { return suiteDir->Path() / "expected" / sample_game::VersionName(1); }
  fs::path Patch() const { return dir.Path() / "Updates"; }

  // The service asked for the information; with every part at a version that has no
  // step, its answer points at its own originals.
  void SetService(const qx::test::UpdateServiceProcess& to) {
    auto prefs = Prefs();
    if (&to != service) prefs->SetValue(L"content", String(sample_game::VersionName(2).c_str()));
    prefs->GetPatchInfoUrls().clear();
    prefs->GetPatchInfoUrls().push_back(String(to.Url("/patch_info").c_str()));
  }

  // The listed paths of a check list.
  static std::vector<std::string> Listed(const fs::path& list) {
    std::vector<std::string> paths;
    std::istringstream lines(ReadAll(list));
    for (std::string line; std::getline(lines, line);) {
      if (const auto read = ReadCheckListLine(line)) paths.push_back(read->path);
    }
    return paths;
  }
  static std::vector<std::string> ClientFiles() {
    return Listed(Repository() / "originals" / "altv_1.0.0.1_client.filelist.txt");
  }

  // Every file the client's list names is in the game folder as the first version has it.
  void ExpectClientAsListed() {
    for (const std::string& path : ClientFiles()) {
      EXPECT_EQ(ReadAll(dir.Path() / path), ReadAll(Expected() / path)) << path;
    }
  }

  // Runs the check until it is over or the condition holds.
  static bool RunUntil(qx::test::RepairRun& check, const std::function<bool()>& stop = {}) {
    return check.RunUntil(stop);
  }

  bool HasOption(const wchar_t* word) { return Prefs()->GetOptions().HasTarget(word); }
  bool Logged(const std::wstring& fragment) {
    for (const auto& entry : log.Entries()) {
      if (entry.text.find(fragment) != std::wstring::npos) return true;
    }
    return false;
  }

  // A part of the game of our own, for lists the sample game has not: its check list
  // and originals under the version, and its torrents' web seeds on the suite's service.
  struct OwnFile {
    std::string path;
    std::string content;
    std::string listedSuffix;  // "\tmissing" and the like
  };
  static void MakeOwnVersion(const std::string& version, const std::vector<OwnFile>& files, bool torrents = false) {
    const std::string name = "altv_" + version + "_client";
    const fs::path originals = Repository() / "originals" / name;
    std::string list;
    for (const OwnFile& file : files) {
      qx::test::WriteBytes(originals / file.path, file.content);
      const std::uint32_t sum = sample_game::FileAdler32(originals / file.path);
      list += file.path + "\t" + std::to_string(file.content.size()) + "\t" + ListedSum(sum) + file.listedSuffix + "\n";
      if (!torrents) continue;
      torrent_builder::TorrentSpec spec;
      spec.file = originals / file.path;
      spec.webSeeds = {service->Url("/originals/" + sample_game::EscapeUrlPath(name + "/" + file.path))};
      torrent_builder::WriteTorrent(spec, originals / (file.path + ".torrent"));
    }
    qx::test::WriteBytes(Repository() / "originals" / (name + ".filelist.txt"), list);
  }

  // The client's check, as an update run runs it: with the fixture's torrent
  // session, its events through the run's presenter to the test's statistics (or
  // those given).
  std::unique_ptr<qx::test::RepairRun> Check(UpdateContext context) { return Check(std::move(context), statistics); }
  std::unique_ptr<qx::test::RepairRun> Check(UpdateContext context, UpdateStatistics& counted) {
    context.torrents = &Torrents();
    return std::make_unique<qx::test::RepairRun>(std::move(context), L"client", counted, posts);
  }
  // The context the run's owner makes from the test's preferences.
  UpdateContext OwnersContext() { return UpdateContext::FromPreferences(preferences.Ref(), Paths(), PNXDIFF_MODULE_DIR); }

  // In a child whose file size limit plays the full disk: runs the check and exits
  // with 7 when it failed with the one box expected, else tells what came and exits with 1.
  void RepairOnAFullDisk(rlim_t fileSizeLimit, const std::wstring& expected) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{fileSizeLimit, fileSizeLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
    const auto check = Check(OwnersContext());
    const bool ended = RunUntil(*check);
    const std::vector<String> boxes = posts.critical;
    const bool right = ended && check->IsFailed() && boxes.size() == 1 && boxes.front() == expected;
    if (!right) {
      std::fprintf(stderr, "expected the box: %s\n", qx::platform::ToUtf8(expected).c_str());
      for (const String& box : boxes) std::fprintf(stderr, "box: %s\n", qx::platform::ToUtf8(box).c_str());
      for (const auto& entry : log.Entries()) std::fprintf(stderr, "%s\n", qx::platform::ToUtf8(entry.text).c_str());
    }
    std::fflush(stderr);
    std::_Exit(right ? 7 : 1);
  }

  IntegrityPosts posts;
  qx::test::OwnStatistics ownStatistics;
  CollectorStatistics statistics{ownStatistics.collector};
  static qx::test::TempDir* suiteDir;
  static qx::test::UpdateServiceProcess* service;
};

qx::test::TempDir* IntegrityTest::suiteDir = nullptr;
qx::test::UpdateServiceProcess* IntegrityTest::service = nullptr;

// Missing, short, long and damaged files, a folder in a file's place and a leftover
// difference file: each is found and fetched again.
class IntegrityRepairTest : public IntegrityTest, public ::testing::WithParamInterface<TRANSPORT_TYPE> {};

TEST_P(IntegrityRepairTest, DamagedFilesAreFetchedAgainUntilTheTreeIsAsListed) {
  Prefs()->SetLauncherTransport(GetParam());
  fs::remove(dir.Path() / "bin" / "audio.dll");
  fs::resize_file(dir.Path() / "data" / "units.pak", 1000);
  std::ofstream(dir.Path() / "readme.txt", std::ios::app) << "one line too many";
  {
    std::fstream map(dir.Path() / "maps" / "Green Valley.map", std::ios::in | std::ios::out | std::ios::binary);
    map.seekp(500);
    map.put('\x7f');
  }
  fs::remove(dir.Path() / "cache" / "stale1.tmp");
  fs::create_directories(dir.Path() / "cache" / "stale1.tmp");
  qx::test::WriteBytes(dir.Path() / "bin" / "engine.dll.0badc0de.rdiff", "left over");

  const auto action = Check(OwnersContext());
  ASSERT_TRUE(RunUntil(*action));

  EXPECT_FALSE(action->IsFailed());
  EXPECT_TRUE(action->IsCheckListReceived());
  EXPECT_TRUE(posts.critical.empty());
  ExpectClientAsListed();
  EXPECT_FALSE(fs::exists(dir.Path() / "bin" / "engine.dll.0badc0de.rdiff"));
  EXPECT_TRUE(Logged(L"audio.dll, unique name =\"FB52A530audio.dll\" , expected: size=53452"));
  EXPECT_TRUE(Logged(L"File is missing"));
  EXPECT_TRUE(Logged(L"units.pak") && Logged(L"Incorrect size (1000)"));
  EXPECT_TRUE(Logged(L"Incorrect crc"));
  const bool byTorrent = GetParam() != TRANSPORT_HTTP;
  EXPECT_EQ(Logged(L"Download original files via Bittorrent..."), byTorrent);
  EXPECT_EQ(Logged(L"Download original files via HTTP..."), !byTorrent);
  // The check is over: it is not asked for again, and the version stands.
  EXPECT_FALSE(HasOption(L"integrity_client"));
  EXPECT_FALSE(HasOption(L"integrity_client_started"));
  EXPECT_EQ(Prefs()->GetValue(L"client"), L"1.0.0.1");
}

INSTANTIATE_TEST_SUITE_P(Transports, IntegrityRepairTest, ::testing::Values(TRANSPORT_HTTP, TRANSPORT_TORRENT),
                         [](const auto& instance) { return instance.param == TRANSPORT_HTTP ? "Http" : "BitTorrent"; });

TEST_F(IntegrityTest, MoreThanHalfDamagedGivesTheRepairUpAndTheVersionBecomesUnknown) {
  for (const char* path : {"data/world.pak", "bin/engine.dll", "altv_game", "bin/physics.dll", "data/units.pak"})
    fs::remove(dir.Path() / path);

  const auto action = Check(OwnersContext());
  ASSERT_TRUE(RunUntil(*action));

  EXPECT_FALSE(action->IsFailed());
  EXPECT_TRUE(Logged(L"is larger than half of total integrity data size"));
  EXPECT_EQ(Prefs()->GetValue(L"client"), L"unknown");
  // The run's versions learn what the check writes.
  EXPECT_EQ(action->Context().Live().InstalledVersion(L"client"), L"unknown");
  EXPECT_FALSE(HasOption(L"integrity_client_started"));
  EXPECT_FALSE(fs::exists(dir.Path() / "bin" / "engine.dll"));
  EXPECT_FALSE(Logged(L"prepare http request(id = 1): file="));
}

TEST_F(IntegrityTest, AFileTheListMarksMissingThatIsDamagedResetsTheVersion) {
  MakeOwnVersion("7.1", {{"keep.bin", qx::test::PatternBytes(4000, 1), ""},
                         {"gone.bin", qx::test::PatternBytes(100, 2), "\tmissing"},
                         {"later.bin", qx::test::PatternBytes(4000, 3), ""}});
  Prefs()->SetValue(L"client", L"7.1");
  qx::test::WriteBytes(dir.Path() / "keep.bin", qx::test::PatternBytes(4000, 1));
  qx::test::WriteBytes(dir.Path() / "gone.bin", "damaged");

  const auto action = Check(OwnersContext());
  ASSERT_TRUE(RunUntil(*action));

  EXPECT_FALSE(action->IsFailed());
  EXPECT_TRUE(Logged(L"Intentionally missing files on CDN are corrupted."));
  EXPECT_EQ(Prefs()->GetValue(L"client"), L"unknown");
  // The comparison stopped there: the later file, missing too, was never looked at.
  EXPECT_FALSE(Logged(L"File=\"later.bin"));
}

// The bytes of a partial download count as present: 100 of 1200 bytes are still to
// fetch, and the download resumes where it stopped.
TEST_F(IntegrityTest, APartialDownloadIsResumedAndCountsAsPresent) {
  const std::string big = qx::test::PatternBytes(1000, 4);
  MakeOwnVersion("7.2", {{"big.bin", big, ""}, {"small.bin", qx::test::PatternBytes(200, 5), ""}});
  Prefs()->SetValue(L"client", L"7.2");
  Prefs()->SetLauncherTransport(TRANSPORT_HTTP);
  qx::test::WriteBytes(dir.Path() / "small.bin", qx::test::PatternBytes(200, 5));
  qx::test::WriteBytes(Patch() / "00000000big.bin", big.substr(0, 900));

  const auto action = Check(OwnersContext());
  ASSERT_TRUE(RunUntil(*action));

  EXPECT_FALSE(action->IsFailed());
  EXPECT_EQ(Prefs()->GetValue(L"client"), L"7.2");
  EXPECT_EQ(ReadAll(dir.Path() / "big.bin"), big);
  EXPECT_TRUE(Logged(L"file exists: path=\"" + (Patch() / "00000000big.bin").wstring() + L"\", size=900"));
}

// A partial original meets the misbehaving servers the update's volumes meet: a
// range ignored starts the file over, a range answered wrongly fails the check and
// keeps the part for the next one. A reply that cannot give the original its size is
// logged with the size it would have given it.
TEST_F(IntegrityTest, APartialOriginalOnAMisbehavingServerIsResumedOrStartedOver) {
  struct Case {
    const char* name;
    std::vector<std::string> faults;  // on the file "big.bin"
    bool repaired;
    std::string range;       // asked for the file
    const wchar_t* sizeLine;  // the invalid-size line; none when the reply fits
  };
  const Case cases[] = {
      {"range honoured", {}, true, "bytes=900-", nullptr},
      {"range ignored", {"--ignore-range"}, true, "bytes=900-", nullptr},
      {"range ignored, no length", {"--ignore-range", "--no-length"}, true, "bytes=900-", nullptr},
      {"range answered with a wrong length", {"--length-delta", "-10"}, false, "bytes=900-",
       L"http request(id = 1): invalid file size: requested_size=1000, received_size=990"},
      {"range answered without a length", {"--no-length"}, false, "bytes=900-",
       L"http request(id = 1): invalid file size: requested_size=1000, received_size=900"},
      {"range ignored, a wrong length", {"--ignore-range", "--length-delta", "5"}, false, "bytes=900-",
       L"http request(id = 1): invalid file size: requested_size=1000, received_size=1005"},
  };
  const std::string big = qx::test::PatternBytes(1000, 4);
  const std::string small = qx::test::PatternBytes(200, 5);
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string version = "7.11." + std::to_string(round++);
    MakeOwnVersion(version, {{"big.bin", big, ""}, {"small.bin", small, ""}});
    std::vector<std::string> options = {"--fault-prefix", "/originals/altv_" + version + "_client/big.bin"};
    options.insert(options.end(), c.faults.begin(), c.faults.end());
    qx::test::UpdateServiceProcess faulty(Repository(), options);
    SetService(faulty);
    Prefs()->SetValue(L"client", String(version.c_str()));
    Prefs()->GetOptions().AddTarget(L"integrity_client");
    Prefs()->SetLauncherTransport(TRANSPORT_HTTP);
    fs::remove(dir.Path() / "big.bin");
    qx::test::WriteBytes(dir.Path() / "small.bin", small);
    qx::test::WriteBytes(Patch() / "00000000big.bin", big.substr(0, 900));
    posts.critical.clear();
    log.Clear();

    const auto action = Check(OwnersContext());
    ASSERT_TRUE(RunUntil(*action));

    EXPECT_EQ(action->IsFailed(), !c.repaired);
    EXPECT_EQ(log.Count(LOG_ERROR, L"invalid file size: requested_size="), c.sizeLine != nullptr ? 1u : 0u);
    if (c.sizeLine != nullptr) {
      EXPECT_EQ(log.Count(LOG_ERROR, c.sizeLine), 1u);
    }
    std::vector<std::string> ranges;
    for (const auto& request : faulty.ReadRequests()) {
      if (request.target.find("big.bin") != std::string::npos && request.method == "GET") ranges.push_back(request.range);
    }
    EXPECT_EQ(ranges, std::vector<std::string>{c.range});
    if (c.repaired) {
      EXPECT_TRUE(ReadAll(dir.Path() / "big.bin") == big);
      EXPECT_FALSE(fs::exists(Patch() / "00000000big.bin"));
      EXPECT_EQ(Prefs()->GetValue(L"client"), String(version.c_str()));
    } else {
      EXPECT_EQ(posts.critical, std::vector<String>{ActionText(L"INTEGRITY_TARGET_CLIENT") + L"|" +
                                                    ActionText(L"INTEGRITY_ERROR_HTTP_DOWNLOAD")});
      EXPECT_FALSE(fs::exists(dir.Path() / "big.bin"));
      EXPECT_TRUE(ReadAll(Patch() / "00000000big.bin") == big.substr(0, 900));
    }
  }
}

// Files of one content share one torrent: the first download is copied to the others.
TEST_F(IntegrityTest, FilesOfOneContentAreFetchedByOneTorrent) {
  const std::string same = qx::test::PatternBytes(3000, 21);
  MakeOwnVersion("7.8", {{"x/same.bin", same, ""},
                         {"y/same.bin", same, ""},
                         {"z/same.bin", same, ""},
                         {"ballast.bin", qx::test::PatternBytes(20000, 22), ""}},
                 true);
  qx::test::WriteBytes(dir.Path() / "ballast.bin", qx::test::PatternBytes(20000, 22));
  Prefs()->SetValue(L"client", L"7.8");
  Prefs()->SetLauncherTransport(TRANSPORT_TORRENT);
  SetService(*service);

  const auto action = Check(OwnersContext());
  ASSERT_TRUE(RunUntil(*action));

  EXPECT_FALSE(action->IsFailed());
  for (const char* path : {"x/same.bin", "y/same.bin", "z/same.bin"}) EXPECT_EQ(ReadAll(dir.Path() / path), same) << path;
  EXPECT_TRUE(Logged(L"Cloned file(name = \""));
  EXPECT_FALSE(Logged(L"Download original files via HTTP..."));
}

// The repair is refused when what is still to fetch does not fit on the disk of the
// patch folder, and goes ahead when it just fits.
TEST_F(IntegrityTest, ARepairThatDoesNotFitOnTheDiskIsRefused) {
  const std::string lost = qx::test::PatternBytes(3000, 41);
  const std::string ballast = qx::test::PatternBytes(20000, 42);
  MakeOwnVersion("7.10", {{"lost.bin", lost, ""}, {"ballast.bin", ballast, ""}});
  qx::test::WriteBytes(dir.Path() / "ballast.bin", ballast);
  Prefs()->SetValue(L"client", L"7.10");
  Prefs()->SetLauncherTransport(TRANSPORT_HTTP);
  struct FreeSpace {
    explicit FreeSpace(std::uint64_t bytes) { qx::platform::SetAvailableBytesForTesting(bytes); }
    ~FreeSpace() { qx::platform::SetAvailableBytesForTesting(std::nullopt); }
  };
  struct Case {
    std::uint64_t available;
    bool refused;
  };
  for (const Case& c : {Case{2999, true}, Case{3000, false}}) {
    SCOPED_TRACE(c.available);
    const FreeSpace space(c.available);
    posts.critical.clear();
    const std::size_t logged = log.Entries().size();
    const auto action = Check(OwnersContext());
    ASSERT_TRUE(RunUntil(*action));

    EXPECT_EQ(action->IsFailed(), c.refused);
    EXPECT_EQ(fs::exists(dir.Path() / "lost.bin"), !c.refused);
    const auto entries = log.Entries();
    EXPECT_EQ(std::any_of(entries.begin() + static_cast<std::ptrdiff_t>(logged), entries.end(),
                          [](const auto& entry) { return entry.text.find(L"Not enough space on disk \"") == 0; }),
              c.refused);
    EXPECT_EQ(Prefs()->GetValue(L"client"), L"7.10");
    if (c.refused) {
      // The whole amount to fetch, in the unit that suits it.
      ASSERT_EQ(posts.critical.size(), 1u);
      const std::wstring tail = L"<BR>2.93 KB required.";
      const String& text = posts.critical.front();
      ASSERT_GE(text.size(), tail.size());
      EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << qx::platform::ToUtf8(text);
    } else {
      EXPECT_EQ(ReadAll(dir.Path() / "lost.bin"), lost);
    }
  }
}

// The 61st file waits for one of the first 60 requests to end, in each fetching step.
TEST_F(IntegrityTest, TheSixtyFirstFileWaitsForAFreeSlot) {
  std::vector<OwnFile> files;
  for (int i = 0; i < 61; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "many/f%02d.bin", i);
    files.push_back({name, qx::test::PatternBytes(64, static_cast<std::uint32_t>(i)), ""});
  }
  // Valid files keep the damaged ones below half of the whole.
  files.push_back({"ballast.bin", qx::test::PatternBytes(8192, 99), ""});
  MakeOwnVersion("7.3", files);
  Prefs()->SetValue(L"client", L"7.3");
  Prefs()->SetLauncherTransport(TRANSPORT_HTTP);
  qx::test::WriteBytes(dir.Path() / "ballast.bin", qx::test::PatternBytes(8192, 99));

  const auto action = Check(OwnersContext());
  ASSERT_TRUE(RunUntil(*action));
  EXPECT_FALSE(action->IsFailed());
  for (const OwnFile& file : files) EXPECT_EQ(ReadAll(dir.Path() / file.path), file.content) << file.path;

  // In the log: the 61st request of a step is prepared only after an answer of that step.
  const auto texts = log.Texts();
  const auto find = [&](std::size_t from, const std::wstring& fragment) {
    for (std::size_t i = from; i < texts.size(); ++i) {
      if (texts[i].find(fragment) != std::wstring::npos) return i;
    }
    return texts.size();
  };
  for (const std::wstring& step : {std::wstring(L"Check file by http head request"),
                                   std::wstring(L"Download original files via HTTP...")}) {
    SCOPED_TRACE(step);
    const std::size_t begin = find(0, step);
    ASSERT_LT(begin, texts.size());
    const std::size_t firstAnswer = find(begin, L"): SUCCESS");
    const std::size_t last = find(begin, L"f60.bin");
    ASSERT_LT(last, texts.size());
    EXPECT_LT(firstAnswer, last);
    EXPECT_LT(find(begin, L"f59.bin"), firstAnswer);
  }
}

// A stop in the middle of the downloads leaves every listed file either whole and
// right or not there; a later check resumes and completes.
TEST_F(IntegrityTest, AStopHalfwayLeavesNothingHalfMoved) {
  std::vector<OwnFile> files;
  for (int i = 0; i < 6; ++i)
    files.push_back({"slow/part" + std::to_string(i) + ".bin", qx::test::PatternBytes(48 << 10, 10 + i), ""});
  files.push_back({"ballast.bin", qx::test::PatternBytes(400 << 10, 98), ""});
  MakeOwnVersion("7.4", files);
  qx::test::WriteBytes(dir.Path() / "ballast.bin", files.back().content);
  Prefs()->SetValue(L"client", L"7.4");
  Prefs()->SetLauncherTransport(TRANSPORT_HTTP);
  qx::test::UpdateServiceProcess slow(Repository(), {"--rate", "262144"});
  SetService(slow);

  {
    const auto action = Check(OwnersContext());
    // Halfway: one download is in place, the others are not.
    ASSERT_TRUE(RunUntil(*action, [&] {
      for (int i = 0; i < 6; ++i)
        if (fs::exists(dir.Path() / "slow" / ("part" + std::to_string(i) + ".bin"))) return true;
      return false;
    }));
    ASSERT_FALSE(action->IsOver());
    action->Cancel();
  }
  for (const OwnFile& file : files) {
    const fs::path path = dir.Path() / file.path;
    if (fs::exists(path)) {
      EXPECT_EQ(ReadAll(path), file.content) << file.path;
    }
  }
  EXPECT_TRUE(HasOption(L"integrity_client_started"));

  SetService(*service);
  const auto again = Check(OwnersContext());
  ASSERT_TRUE(RunUntil(*again));
  EXPECT_FALSE(again->IsFailed());
  for (const OwnFile& file : files) EXPECT_EQ(ReadAll(dir.Path() / file.path), file.content) << file.path;
  EXPECT_FALSE(HasOption(L"integrity_client_started"));
}

// Both ways at once: a file whose .torrent the service lacks is probed and fetched over HTTP.
TEST_F(IntegrityTest, AFileWithoutItsTorrentFallsBackToHttp) {
  MakeOwnVersion("7.9", {{"a.bin", qx::test::PatternBytes(3000, 31), ""},
                         {"b.bin", qx::test::PatternBytes(3000, 32), ""},
                         {"ballast.bin", qx::test::PatternBytes(20000, 33), ""}},
                 true);
  fs::remove(Repository() / "originals/altv_7.9_client/b.bin.torrent");
  qx::test::WriteBytes(dir.Path() / "ballast.bin", qx::test::PatternBytes(20000, 33));
  Prefs()->SetValue(L"client", L"7.9");
  Prefs()->SetLauncherTransport(TRANSPORT_COMBINED);

  const auto action = Check(OwnersContext());
  ASSERT_TRUE(RunUntil(*action));

  EXPECT_FALSE(action->IsFailed());
  EXPECT_EQ(ReadAll(dir.Path() / "a.bin"), qx::test::PatternBytes(3000, 31));
  EXPECT_EQ(ReadAll(dir.Path() / "b.bin"), qx::test::PatternBytes(3000, 32));
  // Probed with HEAD (only the probe's line names the file and then its address).
  EXPECT_TRUE(Logged(L"): file=\"b.bin\", url=\""));
  EXPECT_TRUE(Logged(L"Move original file(name = \"00000000a.bin\")"));
  EXPECT_FALSE(HasOption(L"integrity_client_started"));
}

// A torrent origin that drips holds the check for one deadline, not one per file:
// once a torrent file has run out of time, no other is asked for, and every file
// is looked at and fetched over HTTP.
TEST_F(IntegrityTest, ADrippingTorrentOriginHoldsTheCheckForOneDeadline) {
  constexpr std::size_t kFiles = 12;
  std::vector<OwnFile> files;
  for (std::size_t i = 0; i < kFiles; ++i) {
    files.push_back({"drip/part" + std::to_string(i) + ".bin",
                     qx::test::PatternBytes(3000, static_cast<std::uint32_t>(40 + i)), ""});
  }
  files.push_back({"ballast.bin", qx::test::PatternBytes(80000, 39), ""});
  MakeOwnVersion("7.6", files, true);
  qx::test::WriteBytes(dir.Path() / "ballast.bin", files.back().content);
  Prefs()->SetValue(L"client", L"7.6");
  Prefs()->SetLauncherTransport(TRANSPORT_COMBINED);
  qx::test::UpdateServiceProcess dripping(Repository(), {"--fault-suffix", ".torrent", "--endless", "--rate", "2"});
  SetService(dripping);
  UpdateContext context = OwnersContext();
  context.fetch.pacing.transfer.deadline = 2;

  const auto action = Check(context);
  ASSERT_TRUE(RunUntil(*action));

  EXPECT_FALSE(action->IsFailed());
  for (const OwnFile& file : files) EXPECT_EQ(ReadAll(dir.Path() / file.path), file.content) << file.path;
  std::size_t asked = 0;
  for (const auto& request : dripping.ReadRequests()) {
    const std::string& target = request.target;
    asked += target.size() > 8 && target.compare(target.size() - 8, 8, ".torrent") == 0;
  }
  // The first few run out of time together; the action sends the next ones as it
  // reports them, and the step ends those at once.
  EXPECT_GE(asked, 1u);
  EXPECT_LE(asked, 2 * kIntegrityParallelRequests);
  // Every file not yet answered by then is asked for no more.
  const std::size_t notAsked =
      log.Count(LOG_WARNING, L"torrent file not requested: the torrent files' origin is too slow.");
  EXPECT_GE(notAsked, kFiles - kIntegrityParallelRequests);
  EXPECT_LE(notAsked, kFiles - 1);
}

// The looks at the files (HEAD) go a few at once, each with its own time. A service
// slow to answer each is still asked about every file, and one run repairs them all,
// where one time for all the looks would leave most unrepaired. A service that
// answers none holds the check for about one look's time, not one per file: the
// looks not yet sent are not sent, and their files stay unrepaired as after a
// failed look.
TEST_F(IntegrityTest, AServiceSlowToAnswerTheLooksHoldsTheCheckNoLongerThanItMust) {
  constexpr std::size_t kFiles = 40;
  struct Case {
    const char* name;
    std::vector<std::string> faults;  // of the looks
    bool repaired;
    std::size_t mostLooks;
  };
  const Case cases[] = {
      // A quarter of a second each: the 40 take more than one look's 3 s one by one.
      {"slow", {"--delay", "250"}, true, kFiles},
      // The first few run out of time together; those sent as they end are dropped.
      {"stalled", {"--stall"}, false, 2 * kIntegrityParallelRequests},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string version = "7.4." + std::to_string(round++);
    std::vector<OwnFile> files;
    for (std::size_t i = 0; i < kFiles; ++i)
      files.push_back({"look/part" + std::to_string(i) + ".bin", qx::test::PatternBytes(300, static_cast<std::uint32_t>(60 + i)), ""});
    files.push_back({"ballast.bin", qx::test::PatternBytes(20000, 59), ""});
    MakeOwnVersion(version, files, false);
    for (std::size_t i = 0; i < kFiles; ++i) fs::remove(dir.Path() / files[i].path);
    qx::test::WriteBytes(dir.Path() / "ballast.bin", files.back().content);
    Prefs()->SetValue(L"client", String(version.c_str()));
    Prefs()->GetOptions().AddTarget(L"integrity_client");
    Prefs()->SetLauncherTransport(TRANSPORT_HTTP);
    std::vector<std::string> options = {"--fault-method", "HEAD"};
    options.insert(options.end(), c.faults.begin(), c.faults.end());
    qx::test::UpdateServiceProcess looked(Repository(), options);
    SetService(looked);
    UpdateContext context = OwnersContext();
    context.fetch.pacing.transfer.deadline = 3;
    const std::size_t failedLooks = log.Count(LOG_INFO, L"Fail to check file availability.");

    const auto action = Check(context);
    ASSERT_TRUE(RunUntil(*action));

    EXPECT_EQ(action->IsFailed(), !c.repaired);
    std::size_t looks = 0;
    for (const auto& request : looked.ReadRequests()) looks += request.method == "HEAD";
    EXPECT_GE(looks, c.repaired ? kFiles : 1u);
    EXPECT_LE(looks, c.mostLooks);
    EXPECT_EQ(log.Count(LOG_INFO, L"Fail to check file availability.") - failedLooks, c.repaired ? 0u : kFiles);
    for (std::size_t i = 0; i < kFiles; ++i) {
      const fs::path path = dir.Path() / files[i].path;
      EXPECT_EQ(fs::exists(path), c.repaired) << files[i].path;
      if (c.repaired && fs::exists(path)) {
        EXPECT_EQ(ReadAll(path), files[i].content) << files[i].path;
      }
    }
    EXPECT_EQ(HasOption(L"integrity_client_started"), !c.repaired);
  }
}

// The check's statistics events go to the service it asked last for its information:
// the one that answered, not the last one configured.
TEST_F(IntegrityTest, TheEventsGoToTheServiceAskedLast) {
  const qx::test::UpdateServiceProcess spare(Repository());
  const std::string answering = service->Url("/patch_info");
  const std::string refusing = "http://127.0.0.1:" + std::to_string(qx::test::FreeLoopbackPort()) + "/patch_info";
  const struct {
    const char* name;
    std::vector<std::string> addresses;
  } cases[] = {
      {"the first answers", {answering, spare.Url("/patch_info")}},
      {"the first refuses", {refusing, answering, spare.Url("/patch_info")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qx::test::OwnStatistics fresh;
    CollectorStatistics counted{fresh.collector};
    {
      auto prefs = Prefs();
      prefs->GetPatchInfoUrls().clear();
      for (const std::string& address : c.addresses) prefs->GetPatchInfoUrls().push_back(String(address.c_str()));
    }
    const auto action = Check(OwnersContext(), counted);
    ASSERT_TRUE(RunUntil(*action));

    EXPECT_FALSE(action->IsFailed());
    EXPECT_EQ(fresh.collector.Hold()->Keeper().GetEventsUrl(), answering);
  }
}

// The check against parts of its own only: each death test's child starts the suite
// again, and needs no sample game.
class IntegrityOwnPartsTest : public IntegrityTest {
 protected:
  static void SetUpTestSuite() {
    suiteDir = new qx::test::TempDir();
    fs::create_directories(Repository());
    fs::create_directories(suiteDir->Path() / "installed");
    service = new qx::test::UpdateServiceProcess(Repository());
  }
};

// A disk that fills while the repair fetches: whichever fetch meets it, the player
// gets the box that names the disk and the bytes the repair still needs there, as
// the update's downloads give it. The full disk is a file size limit in a child. (A
// torrent's download is left out: its storage writes through a memory map, and a
// write past the limit may come back as the end of the file instead.)
TEST_F(IntegrityOwnPartsTest, AFullDiskWhileFetchingNamesTheDiskAndTheBytesStillNeeded) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Larger than the preferences the check saves; smaller than an original.
  constexpr rlim_t kFileSizeLimit = 8000;
  const std::string first = qx::test::PatternBytes(20000, 71);
  const std::string second = qx::test::PatternBytes(20000, 72);
  const std::string ballast = qx::test::PatternBytes(60000, 73);
  const String disk = qx::utils::GetDriveRoot(String(Patch().wstring()));
  const struct {
    const char* name;
    TRANSPORT_TYPE transport;
    bool largeTorrentFiles;  // larger than the limit
    const wchar_t* amount;
  } cases[] = {
      {"writing a torrent file", TRANSPORT_TORRENT, true, L"39.06 KB required."},
      {"downloading over HTTP", TRANSPORT_HTTP, false, L"31.25 KB required."},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string version = "7.12." + std::to_string(round++);
    MakeOwnVersion(version, {{"a.bin", first, ""}, {"b.bin", second, ""}, {"ballast.bin", ballast, ""}}, true);
    if (c.largeTorrentFiles) {
      const fs::path originals = Repository() / "originals" / ("altv_" + version + "_client");
      for (const char* name : {"a.bin", "b.bin"}) {
        torrent_builder::TorrentSpec spec;
        spec.file = originals / name;
        for (int i = 0; i < 400; ++i) spec.webSeeds.push_back("http://127.0.0.1:9/seed" + std::to_string(i) + "/" + name);
        torrent_builder::WriteTorrent(spec, originals / (std::string(name) + ".torrent"));
        ASSERT_GT(fs::file_size(originals / (std::string(name) + ".torrent")), kFileSizeLimit);
      }
    }
    fs::remove(dir.Path() / "a.bin");
    fs::remove(dir.Path() / "b.bin");
    qx::test::WriteBytes(dir.Path() / "ballast.bin", ballast);
    Prefs()->SetValue(L"client", String(version.c_str()));
    Prefs()->SetLauncherTransport(c.transport);
    const std::wstring expected = L"Game client check:|Not enough space on disk \"" + disk + L"\".<BR>" + c.amount;

    // The child's own folders go with this one.
    const qx::test::TempRootForChildren childFolders;
    EXPECT_EXIT(RepairOnAFullDisk(kFileSizeLimit, expected), ::testing::ExitedWithCode(7), "");
  }
}

// How a file without a source ends the check.
TEST_F(IntegrityTest, AFileWithoutASourceEndsTheCheckAsTheAnswerSays) {
  struct Case {
    const char* name;
    TRANSPORT_TYPE transport;
    std::vector<std::string> faults;  // on the file "b.bin"
    bool garbageTorrent;
    bool failed;
    const wchar_t* version;  // afterwards
    bool optionKept;
  };
  const Case cases[] = {
      {"probe answered 404", TRANSPORT_HTTP, {"--fail-status", "404"}, false, false, L"unknown", false},
      {"probe answered 500", TRANSPORT_HTTP, {"--fail-status", "500"}, false, true, nullptr, true},
      {"unreadable torrent", TRANSPORT_COMBINED, {}, true, true, nullptr, true},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string version = "7.5." + std::to_string(round++);
    MakeOwnVersion(version, {{"a.bin", qx::test::PatternBytes(300, 1), ""},
                             {"b.bin", qx::test::PatternBytes(300, 2), ""},
                             {"ballast.bin", qx::test::PatternBytes(4000, 3), ""}},
                   true);
    const std::string prefix = "/originals/altv_" + version + "_client/b.bin";
    if (c.garbageTorrent) qx::test::WriteBytes(Repository() / ("originals/altv_" + version + "_client/b.bin.torrent"), "not one");
    std::vector<std::string> options = {"--fault-prefix", prefix};
    options.insert(options.end(), c.faults.begin(), c.faults.end());
    qx::test::UpdateServiceProcess faulty(Repository(), c.faults.empty() ? std::vector<std::string>{} : options);
    SetService(faulty);
    fs::remove(dir.Path() / "a.bin");
    fs::remove(dir.Path() / "b.bin");
    qx::test::WriteBytes(dir.Path() / "ballast.bin", qx::test::PatternBytes(4000, 3));
    Prefs()->SetValue(L"client", String(version.c_str()));
    Prefs()->GetOptions().AddTarget(L"integrity_client");
    Prefs()->SetLauncherTransport(c.transport);
    posts.critical.clear();

    const auto action = Check(OwnersContext());
    ASSERT_TRUE(RunUntil(*action));

    EXPECT_EQ(action->IsFailed(), c.failed);
    EXPECT_EQ(posts.critical.empty(), !c.failed);
    EXPECT_EQ(Prefs()->GetValue(L"client"), c.version ? String(c.version) : String(version.c_str()));
    EXPECT_EQ(HasOption(L"integrity_client_started"), c.optionKept);
    if (c.failed) {
      EXPECT_EQ(ReadAll(dir.Path() / "a.bin"), qx::test::PatternBytes(300, 1));
    }
    EXPECT_FALSE(fs::exists(dir.Path() / "b.bin"));
  }
}

// An original whose content is not what the list says never reaches the game folder.
TEST_F(IntegrityTest, AWrongOriginalIsNeverPutInPlace) {
  MakeOwnVersion("7.6", {{"a.bin", qx::test::PatternBytes(300, 1), ""},
                         {"ballast.bin", qx::test::PatternBytes(4000, 3), ""}});
  // The service's copy differs from the list, at the same size.
  qx::test::WriteBytes(Repository() / "originals/altv_7.6_client/a.bin", qx::test::PatternBytes(300, 7));
  // So does an earlier download of the right size.
  qx::test::WriteBytes(Patch() / "00000000a.bin", qx::test::PatternBytes(300, 8));
  qx::test::WriteBytes(dir.Path() / "ballast.bin", qx::test::PatternBytes(4000, 3));
  Prefs()->SetValue(L"client", L"7.6");
  Prefs()->SetLauncherTransport(TRANSPORT_HTTP);

  const auto action = Check(OwnersContext());
  ASSERT_TRUE(RunUntil(*action));

  EXPECT_TRUE(action->IsFailed());
  EXPECT_EQ(posts.critical, std::vector<String>{ActionText(L"INTEGRITY_TARGET_CLIENT") + L"|" +
                                                ActionText(L"INTEGRITY_ERROR_HTTP_DOWNLOAD")});
  EXPECT_TRUE(Logged(L"invalid file checksum: name=\"a.bin\""));
  EXPECT_FALSE(fs::exists(dir.Path() / "a.bin"));
  EXPECT_FALSE(fs::exists(Patch() / "00000000a.bin"));
  EXPECT_TRUE(HasOption(L"integrity_client_started"));
}

// The downloads in the patch folder are the launcher's own: a link or a folder in place
// of one goes (a link as the link, never what it leads to), and the original comes
// over HTTP as a plain file.
TEST_F(IntegrityTest, WhatStandsInPlaceOfADownloadGoesAndTheOriginalIsFetched) {
  qx::test::TempDir outside;
  qx::test::WriteBytes(outside.Path() / "a.bin", qx::test::PatternBytes(300, 1));
  const std::pair<const char*, std::function<void(const fs::path&)>> cases[] = {
      {"a link to a file of the right content", [&](const fs::path& at) { fs::create_symlink(outside.Path() / "a.bin", at); }},
      {"a folder", [&](const fs::path& at) { qx::test::WriteBytes(at / "inner" / "left.bin", "left"); }},
  };
  int round = 0;
  for (const auto& [name, plant] : cases) {
    SCOPED_TRACE(name);
    const std::string version = "7.8." + std::to_string(round++);
    MakeOwnVersion(version, {{"a.bin", qx::test::PatternBytes(300, 1), ""},
                             {"ballast.bin", qx::test::PatternBytes(4000, 3), ""}});
    fs::remove_all(Patch());
    fs::create_directories(Patch());
    plant(Patch() / "00000000a.bin");
    fs::remove(dir.Path() / "a.bin");
    qx::test::WriteBytes(dir.Path() / "ballast.bin", qx::test::PatternBytes(4000, 3));
    Prefs()->SetValue(L"client", String(version.c_str()));
    Prefs()->SetLauncherTransport(TRANSPORT_HTTP);

    const auto action = Check(OwnersContext());
    ASSERT_TRUE(RunUntil(*action));

    EXPECT_FALSE(action->IsFailed());
    EXPECT_FALSE(fs::is_symlink(dir.Path() / "a.bin"));
    EXPECT_EQ(ReadAll(dir.Path() / "a.bin"), qx::test::PatternBytes(300, 1));
    EXPECT_EQ(ReadAll(outside.Path() / "a.bin"), qx::test::PatternBytes(300, 1));
    EXPECT_FALSE(fs::exists(fs::symlink_status(Patch() / "00000000a.bin")));
  }
}

// Listed paths that would leave the game folder are skipped, a link along them included.
TEST_F(IntegrityTest, ListedPathsStayInsideTheGameFolder) {
  qx::test::TempDir outside;
  qx::test::WriteBytes(outside.Path() / "victim.bin", "keep me");
  fs::create_symlink(outside.Path(), dir.Path() / "link");
  qx::test::WriteBytes(dir.Path() / "fine.bin", "fine!");
  const std::string list = "../victim.bin\t3\t00000001\n" + (outside.Path() / "victim.bin").string() +
                           "\t3\t00000001\nlink/victim.bin\t3\t00000001\nfine.bin\t5\t" +
                           ListedSum(sample_game::FileAdler32(dir.Path() / "fine.bin")) + "\n";
  qx::test::WriteBytes(Repository() / "originals/altv_7.7_client.filelist.txt", list);
  Prefs()->SetValue(L"client", L"7.7");

  const auto action = Check(OwnersContext());
  ASSERT_TRUE(RunUntil(*action));

  EXPECT_FALSE(action->IsFailed());
  EXPECT_EQ(ReadAll(outside.Path() / "victim.bin"), "keep me");
  EXPECT_TRUE(Logged(L"Check list entry outside the game folder skipped: \"../victim.bin\""));
  EXPECT_TRUE(Logged(L"Check list entry outside the game folder skipped: \"link/victim.bin\""));
  EXPECT_FALSE(Logged(L"File=\"victim.bin"));
}

// A list that names one file twice (in the same folder, with either separator)
// keeps the first line: the file is checked against the first checksum and the
// second line is only logged. The same name in another folder is another file.
TEST_F(IntegrityTest, AFileListedTwiceKeepsItsFirstLine) {
  qx::test::WriteBytes(dir.Path() / "data" / "dup.bin", qx::test::PatternBytes(3000, 51));
  qx::test::WriteBytes(dir.Path() / "other" / "dup.bin", qx::test::PatternBytes(2000, 52));
  const std::uint32_t sum = sample_game::FileAdler32(dir.Path() / "data" / "dup.bin");
  const std::string list = "data/dup.bin\t3000\t" + ListedSum(sum) + "\ndata\\dup.bin\t3000\t" + ListedSum(sum ^ 1) +
                           "\nother/dup.bin\t2000\t" + ListedSum(sample_game::FileAdler32(dir.Path() / "other" / "dup.bin")) +
                           "\n";
  qx::test::WriteBytes(Repository() / "originals/altv_7.13_client.filelist.txt", list);
  Prefs()->SetValue(L"client", L"7.13");

  const auto action = Check(OwnersContext());
  ASSERT_TRUE(RunUntil(*action));

  EXPECT_FALSE(action->IsFailed());
  EXPECT_EQ(log.Count(LOG_ERROR, L"Found duplicate: "), 1u);
  EXPECT_EQ(log.Count(LOG_ERROR, L"Found duplicate: file=\"dup.bin\", crc1=" + std::to_wstring(sum ^ 1) +
                                     L", crc2=" + std::to_wstring(sum)),
            1u);
  EXPECT_FALSE(Logged(L"Incorrect crc"));
  EXPECT_EQ(ReadAll(dir.Path() / "data" / "dup.bin"), qx::test::PatternBytes(3000, 51));
}

// The check marks the part it was made for, whichever part the chain is at.
TEST_F(IntegrityTest, TheStartMarksThePartTheCheckWasMadeFor) {
  Chains().SetCurrentPart(L"content");
  Prefs()->GetOptions().AddTarget(L"integrity_client");
  const auto action = Check(OwnersContext());
  // Its first turn.
  ASSERT_TRUE(RunUntil(*action, [] { return true; }));
  EXPECT_TRUE(HasOption(L"integrity_client_started"));
  EXPECT_FALSE(HasOption(L"integrity_client"));
  EXPECT_FALSE(HasOption(L"integrity_content_started"));
}

// A check whose end cannot be saved leaves the preferences as they were and fails.
TEST_F(IntegrityTest, AnEndThatCannotBeSavedFailsAndChangesNothing) {
  const fs::path file = fs::path(static_cast<const std::wstring&>(InfoPath()));
  const auto action = Check(OwnersContext());
  ASSERT_TRUE(RunUntil(*action, [&] { return Logged(L"Process integrity check list..."); }));
  ASSERT_FALSE(action->IsOver());
  // The preferences file can no longer be replaced.
  fs::remove(file);
  fs::create_directories(file / "in the way");
  ASSERT_TRUE(RunUntil(*action));

  EXPECT_TRUE(action->IsFailed());
  EXPECT_TRUE(HasOption(L"integrity_client_started"));
  EXPECT_EQ(Prefs()->GetValue(L"client"), L"1.0.0.1");
  ASSERT_EQ(posts.critical.size(), 1u);
  EXPECT_NE(posts.critical.front().find(file.filename().wstring()), std::wstring::npos);
  EXPECT_EQ(posts.failed, std::vector<String>{ActionText(L"INTEGRITY_STATE_CANCELED")});
}

// The information request: an empty answer is a failed one; for a part that is not
// completed yet a failure ends the check quietly, and the part's query comes next.
TEST_F(IntegrityTest, AnEmptyInformationAnswerFailsTheCheck) {
  qx::test::WriteBytes(Repository() / "empty_answer", "");
  {
    auto prefs = Prefs();
    prefs->GetPatchInfoUrls().clear();
    prefs->GetPatchInfoUrls().push_back(String(service->Url("/empty_answer").c_str()));
  }
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "quiet" : "reported");
    posts.critical.clear();
    Chains().SetPartCompleted(L"client", !quiet);
    const auto action = Check(OwnersContext());
    ASSERT_TRUE(RunUntil(*action));
    EXPECT_EQ(action->IsFailed(), !quiet);
    if (quiet) {
      EXPECT_EQ(action->Next(), UpdateStepId::PartQuery);
    }
    EXPECT_FALSE(action->IsCheckListReceived());
    EXPECT_EQ(posts.critical.empty(), quiet);
    EXPECT_TRUE(HasOption(L"integrity_client_started"));
  }
}

// Only the information and the check lists may fail quietly: a repair that fails
// later in a quiet check is still told, and the check fails.
TEST_F(IntegrityTest, AQuietCheckStillTellsAFailedRepair) {
  MakeOwnVersion("7.8", {{"a.bin", qx::test::PatternBytes(300, 1), ""},
                         {"ballast.bin", qx::test::PatternBytes(4000, 3), ""}});
  qx::test::WriteBytes(Repository() / "originals/altv_7.8_client/a.bin", qx::test::PatternBytes(300, 7));
  qx::test::WriteBytes(dir.Path() / "ballast.bin", qx::test::PatternBytes(4000, 3));
  Prefs()->SetValue(L"client", L"7.8");
  Prefs()->SetLauncherTransport(TRANSPORT_HTTP);

  // Not completed: its information and lists may fail quietly.
  Chains().SetPartCompleted(L"client", false);
  const auto action = Check(OwnersContext());
  ASSERT_TRUE(RunUntil(*action));

  EXPECT_TRUE(action->IsFailed());
  EXPECT_TRUE(action->IsCheckListReceived());
  EXPECT_EQ(posts.critical, std::vector<String>{ActionText(L"INTEGRITY_TARGET_CLIENT") + L"|" +
                                                ActionText(L"INTEGRITY_ERROR_HTTP_DOWNLOAD")});
  EXPECT_FALSE(fs::exists(dir.Path() / "a.bin"));
}

}  // namespace
