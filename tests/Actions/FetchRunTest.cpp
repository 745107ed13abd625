// The one fetch driver against the local update service, in a real torrent
// session: what each source does to a file (its torrent file there or not, its
// web seed refusing, HTTP answering or not, a slow origin of torrent files, the
// looks of a caller that looks first, the caller's answers) and the one way each
// file ends, told as events into the sink the caller gives.
#include "Actions/Fetch/FetchRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Actions/Run/UpdateContext.h"
#include "Actions/Run/UpdateEvents.h"
#include "Base/qxPathVariables.h"
#include "Support/UpdateServiceProcess.h"
#include "Support/WaitFor.h"
#include "Torrent/TorrentTestSupport.h"

namespace {

namespace fs = std::filesystem;
using qx::String;
using End = FetchRun::End;

// What the fetch told of each file, in order, as its events came into the sink
// and its files came whole to the caller.
class Heard : public UpdateEvents {
 public:
  // A file came whole, as the caller hears it.
  void Whole(std::size_t file, const char* by) { Add(whose, file, by); }

  std::map<std::size_t, std::vector<std::string>> of;
  // Whose fetch every fact has to say it is, and whether each did.
  FetchOwner whose = FetchOwner::Update;
  bool allOfWhose = true;
  // The torrents' action closed, telling its session's end.
  bool sessionEnded = false;

 protected:
  void OnEvent(const UpdateEvent& event) override {
    std::visit([this](const auto& kind) { Hear(kind); }, event);
  }

 private:
  void Hear(const event::TorrentFileRequested& e) { Add(e, "torrent file asked"); }
  void Hear(const event::TorrentFileArrived& e) { Add(e, "torrent file"); }
  void Hear(const event::TorrentFileFailed& e) {
    if (!e.again) Add(e, "torrent file failed");
  }
  void Hear(const event::TorrentFileLeft& e) { Add(e, e.requested ? "torrent file stopped" : "torrent file not asked"); }
  void Hear(const event::TorrentAdded& e) { Add(e, "torrent"); }
  void Hear(const event::TorrentFailed& e) { Add(e, e.final ? "torrent failed, final" : "torrent failed"); }
  void Hear(const event::ProbeAnswered& e) { Add(e, "found by a look"); }
  void Hear(const event::ProbeFailed& e) { Add(e, e.reply.slow ? "look out of time" : "look failed"); }
  void Hear(const event::ProbeNotSent& e) { Add(e, "look not sent"); }
  void Hear(const event::TorrentSessionEnded&) { sessionEnded = true; }
  void Hear(const event::HttpFailed& e) {
    if (!e.again) Add(e, "http failed");
  }
  template <typename Kind>
  void Hear(const Kind&) {}
  template <typename Fact>
  void Add(const Fact& fact, const char* what) {
    Add(fact.whose, fact.file, what);
  }
  void Add(FetchOwner factWhose, std::size_t file, const char* what) {
    allOfWhose = allOfWhose && factWhose == whose;
    std::vector<std::string>& heard = of[file];
    // Attempts again say nothing new.
    if (heard.empty() || heard.back() != what) heard.push_back(what);
  }
};

// The numbers the fetch gave its requests, in the order it told them.
class Numbers : public UpdateEvents {
 public:
  std::vector<std::string> told;

 protected:
  void OnEvent(const UpdateEvent& event) override {
    std::visit([this](const auto& kind) { Hear(kind); }, event);
  }

 private:
  void Hear(const event::RequestNamed& e) { Add("named", e.request, e.file); }
  void Hear(const event::ProbeAnswered& e) { Add("found", e.request, e.file); }
  void Hear(const event::HttpNamed& e) { Add("http named", e.request, e.file); }
  void Hear(const event::HttpRequested& e) { Add("http asked", e.request, e.file); }
  template <typename Kind>
  void Hear(const Kind&) {}
  void Add(const char* what, std::uint32_t number, std::size_t file) {
    told.push_back(std::string(what) + " " + std::to_string(number) + " of " + std::to_string(file));
  }
};

// The wake-ups of a fetch's transfers, as a caller that waits for them sees them.
class Wakes {
 public:
  using Clock = FetchAttempts::Clock;

