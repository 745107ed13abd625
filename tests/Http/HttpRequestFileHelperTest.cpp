/*
 * Exercises the helper that downloads into a file, against a local service process that can fail,
 * drop or slow its replies. Most tests start a transfer, wait for it and compare the error, the
 * counts and the bytes on disk; two others query the helper while it is still busy. The expected
 * size goes into Start, and a shorter file already at the target is continued, so the state of the
 * disk before a start decides how much is fetched.
 */
#include "Http/qxHttpRequestFileHelper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "Http/qxHttpException.h"
#include "Platform/Errors.h"
#include "Support/FileFaultTable.h"
#include "Support/PatternBytes.h"
#include "Support/TempDir.h"
#include "Support/UpdateServiceProcess.h"

namespace {

using namespace qx::http;
using qx::test::UpdateServiceProcess;

constexpr std::int64_t kSize = 200 * 1024;
// Every wait for a transfer is bounded: a stuck one fails the test instead of hanging it.
constexpr std::int32_t kFileWaitMs = 10000;

// The outcome of one download, read as an owner reads it.
struct Outcome {
  // Kept apart from the error, because a refused start and a transfer that failed later both leave
  // one.
  bool started = false;
  std::shared_ptr<qx::Alert> error;
  ResponseInfo info;
  std::optional<std::int64_t> refusedSize;
};

// Everything is copied out before the helper goes out of scope, and only after the wait, so the
// values are final. A transfer that does not end in time fails the calling test from here.
Outcome Download(const std::string& url, const std::wstring& path, std::int64_t expectedSize) {
  Outcome outcome;
  http_request_file_helper helper;
  outcome.started = helper.Start(url, qx::String(path), expectedSize, 0);
  EXPECT_TRUE(helper.wait(kFileWaitMs)) << url;
  outcome.error = helper.getError();
  helper.getTransferInfo(outcome.info);
  outcome.refusedSize = helper.getRefusedSize();
  return outcome;
}

std::string FileDetail(const std::shared_ptr<qx::Alert>& error) {
  return error ? qx::String(error->GetDetail()).ToUtf8() : std::string();
}

class HttpRequestFileHelperTest : public ::testing::Test {
 protected:
  // The served file is root/f.bin and the download goes to f.bin beside the root, so neither
  // overwrites the other.
  HttpRequestFileHelperTest() { dir.WriteFile("root/f.bin", content); }
  std::filesystem::path Root() const { return dir.Path() / "root"; }
  std::wstring Target() const { return dir.Wide("f.bin"); }

