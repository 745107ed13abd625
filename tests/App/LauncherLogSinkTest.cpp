/*
 * Follows a log line from its formatting through the shared queue into the file attached to the
 * application object, and an error's text to the echo and standard error. A line that cannot be
 * written yet, for want of an application, an open file or a working one, stays queued and goes
 * out ahead of later lines once a write succeeds. The queue outlives each test and each
 * application object, so the fixture empties it on both sides. The files are attached already
 * open, without the launcher's header, which lets the tests compare whole contents.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "App/Launcher.h"
#include "Base/LogLineQueue.h"
#include "Base/qxLog.h"
#include "Platform/File.h"
#include "Platform/Text.h"
#include "Support/TempDir.h"

namespace {

using qx::platform::File;

class LogSinkTest : public ::testing::Test {
 protected:
  // An earlier test may have overfilled the queue: its count of dropped lines would
  // come first into the file.
  void SetUp() override { LogLineQueue::Instance().Clear(); }
  // Several tests end with lines still queued, which would otherwise go into the next test's file.
  void TearDown() override { SetUp(); }

  // Creates the file anew, so a test that attaches it after a failing one starts from an empty
  // file.
  File OpenLog() {
    return File::Open(dir.Wide("launcher.log"), File::Access::Write, File::Disposition::CreateAlways);
  }
  std::wstring ReadLog() {
    const std::string bytes = dir.ReadFile("launcher.log");
    std::u16string units;
    // Joins two bytes into one unit, low byte first: 3D D8 becomes 0xD83D. Without the unsigned
    // casts a byte such as D8 could be negative as a char and fill the upper bits. An odd last
    // byte is left out.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
      units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                            (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return qx::platform::FromUtf16(units);
  }

  qx::test::TempDir dir;
};

TEST_F(LogSinkTest, KnownLineIsWrittenByteForByteAsUtf16Le) {
  const qx::platform::LocalTime time{2025, 2, 3, 9, 5, 0};
  const qx::String line = qx::FormatLogLine(LOG_WARNING, L"Torrent is stopped", time);
  EXPECT_EQ(line, L"03/02/2025 09:05:00  WARNING:\tTorrent is stopped\r\n");

  QXLauncherApp app;
  app.AttachLogFile(OpenLog());
  EXPECT_TRUE(QXLauncherApp::WriteLogLine(line.c_str()));
  app.CloseLogFile();

  std::string expected;
  // Each of these characters is ASCII, so its UTF-16LE form is the character followed by a zero
  // byte.
  for (char c : std::string("03/02/2025 09:05:00  WARNING:\tTorrent is stopped\r\n")) {
    expected.push_back(c);
    expected.push_back('\0');
  }
  EXPECT_EQ(dir.ReadFile("launcher.log"), expected);
}

TEST_F(LogSinkTest, LevelTagsAndLongPathPrefixes) {
  const qx::platform::LocalTime t{2026, 12, 31, 23, 59, 58};
  EXPECT_EQ(qx::FormatLogLine(LOG_INFO, L"x", t), L"31/12/2026 23:59:58  \t\tx\r\n");
  EXPECT_EQ(qx::FormatLogLine(LOG_ERROR, L"x", t), L"31/12/2026 23:59:58  ERROR:\tx\r\n");
  // A level outside the known ones gets a single tab and no tag, where information gets two tabs.
  EXPECT_EQ(qx::FormatLogLine(3, L"x", t), L"31/12/2026 23:59:58  \tx\r\n");
  EXPECT_EQ(qx::FormatLogLine(-1, L"x", t), L"31/12/2026 23:59:58  \tx\r\n");
  EXPECT_EQ(qx::FormatLogLine(LOG_INFO, L"copy \\\\?\\C:\\a to \\\\?\\C:\\b", t),
            L"31/12/2026 23:59:58  \t\tcopy C:\\a to C:\\b\r\n");
}

// The echo is a plain function pointer and cannot capture a test's variables, so the texts are
// collected in this static list; each test that uses it clears it first.
std::vector<std::wstring>& Echoed() {
  static std::vector<std::wstring> texts;
  return texts;
}
void Echo(const wchar_t* text) { Echoed().push_back(text); }

// A run nobody watches says its errors on its console too: the error lines' texts
// only, while an echo is installed.
TEST_F(LogSinkTest, ErrorTextsReachTheErrorEchoWhileItIsInstalled) {
  Echoed().clear();
  qx::SetLogErrorEcho(&Echo);
  Log(LOG_INFO, L"information");
  Log(LOG_WARNING, L"warning");
  Log(LOG_ERROR, L"error");
  qx::SetLogErrorEcho(nullptr);
  Log(LOG_ERROR, L"after");
  EXPECT_EQ(Echoed(), std::vector<std::wstring>{L"error"});
}

// What the caller must learn is said on standard error as well as logged, once: an
// error that the echo says already is not written again.
TEST_F(LogSinkTest, SaidLinesReachStandardErrorOnce) {
  for (const bool echo : {false, true}) {
    SCOPED_TRACE(echo ? "with the echo" : "without");
    Echoed().clear();
    qx::SetLogErrorEcho(echo ? &Echo : nullptr);
    testing::internal::CaptureStderr();
    LogAndSay(LOG_INFO, L"information");
    LogAndSay(LOG_WARNING, L"warning \u00e9");
    LogAndSay(LOG_ERROR, L"error");
    const std::string said = testing::internal::GetCapturedStderr();
    qx::SetLogErrorEcho(nullptr);
    // Information has no tag here, and the accented letter comes out as the two UTF-8 bytes C3 A9.
    // With the echo installed the error line is missing from standard error, because the echo has
    // received it.
    EXPECT_EQ(said, echo ? "information\nWARNING: warning \xC3\xA9\n"
                         : "information\nWARNING: warning \xC3\xA9\nERROR: error\n");
    EXPECT_EQ(Echoed(), echo ? std::vector<std::wstring>{L"error"} : std::vector<std::wstring>{});
  }
}

TEST_F(LogSinkTest, LinesWaitForTheApplicationAndTheFileInOrder) {
  EXPECT_EQ(Log(LOG_INFO, L"first"), 0);  // no application object yet
  {
    QXLauncherApp app;
    EXPECT_EQ(Log(LOG_INFO, L"second"), 0);  // no open file yet
    app.AttachLogFile(OpenLog());
    // Log gives 1 only for a line that reached the file; the two earlier lines have gone in before
    // it.
    EXPECT_EQ(Log(LOG_INFO, L"third"), 1);
    app.CloseLogFile();
    EXPECT_EQ(Log(LOG_INFO, L"after close"), 0);
  }
  const std::wstring text = ReadLog();
  const std::size_t a = text.find(L"\t\tfirst\r\n");
  const std::size_t b = text.find(L"\t\tsecond\r\n");
  const std::size_t c = text.find(L"\t\tthird\r\n");
  ASSERT_NE(a, std::wstring::npos);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_EQ(text.find(L"after close"), std::wstring::npos);
  // What remains is the line logged after the close, so the three written ones have left the
  // queue.
  ASSERT_EQ(LogLineQueue::Instance().GetLocked()->Lines().size(), 1u);
}

TEST_F(LogSinkTest, FailedWriteKeepsTheLineAndItsFollowersQueued) {
  QXLauncherApp app;
  // A file opened for reading only: every write fails.
  dir.WriteFile("launcher.log", "");
  app.AttachLogFile(File::Open(dir.Wide("launcher.log"), File::Access::Read, File::Disposition::OpenExisting));
  // False means not written, but the line is kept: both come out in order once a writable file is
  // attached.
  EXPECT_FALSE(QXLauncherApp::WriteLogLine(L"one\r\n"));
  EXPECT_FALSE(QXLauncherApp::WriteLogLine(L"two\r\n"));
  EXPECT_EQ(LogLineQueue::Instance().GetLocked()->Lines().size(), 2u);
  app.AttachLogFile(OpenLog());
  EXPECT_TRUE(QXLauncherApp::WriteLogLine(L"three\r\n"));
  app.CloseLogFile();
  EXPECT_EQ(ReadLog(), L"one\r\ntwo\r\nthree\r\n");
}

TEST_F(LogSinkTest, AWriteThatKeepsFailingHoldsOnlyTheNewestLines) {
  QXLauncherApp app;
  dir.WriteFile("launcher.log", "");
  app.AttachLogFile(File::Open(dir.Wide("launcher.log"), File::Access::Read, File::Disposition::OpenExisting));
  const std::size_t total = LogLineQueue::kCapacity + 5;
  for (std::size_t i = 0; i < total; ++i) {
    EXPECT_FALSE(QXLauncherApp::WriteLogLine((L"line " + std::to_wstring(i) + L"\r\n").c_str()));
  }
  EXPECT_EQ(LogLineQueue::Instance().GetLocked()->Lines().size(), LogLineQueue::kCapacity);
  app.AttachLogFile(OpenLog());
  EXPECT_TRUE(QXLauncherApp::WriteLogLine(L"back\r\n"));
  app.CloseLogFile();
  const std::wstring text = ReadLog();
  const std::size_t notice = text.find(L"WARNING:\t6 log lines were dropped");
  const std::size_t oldestKept = text.find(L"line 6\r\n");
  ASSERT_NE(notice, std::wstring::npos);
  EXPECT_EQ(text.find(L"line 5\r\n"), std::wstring::npos);
  EXPECT_LT(notice, oldestKept);
  EXPECT_LT(oldestKept, text.find(L"back\r\n"));
}

TEST_F(LogSinkTest, WriteLogTextRefusesNullEmptyAndClosedFile) {
  QXLauncherApp app;
  EXPECT_FALSE(app.WriteLogText(L"text"));
  app.AttachLogFile(OpenLog());
  EXPECT_FALSE(app.WriteLogText(nullptr));
  EXPECT_FALSE(app.WriteLogText(L""));
  EXPECT_TRUE(app.WriteLogText(L"\U0001F600"));
  app.CloseLogFile();
  // The character lies above U+FFFF and becomes the pair D83D DE00, each unit low byte first. The
  // length 4 is needed for the zero byte inside, and the exact match shows that the refused calls
  // wrote nothing.
  EXPECT_EQ(dir.ReadFile("launcher.log"), std::string("\x3D\xD8\x00\xDE", 4));
}

}  // namespace