  std::function<void()> Function() {
    return [this] {
      {
        std::lock_guard lock(pvt_lock);
        pvt_woken = true;
      }
      pvt_signal.notify_all();
    };
  }
  // Waits for a wake-up that came since the last wait, at most until then.
  void WaitUntil(Clock::time_point then) {
    std::unique_lock lock(pvt_lock);
    pvt_signal.wait_until(lock, then, [this] { return pvt_woken; });
    pvt_woken = false;
  }

 private:
  std::mutex pvt_lock;
  std::condition_variable pvt_signal;
  bool pvt_woken = false;
};

// The stages in order, as a caller drives them: each until it is done, then the next.
class InOrder {
 public:
  explicit InOrder(FetchRun& fetch) : pvt_fetch(fetch) {}
  StepResult Turn() {
    static constexpr StepResult (FetchRun::*kStages[])() = {&FetchRun::TorrentFiles, &FetchRun::Torrents,
                                                            &FetchRun::Http};
    for (; pvt_next < std::size(kStages); ++pvt_next) {
      const StepResult result = (pvt_fetch.*kStages[pvt_next])();
      if (result != StepResult::Done) return result;
    }
    return StepResult::Done;
  }

 private:
  FetchRun& pvt_fetch;
  std::size_t pvt_next = 0;
};

class FetchRunTest : public qx::test::TorrentSessionTestOn<qx::test::OwnPreferencesTest> {
 protected:
  // A file's fetch from the service: "/v/<name>" over HTTP and as web seed, its torrent file beside it.
  FetchRun::File File(const qx::test::UpdateServiceProcess& service, const std::string& name, std::size_t size,
                      TRANSPORT_TYPE transport) const {
    const String url(service.Url("/v/" + name).c_str());
    FetchRun::File file{FetchChain::Job(Patch(), String(name.c_str()), size, url), {}};
    file.job.connections = 1;
    file.state.source = FetchChain(Settings(transport)).Entry(true);
    return file;
  }
  FetchSettings Settings(TRANSPORT_TYPE transport) const {
    FetchSettings settings = UpdateContext::FromPreferences(preferences.Ref(), Paths()).fetch;
    settings.transport = transport;
    settings.pacing.retryDelay = std::chrono::milliseconds(1);
    settings.pacing.transfer.low_speed_time = 1;
    return settings;
  }
  FetchRunSetup RunSetup(TRANSPORT_TYPE transport, Heard& heard) {
    FetchRunSetup setup;
    setup.chain = FetchChain(Settings(transport));
    setup.session = &Torrents();
    setup.torrentName = L"client";
    setup.events = &heard;
    setup.torrentWhole = [&heard](std::size_t file, const std::shared_ptr<const qx::Alert>&) {
      heard.Whole(file, "by torrent");
    };
    setup.httpWhole = [&heard](std::size_t file, std::uint32_t, const qx::http::ResponseInfo&) {
      heard.Whole(file, "by http");
      return true;
    };
    return setup;
  }
  static String Patch() { return String(qx::utils::PathVariables::Instance().GetPatchPath()); }
  // Serves the volume's torrent file beside it.
  void ServeTorrentFile(const std::string& name) const {
    fs::copy_file(TorrentOf(name), Volume(name + ".torrent"), fs::copy_options::overwrite_existing);
  }
  static StepResult RunToEnd(FetchRun& fetch) {
    StepResult result = StepResult::Continue;
    InOrder stages(fetch);
    EXPECT_TRUE(qx::test::WaitFor([&] { return (result = stages.Turn()) != StepResult::Continue; }, kTimeout));
    return result;
  }
  // Steps the fetch only when a transfer wakes it or it is due of its own, as a
  // waiting caller does: a wake-up that never comes runs into the deadline.
  static StepResult RunOnWakes(FetchRun& fetch, Wakes& wakes) {
    const Wakes::Clock::time_point deadline = Wakes::Clock::now() + qx::test::Deadline(kTimeout);
    InOrder stages(fetch);
    for (;;) {
      const StepResult result = stages.Turn();
      if (result != StepResult::Continue) return result;
      if (Wakes::Clock::now() >= deadline) {
        ADD_FAILURE() << "the fetch was not woken to its end";
        return result;
      }
      const std::optional<Wakes::Clock::time_point> due = fetch.NextDue();
      wakes.WaitUntil(due ? std::min(*due, deadline) : deadline);
    }
  }
  void SetUp() override {
    TorrentSessionTestOn::SetUp();
    Prefs()->SetTorrentPort(qx::test::FreeLoopbackPort());
  }
  void FreshPatchFolder() const {
    fs::remove_all(fs::path(Patch().c_str()));
    fs::create_directories(fs::path(Patch().c_str()));
  }
};

TEST_F(FetchRunTest, EachFileEndsOnceAsItsSourcesSay) {
  struct Case {
    const char* name;
    TRANSPORT_TYPE transport;
    bool torrentFile;     // the service has the volume's torrent file
    bool webSeedRefuses;  // the torrent's web seed answers 404
    bool httpServes;      // the service has the volume itself
    StepResult result;
    End end;
    std::vector<std::string> heard;
  };
  const Case cases[] = {
      {"HTTP only", TRANSPORT_HTTP, true, false, true, StepResult::Done, End::Whole, {"by http"}},
      {"HTTP only, not there", TRANSPORT_HTTP, true, false, false, StepResult::Failed, End::GivenUp, {"http failed"}},
      {"by torrent", TRANSPORT_COMBINED, true, false, true, StepResult::Done, End::Whole,
       {"torrent file asked", "torrent file", "torrent", "by torrent"}},
      {"no torrent file: over HTTP", TRANSPORT_COMBINED, false, false, true, StepResult::Done, End::Whole,
       {"torrent file asked", "torrent file failed", "by http"}},
      {"no torrent file, BitTorrent only", TRANSPORT_TORRENT, false, false, true, StepResult::Failed, End::GivenUp,
       {"torrent file asked", "torrent file failed"}},
      {"web seed refuses: over HTTP", TRANSPORT_COMBINED, true, true, true, StepResult::Done, End::Whole,
       {"torrent file asked", "torrent file", "torrent", "torrent failed", "by http"}},
      {"web seed refuses, BitTorrent only", TRANSPORT_TORRENT, true, true, true, StepResult::Failed, End::GivenUp,
       {"torrent file asked", "torrent file", "torrent", "torrent failed, final"}},
      {"nowhere", TRANSPORT_COMBINED, false, false, false, StepResult::Failed, End::GivenUp,
       {"torrent file asked", "torrent file failed", "http failed"}},
  };
  const std::string content = MakeVolume("a.bin", 200 * 1024, 65536, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshPatchFolder();
    fs::remove(Volume("a.bin.torrent"));
    if (c.torrentFile) ServeTorrentFile("a.bin");
    qx::test::UpdateServiceProcess service(Root());
    std::vector<FetchRun::File> files{File(service, c.httpServes ? "a.bin" : "gone.bin", content.size(), c.transport)};
    if (!c.httpServes) files[0].job.torrentUrl = String(service.Url("/v/a.bin.torrent").c_str());
    if (c.webSeedRefuses) files[0].job.webSeeds = {String(service.Url("/v/gone.bin").c_str())};
    Heard heard;
    FetchRun fetch(std::move(files), RunSetup(c.transport, heard));

    EXPECT_EQ(RunToEnd(fetch), c.result);
    EXPECT_EQ(fetch.At(0).end, c.end);
    EXPECT_EQ(heard.of[0], c.heard);
    if (c.end == End::Whole) {
      EXPECT_EQ(fetch.At(0).state.stage, FetchStage::Whole);
      EXPECT_TRUE(ReadAll(fs::path(fetch.At(0).job.file.c_str())) == content);
    }
  }
}

// A caller that drives the stages itself and ends each one ends what it leaves:
// the torrents' action closes then, telling its session's end, rather than when
// HTTP begins. The chain for a refused torrent is asked for once, as the torrents begin.
TEST_F(FetchRunTest, AStageItsCallerEndsLeavesNothingRunning) {
  const std::string content = MakeVolume("a.bin", 200 * 1024, 65536, 3);
  FreshPatchFolder();
  ServeTorrentFile("a.bin");
  qx::test::UpdateServiceProcess service(Root());
  Heard heard;
  FetchRunSetup setup = RunSetup(TRANSPORT_COMBINED, heard);
  int refusedChainAsked = 0;
  setup.refusedChain = [&] {
    ++refusedChainAsked;
    return FetchChain(Settings(TRANSPORT_COMBINED));
  };
  FetchRun fetch({File(service, "a.bin", content.size(), TRANSPORT_COMBINED)}, std::move(setup));
  const auto runStage = [&](StepResult (FetchRun::*stage)()) {
    StepResult result = StepResult::Continue;
    EXPECT_TRUE(qx::test::WaitFor([&] { return (result = (fetch.*stage)()) != StepResult::Continue; }, kTimeout));
    return result;
  };

  ASSERT_EQ(runStage(&FetchRun::TorrentFiles), StepResult::Done);
  fetch.EndStage();
  EXPECT_EQ(refusedChainAsked, 0);
  ASSERT_EQ(runStage(&FetchRun::Torrents), StepResult::Done);
  EXPECT_EQ(refusedChainAsked, 1);
  EXPECT_FALSE(heard.sessionEnded);
  fetch.EndStage();
  EXPECT_TRUE(heard.sessionEnded);
  EXPECT_EQ(fetch.At(0).end, End::Whole);
  EXPECT_EQ(heard.of[0], (std::vector<std::string>{"torrent file asked", "torrent file", "torrent", "by torrent"}));
  // Nothing is left for HTTP.
  EXPECT_EQ(fetch.Http(), StepResult::Done);
}

TEST_F(FetchRunTest, ACallerThatWaitsForTheWakeUpsSeesEveryFileToItsEnd) {
  struct Case {
    const char* name;
    TRANSPORT_TYPE transport;
    bool torrentFile;  // the service has the volume's torrent file
    bool httpServes;   // the service has the volume itself
    const char* rate;  // the service's bytes per second; null for no limit
    StepResult result;
    std::vector<std::string> heard;
  };
  const Case cases[] = {
      {"over HTTP", TRANSPORT_HTTP, false, true, nullptr, StepResult::Done, {"by http"}},
      {"over HTTP, slowly", TRANSPORT_HTTP, false, true, "200000", StepResult::Done, {"by http"}},
      // Every attempt fails, the pauses between them end on time.
      {"over HTTP, not there", TRANSPORT_HTTP, false, false, nullptr, StepResult::Failed, {"http failed"}},
      {"no torrent file: over HTTP", TRANSPORT_COMBINED, false, true, nullptr, StepResult::Done,
       {"torrent file asked", "torrent file failed", "by http"}},
      {"by torrent", TRANSPORT_COMBINED, true, true, nullptr, StepResult::Done,
       {"torrent file asked", "torrent file", "torrent", "by torrent"}},
  };
  const std::string content = MakeVolume("a.bin", 200 * 1024, 65536, 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshPatchFolder();
    fs::remove(Volume("a.bin.torrent"));
    if (c.torrentFile) ServeTorrentFile("a.bin");
    std::vector<std::string> arguments;
    if (c.rate != nullptr) arguments = {"--rate", c.rate};
    qx::test::UpdateServiceProcess service(Root(), arguments);
    std::vector<FetchRun::File> files{File(service, c.httpServes ? "a.bin" : "gone.bin", content.size(), c.transport)};
    Wakes wakes;
    Heard heard;
    FetchRunSetup setup = RunSetup(c.transport, heard);
    setup.wake = wakes.Function();
    FetchRun fetch(std::move(files), setup);

    EXPECT_EQ(RunOnWakes(fetch, wakes), c.result);
    EXPECT_EQ(heard.of[0], c.heard);
    if (c.result == StepResult::Done) {
      EXPECT_TRUE(ReadAll(fs::path(fetch.At(0).job.file.c_str())) == content);
    }
  }
}

TEST_F(FetchRunTest, AWholeFileIsLeftAloneAndTheOthersComeInOrder) {
  const std::string first = MakeVolume("a.bin", 100 * 1024, 65536, 1);
  const std::string second = MakeVolume("b.bin", 50 * 1024, 65536, 2);
  FreshPatchFolder();
  qx::test::UpdateServiceProcess service(Root());
  std::vector<FetchRun::File> files{File(service, "a.bin", first.size(), TRANSPORT_HTTP),
                                    File(service, "whole.bin", 10, TRANSPORT_HTTP),
                                    File(service, "b.bin", second.size(), TRANSPORT_HTTP)};
  files[1].state.stage = FetchStage::Whole;
  files[1].state.bytes = 10;
  Heard heard;
  FetchRun fetch(std::move(files), RunSetup(TRANSPORT_HTTP, heard));

  EXPECT_EQ(RunToEnd(fetch), StepResult::Done);
  EXPECT_EQ(fetch.At(0).end, End::Whole);
  EXPECT_EQ(fetch.At(1).end, End::Pending);
  EXPECT_EQ(fetch.At(2).end, End::Whole);
  EXPECT_TRUE(heard.of[1].empty());
  // The whole file counts among the bytes done.
  EXPECT_EQ(fetch.Progress().done, first.size() + 10 + second.size());
  // The turn that ended the stage showed it so too.
  ASSERT_TRUE(fetch.TurnProgress());
  EXPECT_EQ(fetch.TurnProgress()->done, first.size() + 10 + second.size());
  std::vector<std::string> asked;
  for (const auto& request : service.ReadRequests()) asked.push_back(request.target);
  EXPECT_EQ(asked, (std::vector<std::string>{"/v/a.bin", "/v/b.bin"}));
}

TEST_F(FetchRunTest, AResumedFileAsksOnlyForItsRest) {
  const std::string content = MakeVolume("a.bin", 100 * 1024, 65536, 4);
  FreshPatchFolder();
  qx::test::UpdateServiceProcess service(Root());
  std::vector<FetchRun::File> files{File(service, "a.bin", content.size(), TRANSPORT_HTTP)};
  {
    std::ofstream(fs::path(files[0].job.file.c_str()), std::ios::binary).write(content.data(), 30000);
  }
  files[0].state = FetchState{FetchStage::Partial, FetchSource::Http, 30000, false};
  Heard heard;
  FetchRun fetch(std::move(files), RunSetup(TRANSPORT_HTTP, heard));

  EXPECT_EQ(RunToEnd(fetch), StepResult::Done);
  EXPECT_TRUE(ReadAll(fs::path(fetch.At(0).job.file.c_str())) == content);
  const auto requests = service.ReadRequests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].range, "bytes=30000-");
}

