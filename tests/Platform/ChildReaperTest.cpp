/*
 * Starts real child processes and checks that a ChildReaper leaves no zombie, however it gives up
 * its child. A table of lambdas runs through one loop that spawns, hands over the pid, lets go and
 * then polls IsGone. Further tests cover a killed child's exit code and a program started with no
 * owner.
 */
#include "Platform/ChildReaper.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <vector>

#include "Platform/Process.h"
#include "Support/WaitFor.h"

namespace {

using qx::platform::ChildReaper;

// Takes the list by value because posix_spawnp needs a closing null pointer, which is added to the
// copy. Returns -1 when the start fails, so callers check for a pid above 0.
int Spawn(std::vector<const char*> args) {
  args.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, args[0], nullptr, nullptr, const_cast<char* const*>(args.data()), environ);
  return rc == 0 ? pid : -1;
}

// Gone for good: neither running nor left a zombie.
bool IsGone(int pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

TEST(ChildReaperTest, TheChildIsReapedExactlyOnceWhicheverWayItsOwnerLetsGo) {
  const struct {
    const char* name;
    std::vector<const char*> args;
    // Lets go of the child in its own way; returns the exit code seen, or -2.
    std::function<int(ChildReaper&)> letGo;
    int exitCode;
  } cases[] = {
      {"reaped, then asked again", {"sh", "-c", "exit 3"},
       [](ChildReaper& child) {
         EXPECT_TRUE(child.Reap(true));
         // A second wait would find no child and lose the code.
         EXPECT_TRUE(child.Reap(true));
         // Kill after the reap must change nothing: the code read next is still 3, not one made
         // from a signal.
         child.Kill();
         return child.ExitCode();
       },
       3},
      {"gone with its owner while running", {"sleep", "30"},
       [](ChildReaper& child) {
         // Reap(false) does not wait, so it reports false while the sleep still runs.
         EXPECT_FALSE(child.Reap(false));
         // The local owner dies when the lambda returns, long before the 30 seconds are over, so
         // its destructor has to end the child.
         ChildReaper owner(std::move(child));
         EXPECT_FALSE(child.HasChild());
         return -2;
       },
       -2},
      {"detached", {"sh", "-c", "exit 0"},
       [](ChildReaper& child) {
         child.Detach();
         EXPECT_FALSE(child.HasChild());
         return -2;
       },
       -2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int pid = Spawn(c.args);
    ASSERT_GT(pid, 0);
    ChildReaper child(pid);
    EXPECT_EQ(c.letGo(child), c.exitCode);
    EXPECT_TRUE(qx::test::WaitFor([pid] { return IsGone(pid); }));
  }
}

TEST(ChildReaperTest, AKilledChildTellsTheSignal) {
  const int pid = Spawn({"sleep", "30"});
  ASSERT_GT(pid, 0);
  ChildReaper child(pid);
  child.Kill();
  EXPECT_TRUE(child.IsReaped());
  // Follows the shell's convention: SIGKILL is 9, so the code is 137.
  EXPECT_EQ(child.ExitCode(), 128 + SIGKILL);
  EXPECT_TRUE(IsGone(pid));
}

TEST(ChildReaperTest, AProgramStartedWithoutAnOwnerLeavesNoZombie) {
  const std::uint32_t pid = qx::platform::StartProgram(L"true", {});
  ASSERT_NE(pid, 0u);
  EXPECT_TRUE(qx::test::WaitFor([pid] { return IsGone(static_cast<int>(pid)); }));
}

}  // namespace
