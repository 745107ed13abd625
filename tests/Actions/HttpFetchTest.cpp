// The fetch's HTTP source against the local update service, in the shape of each
// of its callers: five attempts with pauses between them, as the update fetches a
// volume, and one attempt that ends when nothing comes for a while, as the repair
// fetches an original. Both meet the table of misbehaving servers, drops, stalls
// and files that cannot be written.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Actions/Fetch/HttpFetchJob.h"
#include "Actions/Run/qxAlertFamilies.h"
#include "Support/FileFaultTable.h"
#include "Support/PatternBytes.h"
#include "Support/TempDir.h"
#include "Support/TestTicks.h"
#include "Support/UpdateServiceProcess.h"
#include "Support/WaitFor.h"

namespace {

namespace fs = std::filesystem;
using qx::String;
using qx::test::UpdateServiceProcess;
using Kind = HttpFetchJob::Outcome::Kind;

constexpr std::int64_t kFetchSize = 200 * 1024;
constexpr std::chrono::milliseconds kPause{1};

// One outcome as a test reads it.
struct FetchSeen {
  std::uint32_t id = 0;
  Kind kind = Kind::Started;
  std::int32_t attempt = 0;
  std::string detail = {};  // of the error
  std::int32_t status = {};
  bool local = {};
  std::int64_t received = {};  // complete
  std::optional<std::int64_t> refusedSize = {};

  bool operator==(const FetchSeen& other) const {
    return id == other.id && kind == other.kind && attempt == other.attempt;
  }
};

FetchSeen Read(std::uint32_t id, const HttpFetchJob::Outcome& outcome) {
  FetchSeen seen{id, outcome.kind, outcome.attempt};
  if (outcome.error) seen.detail = String(outcome.error->GetDetail()).ToUtf8();
  seen.status = outcome.status;
  seen.local = outcome.local;
  seen.received = outcome.transfer.received;
  seen.refusedSize = outcome.refusedSize;
  return seen;
}

// Steps the job as the update does, once per tick, until it is over.
std::vector<FetchSeen> RunJob(HttpFetchJob& job) {
  std::vector<FetchSeen> seen;
  const bool over = qx::test::WaitFor([&] {
    for (const HttpFetchJob::Outcome& outcome : job.Step()) seen.push_back(Read(0, outcome));
    return job.IsOver();
  }, std::chrono::seconds(30));
  EXPECT_TRUE(over) << "the job did not end";
  return seen;
}

// The update's shape: five attempts with short pauses.
FetchAttempts UpdateAttempts() { return FetchAttempts(qx::http::kVolumeRetry.with_first_pause(kPause)); }
// The repair's shape: one attempt, ended when nothing comes for this long.
FetchAttempts RepairAttempts() { return FetchAttempts(qx::http::kRepairDownloadRetry); }
constexpr std::uint32_t kRepairIdleSeconds = 30;

class HttpFetchTest : public ::testing::Test {
 protected:
  HttpFetchTest() { dir.WriteFile("root/f.bin", content); }
  fs::path Root() const { return dir.Path() / "root"; }
  FetchJob Job(const UpdateServiceProcess& service, const std::string& path, std::int64_t size,
               const std::string& file = "f.bin") const {
    FetchJob job;
    job.size = static_cast<std::uint64_t>(size);
    job.url = String(service.Url(path).c_str());
    job.file = dir.Wide(file);
    return job;
  }