TEST_F(FetchRunTest, ASlowTorrentFileSendsEveryFileWithoutOneToHttp) {
  constexpr std::size_t kFiles = 6;
  std::vector<std::string> contents;
  for (std::size_t i = 0; i < kFiles; ++i) {
    const std::string name = "v" + std::to_string(i) + ".bin";
    contents.push_back(MakeVolume(name, 20 * 1024, 16384, static_cast<std::int32_t>(i + 1)));
    ServeTorrentFile(name);
  }
  FreshPatchFolder();
  qx::test::UpdateServiceProcess service(Root());
  // The torrent files come from an origin that drips.
  qx::test::UpdateServiceProcess slow(Root(), {"--endless", "--rate", "4"});
  std::vector<FetchRun::File> files;
  for (std::size_t i = 0; i < kFiles; ++i) {
    const std::string name = "v" + std::to_string(i) + ".bin";
    files.push_back(File(service, name, contents[i].size(), TRANSPORT_COMBINED));
    files.back().job.torrentUrl = String(slow.Url("/v/" + name + ".torrent").c_str());
  }
  Heard heard;
  const FetchRunSetup setup = RunSetup(TRANSPORT_COMBINED, heard);
  const std::size_t atOnce = setup.torrentFilesAtOnce;
  FetchRun fetch(std::move(files), setup);

  EXPECT_EQ(RunToEnd(fetch), StepResult::Done);
  std::size_t notAsked = 0;
  for (std::size_t i = 0; i < kFiles; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(fetch.At(i).end, End::Whole);
    EXPECT_EQ(heard.of[i].back(), "by http");
    notAsked += heard.of[i].front() == "torrent file not asked" ? 1 : 0;
  }
  // Four side by side; the two waiting are never asked for.
  EXPECT_EQ(notAsked, kFiles - atOnce);
  EXPECT_LE(slow.ReadRequests().size(), atOnce);
}

