// The launcher's log file: opening, rotation, the byte-order mark, the header and the
// lines that waited for it, and closing under the queue's lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "App/Launcher.h"
#include "Base/qxLog.h"
#include "Config/PreferencesTestSupport.h"
#include "Platform/File.h"
#include "Support/Utf16Text.h"
#include "Support/WaitFor.h"

namespace {

using qx::String;

constexpr const char* kLog = "altv_launcher.log";
constexpr const char* kBackup = "altv_launcher.log.bak";

// The inherited log counts lines by level and text, and finds just those that have not gone into
// the file, as the shut-down test below shows.
class LauncherLogFileTest : public qx::test::PreferencesTest {
 protected:
  std::wstring LogPath() const { return dir.Wide(kLog); }

  // The file's text after its byte-order mark (or from its start when it has none).
  std::wstring ReadText(const char* name, bool* hasBom = nullptr) const {
    return qx::test::DecodeUtf16Le(dir.ReadFile(name), hasBom);
  }
};

// Checks by fixed positions. The first line takes 14 characters with its line end, so the date
// begins at 14 and its slashes fall on 16 and 19; the 19 characters of date and time end before
// 33, where the two line ends begin. The length is tested before the indexing, so a short text
// gives false.
bool StartsWithHeader(const std::wstring& text) {
  // "Log started:\r\n" then "dd/mm/yyyy hh:mm:ss" and two line ends.
  return text.rfind(L"Log started:\r\n", 0) == 0 && text.size() >= 14 + 19 + 4 && text[16] == L'/' &&
         text[19] == L'/' && text.compare(33, 4, L"\r\n\r\n") == 0;
}

TEST_F(LauncherLogFileTest, ANewFileBeginsWithTheMarkAndTheHeaderThenTheWaitingLines) {
  QXLauncherApp app;
  // The application exists but has no open file yet, so both lines wait and must come out ahead of
  // the one logged after the opening.
  Log(LOG_INFO, L"queued first");
  Log(LOG_WARNING, L"queued second");
  ASSERT_TRUE(app.OpenLogFile(LogPath().c_str()));
  EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / "logs"));  // the log folder is made
  Log(LOG_INFO, L"written");
  app.CloseLogFile();

  bool bom = false;
  const std::wstring text = ReadText(kLog, &bom);
  EXPECT_TRUE(bom);
  EXPECT_TRUE(StartsWithHeader(text)) << String(text).ToUtf8();
  const std::size_t first = text.find(L"\t\tqueued first\r\n");
  const std::size_t second = text.find(L"WARNING:\tqueued second\r\n");
  const std::size_t written = text.find(L"\t\twritten\r\n");
  ASSERT_NE(first, std::wstring::npos);
  // A line that is missing gives npos, the largest value, and would pass as the later one. The
  // chain still catches it: without the second line the next check fails, and the last check
  // covers the third.
  EXPECT_LT(first, second);
  EXPECT_LT(second, written);
  EXPECT_NE(written, std::wstring::npos);
}

TEST_F(LauncherLogFileTest, RotationAtTheLimit) {
  struct Case {
    std::size_t size;
    bool rotated;
  };
  // A file of exactly 102400 bytes is still appended to; one byte more moves it to the backup.
  for (const Case c : {Case{102400, false}, Case{102401, true}}) {
    SCOPED_TRACE(c.size);
    // Each pass needs a folder without a backup and an empty record, since the warning about the
    // failed delete is counted per pass.
    std::filesystem::remove(dir.Path() / kBackup);
    std::string old(c.size, 'x');
    old[0] = '\xFF';
    old[1] = '\xFE';
    dir.WriteFile(kLog, old);
    log.Clear();
    {
      QXLauncherApp app;
      ASSERT_TRUE(app.OpenLogFile(LogPath().c_str()));
      app.CloseLogFile();
    }
    const std::string now = dir.ReadFile(kLog);
    if (c.rotated) {
      EXPECT_EQ(dir.ReadFile(kBackup), old);
      bool bom = false;
      EXPECT_TRUE(StartsWithHeader(ReadText(kLog, &bom)));
      EXPECT_TRUE(bom);
      // No backup was there to delete: that is reported, and the rotation goes on.
      EXPECT_EQ(log.Count(1, L"Failed to delete backup log file: "), 1u);
    } else {
      EXPECT_FALSE(std::filesystem::exists(dir.Path() / kBackup));
      ASSERT_GT(now.size(), old.size());
      EXPECT_EQ(now.substr(0, old.size()), old);
      const std::string added = now.substr(old.size());
      // The length 8 is given because the text holds zero bytes, where a plain literal would be
      // cut off.
      EXPECT_EQ(added.substr(0, 8), std::string("\r\0\n\0\r\0\n\0", 8));  // two empty lines, then the header
      EXPECT_EQ(log.Count(1, L"Failed to delete backup log file"), 0u);
    }
  }
}

TEST_F(LauncherLogFileTest, AnOlderBackupIsReplaced) {
  dir.WriteFile(kBackup, "older backup");
  // Well over the limit, so the log is rotated. This time there is a backup to delete, so no
  // warning is expected.
  const std::string old(200000, 'y');
  dir.WriteFile(kLog, old);
  QXLauncherApp app;
  ASSERT_TRUE(app.OpenLogFile(LogPath().c_str()));
  app.CloseLogFile();
  EXPECT_EQ(dir.ReadFile(kBackup), old);
  EXPECT_EQ(log.Count(1, L"Failed to delete backup log file"), 0u);
}