  qx::test::TempDir dir;
  const std::string content = qx::test::PatternBytes(kSize);
};

TEST_F(HttpRequestFileHelperTest, Downloads) {
  for (const qx::test::FileFault& c : qx::test::FileFaults(content)) {
    SCOPED_TRACE(c.name);
    // Rows share one target, and a file left by the row before would be taken for a partial
    // download.
    std::filesystem::remove(Target());
    if (c.fileExists) dir.WriteFile("f.bin", c.onDisk);
    UpdateServiceProcess service(Root(), c.options);
    const Outcome outcome = Download(service.Url(c.path), Target(), c.expectedSize);
    EXPECT_TRUE(outcome.started);
    // Tests the first character: an empty text in the row means that no error is expected.
    if (*c.error) {
      EXPECT_NE(FileDetail(outcome.error).find(c.error), std::string::npos) << FileDetail(outcome.error);
    } else {
      EXPECT_EQ(outcome.error, nullptr) << FileDetail(outcome.error);
    }
    // Checked for failing rows as well, since what a failed download leaves on disk is what the
    // next one starts from.
    EXPECT_TRUE(dir.ReadFile("f.bin") == c.finalContent);
    EXPECT_EQ(outcome.info.received, c.received);
    // The total is the size the caller expected, whether or not that much arrived.
    EXPECT_EQ(outcome.info.total, c.expectedSize);
    EXPECT_TRUE(qx::test::RefusedAsTheRowSays(outcome.refusedSize, c)) << outcome.refusedSize.value_or(-1);
    EXPECT_EQ(outcome.info.server_address, "127.0.0.1");
    EXPECT_EQ(outcome.info.server_port, service.Port());
  }
}

// The first download stops at 70000 of 204800 bytes and keeps them on disk. The second finds that
// file and fetches only the remaining 134800, which the received count proves: the final content
// alone would also match after a full download.
TEST_F(HttpRequestFileHelperTest, DroppedDownloadResumesByteForByte) {
  UpdateServiceProcess service(Root(), {"--drop-after", "70000"});
  const Outcome dropped = Download(service.Url("/f.bin"), Target(), kSize);
  // Code 18 is libcurl's partial file: the connection closed before the announced length had
  // arrived.
  EXPECT_NE(FileDetail(dropped.error).find("Inner libCurl error(18): \"Transfer closed. "), std::string::npos)
      << FileDetail(dropped.error);
  EXPECT_EQ(dropped.info.received, 70000);
  EXPECT_EQ(dir.ReadFile("f.bin"), content.substr(0, 70000));

  const Outcome resumed = Download(service.Url("/f.bin"), Target(), kSize);
  EXPECT_EQ(resumed.error, nullptr) << FileDetail(resumed.error);
  EXPECT_EQ(resumed.info.received, kSize - 70000);
  EXPECT_TRUE(dir.ReadFile("f.bin") == content);
}

// Only the first request gets the 500. The second uses the same helper and must not show the first
// one's error.
TEST_F(HttpRequestFileHelperTest, ALaterTransferOfTheSameHelperStandsOnItsOwn) {
  UpdateServiceProcess service(Root(), {"--fail-status", "500", "--fail-first", "1"});
  http_request_file_helper helper;
  ASSERT_TRUE(helper.Start(service.Url("/f.bin"), qx::String(Target()), kSize, 0));
  ASSERT_TRUE(helper.wait(kFileWaitMs));
  ASSERT_NE(helper.getError(), nullptr);
  ASSERT_TRUE(helper.Start(service.Url("/f.bin"), qx::String(Target()), kSize, 0));
  ASSERT_TRUE(helper.wait(kFileWaitMs));
  EXPECT_EQ(helper.getError(), nullptr) << FileDetail(helper.getError());
  EXPECT_TRUE(dir.ReadFile("f.bin") == content);
}

TEST_F(HttpRequestFileHelperTest, ResumesPastFourGiB) {
  // Sparse files: only the last bytes are real, so this costs no disk and no time.
  constexpr std::int64_t kFourGiB = 4ll * 1024 * 1024 * 1024;
  // The served file holds 4 GiB + 1000 bytes of zeros and then this tail, 4 GiB + 4000 in all. The
  // local file holds exactly 4 GiB, an offset that would wrap to 0 in 32 bits, so the resume has
  // to fetch 4000 bytes: 1000 zeros and the tail.
  const std::string tail = qx::test::PatternBytes(3000, 7);
  {
    // The unnamed stream creates the file and closes it at once; resize_file needs a file that
    // exists.
    std::ofstream(dir.Path() / "root" / "huge.bin", std::ios::binary);
    std::filesystem::resize_file(dir.Path() / "root" / "huge.bin", kFourGiB + 1000);
    // Opened for reading as well, since an output stream alone would cut the file back to nothing.
    std::fstream out(dir.Path() / "root" / "huge.bin", std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(kFourGiB + 1000);
    out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
  }
  std::ofstream(dir.Path() / "huge.bin", std::ios::binary);
  std::filesystem::resize_file(dir.Path() / "huge.bin", kFourGiB);

  UpdateServiceProcess service(Root());
  const Outcome outcome = Download(service.Url("/huge.bin"), dir.Wide("huge.bin"), kFourGiB + 4000);
  EXPECT_EQ(outcome.error, nullptr) << FileDetail(outcome.error);
  EXPECT_EQ(outcome.info.received, 4000);
  EXPECT_EQ(std::filesystem::file_size(dir.Path() / "huge.bin"), static_cast<std::uintmax_t>(kFourGiB + 4000));
  std::ifstream in(dir.Path() / "huge.bin", std::ios::binary);
  // Reads just the tail back; comparing the whole file would mean reading 4 GiB.
  in.seekg(kFourGiB + 1000);
  std::string last(3000, '\0');
  in.read(last.data(), 3000);
  EXPECT_TRUE(last == tail);
}

TEST_F(HttpRequestFileHelperTest, FileThatCannotBeOpenedFailsTheStart) {
  UpdateServiceProcess service(Root());
  http_request_file_helper helper;
  // The parent folder does not exist, so opening the target fails within Start and no transfer
  // begins.
  EXPECT_FALSE(helper.Start(service.Url("/f.bin"), qx::String(dir.Wide("no/such/folder/f.bin")), kSize, 0));
  const auto error = helper.getError();
  ASSERT_NE(error, nullptr);
  // The error must keep its concrete type through getError, or callers could not get at the system
  // code.
  const auto* sys = dynamic_cast<const qx::SysException*>(error.get());
  ASSERT_NE(sys, nullptr);
  EXPECT_EQ(sys->GetCode(), qx::platform::ERROR_FILE_NOT_FOUND);
  // A fixed number: a change that alters the line this exception reports has to be matched here.
  EXPECT_EQ(sys->GetLine(), 55);
  EXPECT_TRUE(helper.isIdle());
  EXPECT_EQ(helper.getFileSize(), 0);
}

TEST_F(HttpRequestFileHelperTest, FileSizeShowsProgressWhileBusy) {
  // At 400000 bytes a second the 204800 bytes take about half a second, long enough for many
  // samples 10 ms apart.
  UpdateServiceProcess service(Root(), {"--rate", "400000"});
  http_request_file_helper helper;
  ASSERT_TRUE(helper.Start(service.Url("/f.bin"), qx::String(Target()), kSize, 0));
  EXPECT_FALSE(helper.Start(service.Url("/f.bin"), qx::String(Target()), kSize, 0));
  std::int64_t seen = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFileWaitMs);
  while (!helper.isIdle() && std::chrono::steady_clock::now() < deadline) {
    // The size is read first and the state checked after it. The other way round, a transfer
    // ending in between would give a size of 0 and look like a step back.
    const std::int64_t size = helper.getFileSize();
    // A transfer that ended meanwhile no longer shows its size.
    if (helper.isIdle()) break;
    EXPECT_GE(size, seen);
    seen = size;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(helper.isIdle());
  // Proves that at least one sample was taken while bytes were already in the file.
  EXPECT_GT(seen, 0);
  EXPECT_LT(seen, kSize + 1);
  EXPECT_EQ(helper.getError(), nullptr);
  EXPECT_EQ(helper.getFileSize(), 0);  // closed at the end
}

TEST_F(HttpRequestFileHelperTest, GettersAnswerFromAnotherThreadDuringATransfer) {
  UpdateServiceProcess service(Root(), {"--rate", "200000"});
  // Leaked on purpose when the getters hang: a deadlocked helper cannot be deleted.
  auto* helper = new http_request_file_helper;
  ASSERT_TRUE(helper->Start(service.Url("/f.bin"), qx::String(Target()), kSize, 0));
  // Shared with the detached thread, which may still be running when this test has given up and
  // returned.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  // Detached because joining a thread stuck in a getter would hang the whole test program.
  std::thread([helper, done] {
    while (!helper->isIdle()) {
      std::int32_t code = 0;
      double length = 0;
      std::string address;
      std::int32_t port = 0;
      helper->getResponseCode(code);
      helper->getContentLength(length);
      helper->getServerAddress(address, port);
      helper->getError();
      helper->getFileSize();
      ResponseInfo info;
      helper->getTransferInfo(info);
    }
    // The thread's last step, after its final use of the helper; this is what makes the delete
    // below possible.
    done->set_value();
  }).detach();
  // On a timeout the assertion returns from the test here, so the delete is skipped.
  ASSERT_EQ(finished.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "a getter never returned";
  EXPECT_EQ(helper->getError(), nullptr);
  delete helper;
  EXPECT_EQ(dir.ReadFile("f.bin"), content);
}

}  // namespace