// A caller that looks first: a file without a torrent file is looked at (HEAD)
// in the torrent-file stage, and only a file the look finds goes on to HTTP; one
// the look does not find is given up there, and the fetch goes on. The looks wake
// the caller as they end.
TEST_F(FetchRunTest, ALookBeforeHttpSendsOnlyAFileThatIsThere) {
  struct Case {
    const char* name;
    TRANSPORT_TYPE transport;
    bool torrentFile;  // the service has the volume's torrent file
    bool httpServes;   // the service has the volume itself
    End end;
    std::vector<std::string> heard;
  };
  const Case cases[] = {
      {"HTTP only", TRANSPORT_HTTP, true, true, End::Whole, {"found by a look", "by http"}},
      {"HTTP only, not there", TRANSPORT_HTTP, true, false, End::GivenUp, {"look failed"}},
      {"no torrent file", TRANSPORT_COMBINED, false, true, End::Whole,
       {"torrent file asked", "torrent file failed", "found by a look", "by http"}},
      {"by torrent", TRANSPORT_COMBINED, true, true, End::Whole,
       {"torrent file asked", "torrent file", "torrent", "by torrent"}},
  };
  const std::string content = MakeVolume("a.bin", 100 * 1024, 65536, 6);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshPatchFolder();
    fs::remove(Volume("a.bin.torrent"));
    if (c.torrentFile) ServeTorrentFile("a.bin");
    qx::test::UpdateServiceProcess service(Root());
    std::vector<FetchRun::File> files{File(service, c.httpServes ? "a.bin" : "gone.bin", content.size(), c.transport)};
    files[0].state.source = FetchChain(Settings(c.transport)).Entry(true, true);
    Wakes wakes;
    Heard heard;
    FetchRunSetup setup = RunSetup(c.transport, heard);
    setup.probeFirst = true;
    setup.wake = wakes.Function();
    FetchRun fetch(std::move(files), setup);

    EXPECT_EQ(RunOnWakes(fetch, wakes), StepResult::Done);
    EXPECT_EQ(fetch.At(0).end, c.end);
    EXPECT_EQ(heard.of[0], c.heard);
  }
}