TEST_F(LauncherLogFileTest, AnEmptyFileStartsAfreshWithoutEmptyLines) {
  dir.WriteFile(kLog, "");
  QXLauncherApp app;
  ASSERT_TRUE(app.OpenLogFile(LogPath().c_str()));
  app.CloseLogFile();
  bool bom = false;
  // The header must stand at the very start, so the two empty lines that go before it in a file
  // with text would fail this.
  EXPECT_TRUE(StartsWithHeader(ReadText(kLog, &bom)));
  EXPECT_TRUE(bom);
}

TEST_F(LauncherLogFileTest, AFileThatCannotBeOpenedLeavesTheLinesWaiting) {
  std::filesystem::create_directory(dir.Path() / kLog);  // a folder in the way
  QXLauncherApp app;
  EXPECT_FALSE(app.OpenLogFile(LogPath().c_str()));
  EXPECT_FALSE(app.IsLogFileOpen());
  EXPECT_EQ(Log(LOG_INFO, L"still waiting"), 0);
  EXPECT_EQ(log.Count(0, L"still waiting"), 1u);
}

TEST_F(LauncherLogFileTest, AfterTheStopLineNothingMoreIsWritten) {
  QXLauncherApp app;
  // The stop line prints the mode, the reason and the whole word of the exit code, so the code is
  // set before the shut-down.
  app.SetExitCode(ExitCode(LAUNCHER_MODE_BACKGROUND, EXIT_REASON_IDLE_SHUTDOWN).Word());
  ASSERT_TRUE(app.OpenLogFile(LogPath().c_str()));
  app.Shutdown();
  EXPECT_FALSE(app.IsLogFileOpen());
  Log(LOG_INFO, L"too late");
  app.Shutdown();  // a second shut-down only queues its line
  const std::wstring text = ReadText(kLog);
  EXPECT_NE(text.find(L"\t\tStop. Mode: background; Reason: idle shutdown; Code: 0x010000C5\r\n"), std::wstring::npos);
  EXPECT_EQ(text.find(L"too late"), std::wstring::npos);
  EXPECT_EQ(log.Count(0, L"too late"), 1u);
  // Two shut-downs ran, yet one stop line is counted: the first went into the file, and the second
  // still waits.
  EXPECT_EQ(log.Count(0, L"Stop. "), 1u);
}

TEST_F(LauncherLogFileTest, ClosingWhileOtherThreadsLogLosesNoWholeLineToAnotherFile) {
  QXLauncherApp app;
  ASSERT_TRUE(app.OpenLogFile(LogPath().c_str()));
  constexpr int kWriters = 4;
  std::atomic<bool> stop{false};
  std::array<std::atomic<int>, kWriters> written{};
  std::vector<std::thread> writers;
  for (int t = 0; t < kWriters; ++t) {
    writers.emplace_back([&stop, &written, t] {
      for (int i = 0; !stop.load(); ++i) {
        Log(LOG_INFO, String::Format(L"writer %d line %d", t, i));
        // Counted once Log returns, wherever the line went, so the counters keep growing after the
        // close and can be waited for.
        ++written[t];
      }
    });
  }
  // Every writer has lines in the file before it closes, and goes on logging after.
  const auto eachWroteMore = [&written](int lines) {
    return qx::test::WaitFor([&] {
      for (const auto& count : written) {
        if (count.load() < lines) return false;
      }
      return true;
    });
  };
  ASSERT_TRUE(eachWroteMore(10));
  app.CloseLogFile();
  // The highest count is the mark for all writers. With counts of 12, 15, 11 and 14 each must
  // reach 25, so even the one that was furthest ahead logs ten more after the close.
  int closedAt = 0;
  for (const auto& count : written) closedAt = std::max(closedAt, count.load());
  // A file opened now may reuse the closed file's descriptor; no late line may reach it.
  const std::wstring other = dir.Wide("other.txt");
  qx::platform::File reused =
      qx::platform::File::Open(other, qx::platform::File::Access::Write, qx::platform::File::Disposition::CreateAlways);
  const bool wroteAfter = eachWroteMore(closedAt + 10);
  // The writers are stopped and joined before the result is asserted: a failed assertion leaves
  // the test at once, and destroying a thread that is still joinable ends the process.
  stop.store(true);
  for (std::thread& writer : writers) writer.join();
  ASSERT_TRUE(wroteAfter);
  reused.Close();
  EXPECT_EQ(dir.ReadFile("other.txt"), "");
  // Every line in the log is whole.
  const std::wstring text = ReadText(kLog);
  std::size_t lines = 0;
  for (std::size_t at = text.find(L"writer "); at != std::wstring::npos; at = text.find(L"writer ", at + 1)) {
    const std::size_t end = text.find(L"\r\n", at);
    ASSERT_NE(end, std::wstring::npos);
    EXPECT_EQ(text.compare(at, 7, L"writer "), 0);
    ++lines;
  }
  EXPECT_GT(lines, 0u);
  log.Clear();
}

}  // namespace
