// A new program watched until it has taken over from the file it replaced: one that
// takes over keeps its place; one that ends first, or hangs past the deadline, is
// killed and the kept file goes back under its name, and the fallback starts; the
// watcher holds no lock of the process that started it; and a process whose image is
// replaced under watch gives its caller the new image's status.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "Platform/ProcessImage.h"
#include "Platform/TakeOverWatch.h"
#include "Platform/UniqueFd.h"
#include "Support/TempDir.h"
#include "Support/WaitFor.h"

namespace {

using qx::platform::ProcessImage;
using qx::platform::TakeOverWatch;
using qx::platform::UniqueFd;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool Running(std::uint32_t pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0; }

class TakeOverWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.WriteFile("program", "new");
    dir.WriteFile("program.previous", "old");
  }
  std::wstring Kept() const { return dir.Wide("program.previous"); }
  std::wstring Target() const { return dir.Wide("program"); }
  bool PutBack() const { return !fs::exists(dir.Path() / "program.previous") && dir.ReadFile("program") == "old"; }

  qx::test::TempDir dir;
};

TEST_F(TakeOverWatchTest, TheKeptFileGoesBackUnlessTheProgramTakesOver) {
  const struct {
    const char* name;
    std::wstring script;  // $0 is the kept file
    std::uint32_t deadlineMs;
    bool putBack;
  } cases[] = {
      {"takes over, then ends", L"rm \"$0\"; exit 0", 60000, false},
      {"takes over and goes on", L"rm \"$0\"; exec sleep 60", 60000, false},
      {"crashes first", L"kill -SEGV $$", 60000, true},
      {"ends first", L"exit 0", 60000, true},
      {"hangs past the deadline", L"exec sleep 60", 300, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    TakeOverWatch watch(Kept(), Target(), c.deadlineMs);
    bool watched = false;
    const std::uint32_t pid = watch.StartWatched(L"/bin/sh", {L"-c", c.script, Kept()}, &watched);
    ASSERT_NE(pid, 0u);
    EXPECT_TRUE(watched);
    if (c.putBack) {
      EXPECT_TRUE(qx::test::WaitFor([&] { return PutBack(); }, 20s));
      // Killed when it still ran.
      EXPECT_TRUE(qx::test::WaitFor([&] { return !Running(pid); }, 20s));
    } else {
      // Once the kept file is gone nothing can put it back.
      EXPECT_TRUE(qx::test::WaitFor([&] { return !fs::exists(dir.Path() / "program.previous"); }, 20s));
      EXPECT_EQ(dir.ReadFile("program"), "new");
      ::kill(static_cast<pid_t>(pid), SIGKILL);
    }
  }
}

TEST_F(TakeOverWatchTest, TheFallbackStartsOnceTheKeptFileIsBack) {
  TakeOverWatch watch(Kept(), Target(), 60000);
  const std::wstring marker = dir.Wide("fallback");
  watch.SetFallback(L"/bin/sh", {L"-c", L"cat \"$0\" > \"$1\"", Target(), marker});
  bool watched = false;
  ASSERT_NE(watch.StartWatched(L"/bin/sh", {L"-c", L"exit 3"}, &watched), 0u);
  EXPECT_TRUE(watched);
  EXPECT_EQ(dir.WaitForFile("fallback", 20s), "old");
  EXPECT_TRUE(PutBack());
}

// The new program waits for a lock that the old process lets go: the watcher, started
// while the lock was held, does not hold it on.
TEST_F(TakeOverWatchTest, TheWatcherHoldsNoLockOfTheProcessThatStartedIt) {
  const std::string lockPath = (dir.Path() / "lock").string();
  UniqueFd held(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_TRUE(held.IsValid());
  ASSERT_EQ(::flock(held.Get(), LOCK_EX | LOCK_NB), 0);
  TakeOverWatch watch(Kept(), Target(), 60000);
  bool watched = false;
  const std::uint32_t pid = watch.StartWatched(L"/bin/sh", {L"-c", L"exec sleep 60"}, &watched);
  ASSERT_NE(pid, 0u);
  EXPECT_TRUE(watched);
  held.Reset();
  UniqueFd other(::open(lockPath.c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(other.IsValid());
  EXPECT_EQ(::flock(other.Get(), LOCK_EX | LOCK_NB), 0);
  ::kill(static_cast<pid_t>(pid), SIGKILL);
  EXPECT_TRUE(qx::test::WaitFor([&] { return PutBack(); }, 20s));
}

// A process replaced by a program that crashes at its start: whoever waits for the
// process gets the crash, and the kept file is back.
TEST_F(TakeOverWatchTest, AReplacedProcessWhoseProgramCrashesGivesItsStatusAndTheKeptFileBack) {
  ProcessImage image(L"/bin/sh", {L"-c", L"kill -SEGV $$"});
  image.SetTakeOverWatch(std::make_unique<TakeOverWatch>(Kept(), Target(), 60000));
  const pid_t pid = ::fork();
  if (pid == 0) {
    image.Replace();
    ::_exit(100);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV) << status;
  EXPECT_TRUE(qx::test::WaitFor([&] { return PutBack(); }, 20s));
}

}  // namespace