  qx::test::TempDir dir;
  const std::string content = qx::test::PatternBytes(kFetchSize);
};

// Each row of the table ends as one download by the file helper does: the same file,
// the same error; the update's shape has made all its attempts at a failure.
TEST_F(HttpFetchTest, MisbehavingServersEndAsForTheFileHelperInBothShapes) {
  for (const qx::test::FileFault& c : qx::test::FileFaults(content)) {
    for (const bool update : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (update ? " (update)" : " (repair)"));
      fs::remove(dir.Path() / "f.bin");
      if (c.fileExists) dir.WriteFile("f.bin", c.onDisk);
      UpdateServiceProcess service(Root(), c.options);
      const FetchJob job = Job(service, c.path, c.expectedSize);
      std::vector<FetchSeen> seen;
      std::string after;
      if (update) {
        HttpFetchJob fetch(job, 0, UpdateAttempts(), {});
        seen = RunJob(fetch);
        after = dir.ReadFile("f.bin");
      } else {
        HttpFetchJob fetch(job, 0, RepairAttempts(), {}, kRepairIdleSeconds);
        // What the file holds counts as present, unless it is more than the whole.
        const bool usable = c.fileExists && c.onDisk.size() <= static_cast<std::size_t>(c.expectedSize);
        EXPECT_EQ(fetch.GetPresentBytes(), usable ? c.onDisk.size() : 0u);
        seen = RunJob(fetch);
        after = dir.ReadFile("f.bin");
      }
      ASSERT_FALSE(seen.empty());
      const FetchSeen& last = seen.back();
      const std::size_t attempts = *c.error && update ? 5 : 1;
      EXPECT_EQ(seen.size(), 2 * attempts);
      EXPECT_EQ(last.attempt, static_cast<std::int32_t>(attempts));
      if (*c.error) {
        EXPECT_EQ(last.kind, Kind::Failed);
        EXPECT_NE(last.detail.find(c.error), std::string::npos) << last.detail;
        EXPECT_FALSE(last.local);
        // The size a refused reply would have given the file reaches the caller.
        EXPECT_TRUE(qx::test::RefusedAsTheRowSays(last.refusedSize, c)) << last.refusedSize.value_or(-1);
      } else {
        EXPECT_EQ(last.kind, Kind::Complete) << last.detail;
        EXPECT_EQ(last.received, c.received);
      }
      EXPECT_TRUE(after == c.finalContent);
    }
  }
}

