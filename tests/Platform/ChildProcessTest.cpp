#include "Platform/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include <signal.h>
#include <unistd.h>

#include "Platform/Errors.h"
#include "Platform/NamedEvent.h"
#include "Platform/Text.h"
#include "Support/ChildProcess.h"
#include "Support/TempDir.h"
#include "Support/WaitFor.h"

namespace {

using qx::platform::ChildProcess;
using Clock = std::chrono::steady_clock;

std::string ErrorOutputOf(ChildProcess& child) {
  std::string text;
  while (child.ReadErrorOutput(text, 1000)) {
  }
  return text;
}

TEST(ChildProcess, ArgumentsArriveWholeAndExitCodesComeBack) {
  struct Case {
    std::vector<std::wstring> args;
    std::string errorOutput;
    int exitCode;
  };
  const std::wstring script = L"printf '%s|' \"$@\" >&2; exit $#";
  const Case cases[] = {
      {{L"sh", L"-c", script, L"sh"}, "|", 0},  // printf runs its format once
      {{L"sh", L"-c", script, L"sh", L"two words", L"$HOME", L"a;b"}, "two words|$HOME|a;b|", 3},
      {{L"sh", L"-c", script, L"sh", L"", L"x"}, "|x|", 2},
  };
  for (const Case& c : cases) {
    ChildProcess child = ChildProcess::Start(L"sh", c.args, true);
    ASSERT_TRUE(child.IsStarted());
    EXPECT_EQ(ErrorOutputOf(child), c.errorOutput);
    ASSERT_TRUE(child.Wait(ChildProcess::kInfinite));
    EXPECT_EQ(child.ExitCode(), c.exitCode);
    EXPECT_GT(child.PeakMemoryBytes(), 0u);
  }
}

TEST(ChildProcess, EitherStreamCanComeThroughThePipe) {
  const std::vector<std::wstring> args = {L"sh", L"-c", L"echo out; echo err >&2"};
  ChildProcess error = ChildProcess::Start(L"sh", args, true);
  ChildProcess output = ChildProcess::StartCapturingOutput(L"sh", args);
  std::string text;
  while (output.ReadOutput(text, 1000)) {
  }
  EXPECT_EQ(ErrorOutputOf(error), "err\n");
  EXPECT_EQ(text, "out\n");
}

TEST(ChildProcess, WaitWithALimitAndTerminate) {
  ChildProcess child = ChildProcess::Start(L"/bin/sleep", {L"sleep", L"30"}, false);
  ASSERT_TRUE(child.IsStarted());
  EXPECT_FALSE(child.Wait(20));
  EXPECT_TRUE(child.BytesRead().has_value());
  const auto start = Clock::now();
  child.Terminate();
  // Far below the child's own 30 s: it was ended, not waited for.
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(15));
  EXPECT_TRUE(child.Wait(0));
  EXPECT_EQ(child.ExitCode(), 128 + 9);
  EXPECT_FALSE(child.BytesRead().has_value());
}

// A helper run to its end with a limit: its status and what it said, or its end at the limit.
TEST(ChildProcess, AHelperRunWithinALimitEndsByItselfOrAtTheLimit) {
  struct Case {
    std::wstring script;
    std::uint32_t limitMs;
    bool ended;
    int exitCode;
    std::string said;
  };
  const Case cases[] = {
      {L"echo said >&2; exit 4", 10000, true, 4, "said\n"},
      {L"exit 0", 10000, true, 0, ""},
      {L"kill -9 $$", 10000, true, 128 + 9, ""},
      // Its error output stays open: the limit ends the wait all the same.
      {L"echo first >&2; exec sleep 600", 200, false, -1, "first\n"},
      // It closes its error output and runs on.
      {L"exec sleep 600 2>&-", 200, false, -1, ""},
  };
  for (const Case& c : cases) {
    const ChildProcess::Outcome outcome = ChildProcess::RunWithin(L"sh", {L"sh", L"-c", c.script}, c.limitMs);
    EXPECT_TRUE(outcome.started);
    EXPECT_EQ(outcome.ended, c.ended) << qx::platform::ToUtf8(c.script);
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    EXPECT_EQ(outcome.errorOutput, c.said);
  }
  const ChildProcess::Outcome missing = ChildProcess::RunWithin(L"/nonexistent/program", {L"program"}, 1000);
  EXPECT_FALSE(missing.started);
  EXPECT_NE(qx::platform::GetLastError(), 0u);
}

TEST(ChildProcess, CountsWhatTheChildReads) {
  qx::test::TempDir dir;
  dir.WriteFile("data", std::string(300000, 'x'));
  // The sleep takes the shell's place: ending the child ends it, and nothing is left
  // holding the test's output open.
  ChildProcess child = ChildProcess::Start(
      L"sh", {L"sh", L"-c", L"cat \"$1\" >/dev/null; exec sleep 30", L"sh", dir.Wide("data")},
      false);
  ASSERT_TRUE(child.IsStarted());
  const auto start = Clock::now();
  std::uint64_t read = 0;
  while (read < 300000 && Clock::now() - start < std::chrono::seconds(10)) read = child.BytesRead().value_or(0);
  EXPECT_GE(read, 300000u);
  child.Terminate();
}

TEST(ChildProcess, MissingProgramDoesNotStart) {
  ChildProcess child = ChildProcess::Start(L"no-such-program-anywhere", {L"x"}, true);
  EXPECT_FALSE(child.IsStarted());
  EXPECT_EQ(qx::platform::GetLastError(), qx::platform::ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(child.Wait(0));
  std::string text;
  EXPECT_FALSE(child.ReadErrorOutput(text, 0));
}

TEST(ChildProcess, DestructionEndsARunningChild) {
  const auto start = Clock::now();
  { ChildProcess child = ChildProcess::Start(L"sleep", {L"sleep", L"30"}, true); }
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(15));  // not the child's 30 s
}

}  // namespace