// The requests are numbered as they are named, a window of them ahead of their
// answers: the looks at most two named and unanswered, the files over HTTP up to
// two places past the last one whole; each fact of a request carries its number.
TEST_F(FetchRunTest, RequestsAreNamedAWindowAheadOfTheirAnswers) {
  FreshPatchFolder();
  const std::vector<std::string> names = {"a.bin", "b.bin", "c.bin"};
  for (std::size_t i = 0; i < names.size(); ++i) MakeVolume(names[i], 20 * 1024, 16384, static_cast<int>(i) + 1);
  qx::test::UpdateServiceProcess service(Root());
  std::vector<FetchRun::File> files;
  for (const std::string& name : names) {
    files.push_back(File(service, name, 20 * 1024, TRANSPORT_HTTP));
    files.back().state.source = FetchSource::HttpProbe;
  }
  Numbers numbers;
  FetchRunSetup setup;
  setup.chain = FetchChain(Settings(TRANSPORT_HTTP));
  setup.events = &numbers;
  setup.probeFirst = true;
  // One look at a time, so that the answers come in order.
  setup.torrentFilesAtOnce = 1;
  setup.namedAhead = 2;
  FetchRun fetch(std::move(files), setup);

  EXPECT_EQ(RunToEnd(fetch), StepResult::Done);
  EXPECT_EQ(numbers.told, (std::vector<std::string>{"named 1 of 0", "named 2 of 1", "found 1 of 0", "named 3 of 2",
                                                     "found 2 of 1", "found 3 of 2", "http named 1 of 0",
                                                     "http named 2 of 1", "http asked 1 of 0", "http named 3 of 2",
                                                     "http asked 2 of 1", "http asked 3 of 2"}));
}