TEST_F(HttpFetchTest, ADroppedTransferIsResumedByTheNextAttemptOnly) {
  struct Case {
    bool update;
    std::vector<Kind> kinds;
    std::vector<std::string> ranges;
    std::string after;
  };
  const Case cases[] = {
      {true, {Kind::Started, Kind::Retrying, Kind::Started, Kind::Complete}, {"bytes=0-", "bytes=70000-"}, content},
      {false, {Kind::Started, Kind::Failed}, {"bytes=0-"}, content.substr(0, 70000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.update ? "update" : "repair");
    fs::remove(dir.Path() / "f.bin");
    UpdateServiceProcess service(Root(), {"--drop-after", "70000"});
    std::vector<FetchSeen> seen;
    if (c.update) {
      HttpFetchJob fetch(Job(service, "/f.bin", kFetchSize), 0, UpdateAttempts(), {});
      seen = RunJob(fetch);
    } else {
      HttpFetchJob fetch(Job(service, "/f.bin", kFetchSize), 0, RepairAttempts(), {}, kRepairIdleSeconds);
      seen = RunJob(fetch);
    }
    std::vector<Kind> kinds;
    for (const FetchSeen& s : seen) kinds.push_back(s.kind);
    EXPECT_EQ(kinds, c.kinds);
    std::vector<std::string> ranges;
    for (const auto& request : service.ReadRequests()) ranges.push_back(request.range);
    EXPECT_EQ(ranges, c.ranges);
    EXPECT_TRUE(dir.ReadFile("f.bin") == c.after);
  }
}

TEST_F(HttpFetchTest, AttemptsFollowOneAnotherUntilOneCompletes) {
  UpdateServiceProcess service(Root(), {"--fail-status", "500", "--fail-first", "2"});
  HttpFetchJob fetch(Job(service, "/f.bin", kFetchSize), 0, UpdateAttempts(), {});
  const std::vector<FetchSeen> seen = RunJob(fetch);
  const std::vector<FetchSeen> expected = {{0, Kind::Started, 1}, {0, Kind::Retrying, 1}, {0, Kind::Started, 2},
                                      {0, Kind::Retrying, 2}, {0, Kind::Started, 3}, {0, Kind::Complete, 3}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(seen[1].status, 500);
  EXPECT_TRUE(dir.ReadFile("f.bin") == content);
}

TEST_F(HttpFetchTest, AFileThatCannotBeWrittenEndsAtOnceWithoutAnotherAttempt) {
  UpdateServiceProcess service(Root());
  HttpFetchJob fetch(Job(service, "/f.bin", kFetchSize, "no/such/folder/f.bin"), 0, UpdateAttempts(), {});
  const std::vector<HttpFetchJob::Outcome> outcomes = fetch.Step();
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes[0].kind, Kind::Started);
  EXPECT_EQ(outcomes[1].kind, Kind::Failed);
  EXPECT_TRUE(outcomes[1].local);
  EXPECT_NE(dynamic_cast<const qx::SysException*>(outcomes[1].error.get()), nullptr);
  EXPECT_TRUE(fetch.IsOver());
  EXPECT_TRUE(service.ReadRequests().empty());
}

// A transfer of the repair that receives nothing ends at its idle limit, out of
// time: a file's, and the torrent file and the look that the repair holds as it
// holds its other requests.
TEST_F(HttpFetchTest, ATransferThatReceivesNothingEndsAtItsIdleLimit) {
  UpdateServiceProcess stalled(Root(), {"--stall"});
  const FetchJob job = [&] {
    FetchJob made = Job(stalled, "/f.bin", kFetchSize);
    made.torrentUrl = String(stalled.Url("/f.bin.torrent").c_str());
    made.torrentFile = dir.Wide("f.bin.torrent");
    return made;
  }();
  const std::pair<const char*, std::function<std::unique_ptr<HttpFetchJob>()>> cases[] = {
      {"a file", [&] { return std::make_unique<HttpFetchJob>(job, 0, RepairAttempts(), qx::http::transfer_limits{},
                                                             kRepairIdleSeconds); }},
      {"a torrent file", [&] { return HttpFetchJob::ForTorrentFile(job, RepairAttempts(), {}, true); }},
      {"a look", [&] { return HttpFetchJob::ForProbe(job, {}); }},
  };
  for (const auto& [name, make] : cases) {
    SCOPED_TRACE(name);
    const std::size_t asked = stalled.ReadRequests().size();
    qx::test::ManualTicks ticks;
    const std::unique_ptr<HttpFetchJob> fetch = make();
    ASSERT_EQ(fetch->Step().size(), 1u);  // started
    ASSERT_TRUE(qx::test::WaitFor([&] { return stalled.ReadRequests().size() > asked; }));
    ticks.Advance((kRepairIdleSeconds - 1) * 1000);
    EXPECT_TRUE(fetch->Step().empty());
    // Watched once a second.
    ASSERT_TRUE(fetch->NextDue().has_value());
    ticks.Advance(1000);
    const std::vector<HttpFetchJob::Outcome> ended = fetch->Step();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].kind, Kind::Failed);
    EXPECT_TRUE(ended[0].slow);
    EXPECT_NE(dynamic_cast<const qx::http_request_timeout*>(ended[0].error.get()), nullptr);
    EXPECT_TRUE(fetch->IsOver());
  }
}

// Dropping a fetch ends its transfer: a file that received nothing goes, one that
// received a part keeps it for a resume.
TEST_F(HttpFetchTest, ADroppedFetchEndsItsTransferAndKeepsOnlyWhatCame) {
  UpdateServiceProcess stalled(Root(), {"--stall"});
  UpdateServiceProcess slow(Root(), {"--rate", "20000"});
  {
    HttpFetchJob fetch(Job(stalled, "/f.bin", kFetchSize, "empty.part"), 0, RepairAttempts(), {}, kRepairIdleSeconds);
    fetch.Step();
    EXPECT_TRUE(fs::exists(dir.Path() / "empty.part"));
  }
  EXPECT_FALSE(fs::exists(dir.Path() / "empty.part"));
  {
    HttpFetchJob fetch(Job(slow, "/f.bin", kFetchSize, "partial.part"), 0, UpdateAttempts(), {});
    ASSERT_TRUE(qx::test::WaitFor([&] {
      fetch.Step();
      return fetch.GetFileSize() > 0;
    }));
    EXPECT_FALSE(fetch.IsOver());
  }
  const std::string kept = dir.ReadFile("partial.part");
  EXPECT_GT(kept.size(), 0u);
  EXPECT_LT(kept.size(), content.size());
  EXPECT_TRUE(kept == content.substr(0, kept.size()));
}

}  // namespace

