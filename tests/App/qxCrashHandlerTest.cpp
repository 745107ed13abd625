/*
 * Checks how a crash or an ordered termination becomes log lines, an exit_code line and a process
 * status. Tests of plain text call the functions directly, while those that crash or terminate do
 * so in a helper process, because the code under test ends the process it runs in. What the helper
 * leaves behind is then examined: its output, its status and files in a temporary folder. For the
 * restart offer, environment variables carry the answer to the prompt and the paths of the files
 * that record the prompt and the restart.
 */
#include "App/qxCrashHandler.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "Base/MessageBoxAsker.h"
#include "Base/qxLog.h"
#include "Platform/Text.h"
#include "Support/ChildProcess.h"
#include "Support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace qx::utils;
using qx::platform::CrashRecord;
using qx::test::ChildProcess;
using qx::test::TempDir;

std::wstring ReadUtf16Log(const TempDir& dir, const std::string& name) {
  const std::string bytes = dir.ReadFile(name);
  std::u16string units;
  // Joins each pair of bytes with the low one first, so 41 00 becomes 0x0041. The casts to
  // unsigned char keep a byte from 0x80 up from being sign-extended over the other half. An odd
  // byte at the end is dropped.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  return qx::platform::FromUtf16(units);
}

// The failures lie outside the range of exit statuses, 0 to 255, so they can't pass for an
// expected one: -1 is a time-out, and a death by signal 11 gives 1011.
int ExitStatusOf(ChildProcess& child) {
  const auto status = child.Wait(std::chrono::seconds(20));
  if (!status) return -1;
  return WIFEXITED(*status) ? WEXITSTATUS(*status) : 1000 + WTERMSIG(*status);
}

TEST(CrashHandlerTest, ExceptionNamesAndDescription) {
  const struct {
    std::uint32_t code;
    const wchar_t* name;
  } cases[] = {
      {0xC0000005u, L"EXCEPTION_ACCESS_VIOLATION"},  {0x80000002u, L"EXCEPTION_DATATYPE_MISALIGNMENT"},
      {0xC0000094u, L"EXCEPTION_INT_DIVIDE_BY_ZERO"}, {0xC00000FDu, L"EXCEPTION_STACK_OVERFLOW"},
      {0xC0000026u, L"EXCEPTION_INVALID_DISPOSITION"}, {0xE06D7363u, L"unknown"},
      {0u, L"unknown"},
  };
  for (const auto& c : cases) EXPECT_STREQ(ExceptionCodeName(c.code), c.name);
  EXPECT_EQ(DescribeException(CrashRecord{0xC0000005u, 0, 4096}),
            L"Unexpected exception: code=EXCEPTION_ACCESS_VIOLATION flags=0 addr=4096");
  // The largest 64-bit address must be printed in full and unsigned, not as -1.
  EXPECT_EQ(DescribeException(CrashRecord{1, 1, 18446744073709551615ull}),
            L"Unexpected exception: code=unknown flags=1 addr=18446744073709551615");
}

TEST(CrashHandlerTest, TheCrashLineIsTheLogLine) {
  // The dates sit at edges of the calendar: a leap day in its last second, the first second of
  // 2000, which is a leap year although divisible by 100, and the last day of 1999.
  const struct {
    int year, month, day, hour, minute, second;
  } times[] = {{2025, 2, 3, 9, 5, 0}, {2024, 2, 29, 23, 59, 59}, {2000, 1, 1, 0, 0, 0}, {1999, 12, 31, 12, 0, 1}};
  for (const auto& t : times) {
    tm fields{};
    fields.tm_year = t.year - 1900;
    fields.tm_mon = t.month - 1;
    fields.tm_mday = t.day;
    fields.tm_hour = t.hour;
    fields.tm_min = t.minute;
    fields.tm_sec = t.second;
    // timegm takes the fields as UTC, whatever the machine's time zone, so these seconds and the
    // fields in local name the same clock time. The two functions must then give the same text.
    const std::int64_t seconds = ::timegm(&fields);
    const qx::platform::LocalTime local{t.year, t.month, t.day, t.hour, t.minute, t.second};
    for (const std::int32_t level : {LOG_INFO, LOG_WARNING, LOG_ERROR}) {
      EXPECT_EQ(ComposeCrashLogLine(level, L"Termination. x", seconds), qx::FormatLogLine(level, L"Termination. x", local))
          << t.year << "-" << t.month << "-" << t.day;
    }
  }
}

TEST(CrashHandlerTest, ANullDereferenceEndsWithReasonSixAndATerminationLine) {
  TempDir dir;
  ChildProcess child = ChildProcess::Helper({"crash", "null", (dir.Path() / "launcher.log").string()});
  // Output is read to its end before the wait, since a child blocked on a full pipe would never
  // exit.
  const std::string out = child.ReadAll();
  EXPECT_EQ(ExitStatusOf(child), 6);
  EXPECT_EQ(out, "exit_code=0x01000006\n");
  const std::wstring log = ReadUtf16Log(dir, "launcher.log");
  EXPECT_NE(log.find(L"  ERROR:\tUnexpected exception: code=EXCEPTION_ACCESS_VIOLATION flags=0 addr="), std::wstring::npos)
      << qx::platform::ToUtf8(log);
  EXPECT_NE(log.find(L"  \t\tTermination. Reason: close after unhandled exception occurred; Code: 0x01000006\r\n"),
            std::wstring::npos)
      << qx::platform::ToUtf8(log);
}