namespace {

// Whether a process of that id still exists (a zombie counts until reaped).
bool ProcessExists(std::uint32_t pid) { return std::filesystem::exists("/proc/" + std::to_string(pid)); }

TEST(ChildProcess, StartsInTheWorkingFolderGiven) {
  qx::test::TempDir dir;
  ChildProcess child = ChildProcess::Start(L"sh", {L"sh", L"-c", L"pwd >&2"}, true, dir.Wide());
  ASSERT_TRUE(child.IsStarted());
  EXPECT_EQ(ErrorOutputOf(child), std::filesystem::canonical(dir.Path()).string() + "\n");
  ASSERT_TRUE(child.Wait(ChildProcess::kInfinite));
}

TEST(ChildProcess, ADescriptorWithoutCloseOnExecReachesTheChildUnlessClosed) {
  // A descriptor made without close-on-exec, as some libraries make their sockets.
  const int open = ::dup(2);
  ASSERT_GE(open, 3);
  const std::wstring probe = L"test -e /proc/self/fd/" + std::to_wstring(open) + L" && echo open >&2 || echo closed >&2";
  for (const bool closeInherited : {false, true}) {
    ChildProcess child = ChildProcess::Start(L"sh", {L"sh", L"-c", probe}, true, std::wstring(), closeInherited);
    ASSERT_TRUE(child.IsStarted());
    EXPECT_EQ(ErrorOutputOf(child), closeInherited ? "closed\n" : "open\n");
    ASSERT_TRUE(child.Wait(ChildProcess::kInfinite));
  }
  ::close(open);
}

TEST(ChildProcess, AWatchEndsWithTheChildOrWithTheStopEvent) {
  // The child ends by itself: told once it has.
  ChildProcess quick = ChildProcess::Start(L"sh", {L"sh", L"-c", L"exit 7"}, false);
  qx::platform::LocalEvent stop;
  ASSERT_EQ(quick.WaitUntilEndedOr(stop), ChildProcess::WaitResult::Ended);
  EXPECT_EQ(quick.ExitCode(), 7);

  // Stopped from another thread: the child goes on, and once let go it is not ended.
  ChildProcess slow = ChildProcess::Start(L"/bin/sleep", {L"sleep", L"30"}, false);
  ASSERT_TRUE(slow.IsStarted());
  const std::uint32_t pid = slow.Id();
  ChildProcess::WaitResult result = ChildProcess::WaitResult::Failed;
  std::thread watcher([&] { result = slow.WaitUntilEndedOr(stop); });
  ASSERT_TRUE(stop.Set());
  watcher.join();
  EXPECT_EQ(result, ChildProcess::WaitResult::Stopped);
  slow.Detach();
  EXPECT_FALSE(slow.IsStarted());
  { ChildProcess gone = std::move(slow); }
  EXPECT_TRUE(ProcessExists(pid));
  ::kill(static_cast<pid_t>(pid), SIGKILL);
}

// Gone, or a zombie that nobody has reaped yet: either way it runs no more.
bool ProcessRuns(std::uint32_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// Whether the process has been sent SIGKILL that it has not yet died of.
bool KillPending(std::uint32_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigPnd:", 0) != 0 && line.rfind("ShdPnd:", 0) != 0) continue;
    if ((std::stoull(line.substr(7), nullptr, 16) & (1ull << (SIGKILL - 1))) != 0) return true;
  }
  return false;
}

// The process group and the session of a process (/proc/<pid>/stat, after the name).
std::pair<long, long> GroupAndSession(std::uint32_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string state;
  long parent = 0;
  long group = -1;
  long session = -1;
  fields >> state >> parent >> group >> session;
  return {group, session};
}

// A helper (a diff program) works only for the process that started it and dies with
// it, also when that process is killed outright; a program of its own (the game, the
// tray companion) goes on, and leads a session and a process group of its own, so that
// closing the parent's terminal (a hang-up to its session) or a signal to the parent's
// process group does not reach it.
TEST(ChildProcess, AHelperDiesWithItsParentAProgramOfItsOwnGoesOn) {
  for (const bool helper : {true, false}) {
    SCOPED_TRACE(helper ? "helper" : "independent");
    qx::test::ChildProcess parent = qx::test::ChildProcess::Helper({"start-sleeper", helper ? "helper" : "independent"});
    const std::optional<std::string> line = parent.ReadLine();
    ASSERT_TRUE(line.has_value() && line->rfind("pid ", 0) == 0);
    const auto pid = static_cast<std::uint32_t>(std::stoul(line->substr(4)));
    ASSERT_TRUE(ProcessRuns(pid));
    const auto [parentGroup, parentSession] = GroupAndSession(static_cast<std::uint32_t>(parent.Pid()));
    const auto [group, session] = GroupAndSession(pid);
    if (helper) {
      EXPECT_EQ(group, parentGroup);
      EXPECT_EQ(session, parentSession);
    } else {
      EXPECT_EQ(session, static_cast<long>(pid));
      EXPECT_EQ(group, static_cast<long>(pid));
      EXPECT_NE(session, parentSession);
    }
    parent.Kill(SIGKILL);
    ASSERT_TRUE(parent.Wait().has_value());
    if (helper) {
      EXPECT_TRUE(qx::test::WaitFor([&] { return !ProcessRuns(pid); }));
    } else {
      // The parent is reaped: a signal for its death would have been sent by now.
      EXPECT_TRUE(ProcessRuns(pid));
      EXPECT_FALSE(KillPending(pid));
      ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
  }
}

}  // namespace