namespace {

// A volume's torrent file through the fetch's HTTP source: what each answer of the
// service leads to, and what is left in the torrent file. A drip of a few bytes a
// second is slower than a torrent file's floor: each attempt ends by time.
TEST_F(HttpFetchTest, ATorrentFileIsKeptWholeOrEndsAsItsAnswerSays) {
  dir.WriteFile("root/t.torrent", content.substr(0, 3000));
  dir.WriteFile("root/empty.torrent", "");
  struct Case {
    const char* name;
    std::vector<std::string> faults;
    const char* path;
    const char* torrentFile;
    std::vector<FetchSeen> expected;
    bool unkept;
    bool written;
    bool slow = false;  // the failures ended by time
  };
  const std::vector<FetchSeen> fiveFailures = {
      {0, Kind::Started, 1}, {0, Kind::Retrying, 1}, {0, Kind::Started, 2}, {0, Kind::Retrying, 2},
      {0, Kind::Started, 3}, {0, Kind::Retrying, 3}, {0, Kind::Started, 4}, {0, Kind::Retrying, 4},
      {0, Kind::Started, 5}, {0, Kind::Failed, 5}};
  const Case cases[] = {
      {"whole", {}, "/t.torrent", "t.torrent", {{0, Kind::Started, 1}, {0, Kind::Complete, 1}},
       false, true},
      {"two refusals, then whole", {"--fail-status", "500", "--fail-first", "2"}, "/t.torrent", "t.torrent",
       {{0, Kind::Started, 1}, {0, Kind::Retrying, 1}, {0, Kind::Started, 2}, {0, Kind::Retrying, 2},
        {0, Kind::Started, 3}, {0, Kind::Complete, 3}},
       false, true},
      {"missing", {}, "/none.torrent", "t.torrent", fiveFailures, false, false},
      {"a drip", {"--endless", "--rate", "4"}, "/t.torrent", "t.torrent", fiveFailures, false, false, true},
      {"empty", {}, "/empty.torrent", "t.torrent",
       {{0, Kind::Started, 1}, {0, Kind::Failed, 1}}, true, false},
      {"cannot be written", {}, "/t.torrent", "no/such/folder/t.torrent",
       {{0, Kind::Started, 1}, {0, Kind::Failed, 1}}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir.Path() / "t.torrent");
    UpdateServiceProcess service(Root(), c.faults);
    FetchJob job = Job(service, "/f.bin", kFetchSize);
    job.torrentUrl = String(service.Url(c.path).c_str());
    job.torrentFile = dir.Wide(c.torrentFile);
    const std::unique_ptr<HttpFetchJob> fetch =
        HttpFetchJob::ForTorrentFile(job, FetchAttempts(qx::http::kTorrentFileRetry), {.low_speed_time = 1});
    std::vector<FetchSeen> seen;
    std::vector<bool> unkept;
    const bool over = qx::test::WaitFor([&] {
      for (const HttpFetchJob::Outcome& outcome : fetch->Step()) {
        seen.push_back(Read(0, outcome));
        unkept.push_back(outcome.unkept);
        if (outcome.kind == Kind::Retrying || outcome.kind == Kind::Failed) {
          EXPECT_EQ(outcome.slow, c.slow);
        }
      }
      return fetch->IsOver();
    }, std::chrono::seconds(30));
    ASSERT_TRUE(over);
    EXPECT_EQ(seen, c.expected);
    EXPECT_EQ(unkept.back(), c.unkept);
    EXPECT_EQ(fs::exists(dir.Path() / "t.torrent"), c.written);
    if (c.written) {
      EXPECT_TRUE(dir.ReadFile("t.torrent") == content.substr(0, 3000));
    }
  }
}

}  // namespace