TEST(CrashHandlerTest, OtherFaultsAndAnUncaughtException) {
  // An uncaught exception has flags 1 and address 0, and the line break in its text shows that
  // nothing follows the 0. An abort has no named code either, but its flags are 0. For the other
  // addresses the value is left open.
  const struct {
    const char* kind;
    const wchar_t* description;
  } cases[] = {
      {"divide", L"Unexpected exception: code=EXCEPTION_INT_DIVIDE_BY_ZERO flags=0 addr="},
      {"throw", L"Unexpected exception: code=unknown flags=1 addr=0\r\n"},
      {"abort", L"Unexpected exception: code=unknown flags=0 addr="},
  };
  for (const auto& c : cases) {
    TempDir dir;
    ChildProcess child = ChildProcess::Helper({"crash", c.kind, (dir.Path() / "l.log").string()});
    EXPECT_EQ(child.ReadAll(), "exit_code=0x01000006\n") << c.kind;
    EXPECT_EQ(ExitStatusOf(child), 6) << c.kind;
    const std::wstring log = ReadUtf16Log(dir, "l.log");
    EXPECT_NE(log.find(c.description), std::wstring::npos) << c.kind << ": " << qx::platform::ToUtf8(log);
    EXPECT_NE(log.find(L"Termination. "), std::wstring::npos) << c.kind;
  }
}

TEST(CrashHandlerTest, TheRestartOfferAskedAndAccepted) {
  TempDir dir;
  const std::map<std::string, std::string> env = {
      {"QX_TEST_PROMPT_ANSWER", "ok"},
      {"QX_TEST_PROMPT_RECORD", (dir.Path() / "prompt").string()},
      {"QX_TEST_RESTART_MARKER", (dir.Path() / "restarted").string()},
  };
  ChildProcess child = ChildProcess::Helper({"crash-restart", "null", (dir.Path() / "l.log").string()}, env);
  EXPECT_EQ(ExitStatusOf(child), 7);
  // The new launcher is a process of its own and may write its marker after the crashed one has
  // ended, hence a wait rather than a plain read.
  EXPECT_EQ(dir.WaitForFile("restarted"), "restarted\n");  // the new launcher ran with "-restart"
  EXPECT_EQ(dir.ReadFile("prompt"),
            "owner=0\ntype=17\ncaption=Altivane - Critical Error\n"
            "text=An unhandled exception is occured.\r\nThe application will be restarted.\n");
  const std::wstring log = ReadUtf16Log(dir, "l.log");
  const std::size_t described = log.find(L"ERROR:\tUnexpected exception: code=EXCEPTION_ACCESS_VIOLATION");
  const std::size_t restart = log.find(L"\t\trestart launcher: cmd=\"-restart\"\r\n");
  const std::size_t end = log.find(L"Termination. Reason: restart after unhandled exception occurred; Code: 0x01000007");
  // A missing line must stop the test here: npos is the largest size_t, so it would pass as the
  // later position in the comparisons below.
  ASSERT_NE(described, std::wstring::npos) << qx::platform::ToUtf8(log);
  ASSERT_NE(restart, std::wstring::npos) << qx::platform::ToUtf8(log);
  ASSERT_NE(end, std::wstring::npos) << qx::platform::ToUtf8(log);
  EXPECT_LT(described, restart);
  EXPECT_LT(restart, end);
}

TEST(CrashHandlerTest, TheRestartOfferDeclinedStartsNothing) {
  TempDir dir;
  const std::map<std::string, std::string> env = {
      {"QX_TEST_PROMPT_ANSWER", "cancel"},
      {"QX_TEST_PROMPT_RECORD", (dir.Path() / "prompt").string()},
      {"QX_TEST_RESTART_MARKER", (dir.Path() / "restarted").string()},
  };
  ChildProcess child = ChildProcess::Helper({"crash-restart", "null", (dir.Path() / "l.log").string()}, env);
  EXPECT_EQ(child.ReadAll(), "exit_code=0x01000006\n");
  EXPECT_EQ(ExitStatusOf(child), 6);
  // The record proves that the question was put, so the missing restart comes from the answer and
  // not from a prompt that never ran.
  EXPECT_TRUE(fs::exists(dir.Path() / "prompt"));
  EXPECT_FALSE(fs::exists(dir.Path() / "restarted"));
  EXPECT_EQ(ReadUtf16Log(dir, "l.log").find(L"restart launcher"), std::wstring::npos);
}

TEST(CrashHandlerTest, NobodyToAskMeansNoRestart) {
  // The same value as a declined offer.
  EXPECT_EQ(RunCrashRestartPrompt(), IDCANCEL);
}

TEST(TerminateWithExitCodeTest, LogsTheWordAndLeavesWithItsStatus) {
  // The status is not simply the word's low byte: 0x01000003 leaves with 0, and 0x010C8091, whose
  // low byte is 0x91, leaves with 1.
  const struct {
    const char* word;
    int status;
    const wchar_t* line;
  } cases[] = {
      {"0x01000003", 0, L"Termination. Reason: user closed; Code: 0x01000003"},
      {"0x01000010", 16, L"Termination. Reason: other app is running; Code: 0x01000010"},
      {"0x010C8091", 1, L"Termination. Mode: check updates; Reason: operation finished; Code: 0x010C8091"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    ChildProcess child = ChildProcess::Helper({"terminate", c.word, (dir.Path() / "l.log").string()});
    EXPECT_EQ(child.ReadAll(), std::string("exit_code=") + c.word + "\n");
    EXPECT_EQ(ExitStatusOf(child), c.status) << c.word;
    EXPECT_NE(ReadUtf16Log(dir, "l.log").find(c.line), std::wstring::npos) << c.word;
  }
}

}  // namespace