// A service that lets a look run out of time while it has answered none for as
// long is taken as stalled: the looks on their way are stopped and the others never
// sent; their files are given up, and the fetch goes on without them.
TEST_F(FetchRunTest, AServiceThatAnswersNoLookGetsNoFurtherOne) {
  constexpr std::size_t kFiles = 10;
  FreshPatchFolder();
  qx::test::UpdateServiceProcess silent(Root(), {"--fault-method", "HEAD", "--stall"});
  std::vector<FetchRun::File> files;
  for (std::size_t i = 0; i < kFiles; ++i) {
    files.push_back(File(silent, "v" + std::to_string(i) + ".bin", 1000, TRANSPORT_HTTP));
    files.back().state.source = FetchSource::HttpProbe;
  }
  Heard heard;
  FetchRunSetup setup = RunSetup(TRANSPORT_HTTP, heard);
  setup.probeFirst = true;
  // A look may take a second.
  FetchSettings settings = setup.chain.Settings();
  settings.pacing.transfer.deadline = 1;
  setup.chain = FetchChain(settings);
  const std::size_t atOnce = setup.torrentFilesAtOnce;
  FetchRun fetch(std::move(files), setup);

  EXPECT_EQ(RunToEnd(fetch), StepResult::Done);
  std::size_t timedOut = 0;
  for (std::size_t i = 0; i < kFiles; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(fetch.At(i).end, End::GivenUp);
    ASSERT_EQ(heard.of[i].size(), 1U);
    timedOut += heard.of[i].front() == "look out of time" ? 1 : 0;
  }
  // The first few ran out of time together; the rest were never sent.
  EXPECT_GE(timedOut, 1U);
  EXPECT_LE(timedOut, atOnce);
  std::size_t looks = 0;
  for (const auto& request : silent.ReadRequests()) looks += request.method == "HEAD";
  EXPECT_LE(looks, atOnce);
}

// Where the fetch asks, the caller's answers in the setup decide: a whole file the
// caller finds wrong ends the fetch; a torrent it does not admit leaves its file as
// it is. Every fact says whose fetch it is.
TEST_F(FetchRunTest, TheCallersAnswersDecideWhereTheFetchAsks) {
  struct Case {
    const char* name;
    TRANSPORT_TYPE transport;
    FetchOwner whose;
    bool wholeAccepted;
    bool torrentAdmitted;
    StepResult result;
    End end;
    std::vector<std::string> heard;
  };
  const Case cases[] = {
      {"the whole file accepted", TRANSPORT_HTTP, FetchOwner::Update, true, true, StepResult::Done, End::Whole,
       {"by http"}},
      {"the whole file found wrong", TRANSPORT_HTTP, FetchOwner::Repair, false, true, StepResult::Failed,
       End::Whole, {"by http"}},
      {"the torrent not admitted", TRANSPORT_COMBINED, FetchOwner::Repair, true, false, StepResult::Done,
       End::Pending, {"torrent file asked", "torrent file"}},
  };
  const std::string content = MakeVolume("a.bin", 50 * 1024, 16384, 7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshPatchFolder();
    ServeTorrentFile("a.bin");
    qx::test::UpdateServiceProcess service(Root());
    std::vector<FetchRun::File> files{File(service, "a.bin", content.size(), c.transport)};
    Heard heard;
    heard.whose = c.whose;
    FetchRunSetup setup = RunSetup(c.transport, heard);
    setup.whose = c.whose;
    std::vector<std::size_t> asked;
    setup.httpWhole = [&](std::size_t file, std::uint32_t, const qx::http::ResponseInfo&) {
      heard.Whole(file, "by http");
      asked.push_back(file);
      return c.wholeAccepted;
    };
    setup.admitTorrent = [&](std::size_t) { return c.torrentAdmitted; };
    FetchRun fetch(std::move(files), setup);

    EXPECT_EQ(RunToEnd(fetch), c.result);
    EXPECT_EQ(fetch.At(0).end, c.end);
    EXPECT_EQ(heard.of[0], c.heard);
    EXPECT_TRUE(heard.allOfWhose);
    EXPECT_EQ(asked.size(), c.heard.back() == "by http" ? 1U : 0U);
  }
}

}  // namespace
