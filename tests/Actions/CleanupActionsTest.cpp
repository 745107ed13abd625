// The clean-up actions on real folders: what they remove, what they spare, and
// that nothing outside the game folder is touched, whatever links lie inside it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "Actions/Cleanup/ActionClearTempFiles.h"
#include "Actions/Cleanup/ActionClearUpdates.h"
#include "Actions/Cleanup/ActionDeleteKillme.h"
#include "Actions/Cleanup/CleanupWorker.h"
#include "Actions/Cleanup/ProtectedFiles.h"
#include "Base/qxLog.h"
#include "Base/qxPathVariables.h"
#include "Support/FakeSleep.h"
#include "Support/Immutable.h"
#include "Support/LogCapture.h"
#include "Support/ScopedPathVariables.h"
#include "Support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The game folder and a folder beside it that the clean-ups must never touch.
class CleanupTest : public ::testing::Test {
 protected:
  // The folder outside lies next to game, so "game/../outside" leads to it. As savedPaths is a
  // member, it is built before this body sets the process-wide paths.
  CleanupTest() : game(dir.Path() / "game"), outside(dir.Path() / "outside") {
    fs::create_directories(game);
    fs::create_directories(outside);
    auto& paths = qx::utils::PathVariables::Instance();
    paths.SetWorkingDir(game.wstring().c_str());
    paths.SetWorkingDirUnc(game.wstring().c_str());
  }

  // Writes a file aged by the given time (its last write that long ago).
  fs::path Write(const fs::path& path, const std::string& bytes = "data",
                 std::chrono::seconds age = std::chrono::seconds(0)) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    // Set once the temporary stream of the line before is closed, as a later flush would renew the
    // time. A negative age gives a time in the future.
    fs::last_write_time(path, fs::file_time_type::clock::now() - age);
    return path;
  }

  // Expects no alert and no failed state from any clean-up, even one that could not remove a file
  // or was given a missing folder; the tests find such trouble in the log. It returns void, which
  // ASSERT_TRUE requires.
  static void RunToEnd(Action& action) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!action.IsFinished() && std::chrono::steady_clock::now() < deadline) {
      action.Run();
      std::this_thread::yield();
    }
    ASSERT_TRUE(action.IsFinished());
    EXPECT_FALSE(action.IsFailed());
    EXPECT_EQ(action.PopAlert(), nullptr);
  }

  qx::test::ScopedPathVariables savedPaths;  // the folders set above go with the test
  qx::test::TempDir dir;
  ProtectedFiles protectedNames;  // the names the update clearings spare
  fs::path game;
  fs::path outside;
};

// The age limit of the update clearing. Files are placed 60 seconds to either side of it, so a run
// shorter than that cannot carry one across.
constexpr auto kWeek = std::chrono::hours(24 * 7);

TEST_F(CleanupTest, ClearUpdatesRemovesOldFilesAndSparesTheRest) {
  const fs::path updates = game / "Updates";
  struct Entry {
    fs::path path;
    std::chrono::seconds age;
    bool stays;
  };
  const std::vector<Entry> entries = {
      {updates / "old.7z.001", kWeek + 60s, false},
      {updates / "sub" / "old with blanks.torrent", kWeek + 3600s, false},
      {updates / "young.7z.001", kWeek - 60s, true},
      {updates / "current.7z.001", kWeek + 60s, true},         // protected by name
      {updates / "other" / "current.7z.001", kWeek + 60s, true},  // the same name elsewhere
      {updates / "future.7z.001", -(kWeek + 60s), false},       // a clock set back counts as old
  };
  for (const Entry& e : entries) Write(e.path, "data", e.age);
  // Only the file name counts: the folder given here does not exist, yet current.7z.001 is spared
  // both in Updates and in its subfolder.
  ActionClearUpdates::ProtectFile(protectedNames, (dir.Path() / "anywhere" / "current.7z.001").wstring());

  // Old files behind links, and a link itself: none of them is the folder's to remove.
  const fs::path outsideFile = Write(outside / "victim.7z.001", "keep", kWeek + 60s);
  Write(outside / "deep" / "victim.7z.002", "keep", kWeek + 60s);
  // Both targets are older than the limit, so age would not save them if the clearing followed the
  // links.
  fs::create_symlink(outsideFile, updates / "link.7z.001");
  fs::create_directory_symlink(outside / "deep", updates / "linked folder");

  ActionClearUpdates action(L"Clear old update files", game.wstring(), protectedNames);
  action.SetFolder(updates.wstring());
  // A refused folder leaves the one set before in force: Updates is still cleared below.
  action.SetFolder(outside.wstring());  // outside the game folder: refused
  EXPECT_DOUBLE_EQ(action.GetProgress(), 0.0);
  RunToEnd(action);

  for (const Entry& e : entries) EXPECT_EQ(fs::exists(e.path), e.stays) << e.path;
  EXPECT_TRUE(fs::is_symlink(updates / "link.7z.001"));
  EXPECT_TRUE(fs::is_symlink(updates / "linked folder"));
  EXPECT_TRUE(fs::exists(outsideFile));
  EXPECT_TRUE(fs::exists(outside / "deep" / "victim.7z.002"));
  EXPECT_DOUBLE_EQ(action.GetProgress(), 1.0);
}

TEST_F(CleanupTest, ClearUpdatesOfAMissingFolderLogsAndDeletesNothing) {
  qx::test::LogCapture log;
  const fs::path old = Write(game / "Updates" / "old.7z.001", "data", kWeek + 60s);
  ActionClearUpdates action(L"Clear old update files", game.wstring(), protectedNames);
  action.SetFolder((game / "missing").wstring());
  // Unlike the refused folder in the test above, a missing one is not made good by a valid folder
  // set after it: the old file stays.
  action.SetFolder((game / "Updates").wstring());
  RunToEnd(action);
  EXPECT_TRUE(fs::exists(old));
  EXPECT_EQ(log.Count(LOG_ERROR, L"missing"), 1u);
}

TEST_F(CleanupTest, AFileThatResistsIsTriedSixTimes) {
  const fs::path folder = game / "Updates" / "locked";
  const fs::path stuck = Write(folder / "stuck.7z.001", "data", kWeek + 60s);
  // Removing a file changes its folder, so the flag goes on the folder and not on the file. The
  // guard is a local and is gone before the fixture's dir has to delete the tree.
  qx::test::Immutable immutable(folder.string());
  if (!immutable.Ok()) GTEST_SKIP() << "no immutable files here";
  qx::test::FakeSleep sleep;
  qx::test::LogCapture log;
  ActionClearUpdates action(L"Clear old update files", game.wstring(), protectedNames);
  action.SetFolder((game / "Updates").wstring());
  RunToEnd(action);
  EXPECT_TRUE(fs::exists(stuck));
  // Six tries are the first one and five retries. Each retry is announced once, and only the final
  // failure is logged as an error.
  for (int retry = 1; retry <= 5; ++retry)
    EXPECT_EQ(log.Count(LOG_INFO, qx::String::Format(L"retrying in 1 sec (retry %d of 5)", retry)), 1u) << retry;
  EXPECT_EQ(log.Count(LOG_ERROR, L"stuck.7z.001"), 1u);
}

TEST_F(CleanupTest, DestroyingAClearingStopsItsWorker) {
  // The worker pauses a second between tries; the owner's destructor stops it there.
  const fs::path folder = game / "Updates" / "locked";
  const fs::path stuck = Write(folder / "stuck.7z.001", "data", kWeek + 60s);
  qx::test::Immutable immutable(folder.string());
  if (!immutable.Ok()) GTEST_SKIP() << "no immutable files here";
  qx::test::LogCapture log;
  {
    ActionClearUpdates action(L"Clear old update files", game.wstring(), protectedNames);
    action.SetFolder((game / "Updates").wstring());
    // One Run is enough to start the worker. From here the test only watches the log for the first
    // retry, which shows that the removal failed and a pause is due.
    action.Run();
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (log.Count(LOG_INFO, L"(retry 1 of 5)") == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    ASSERT_EQ(log.Count(LOG_INFO, L"(retry 1 of 5)"), 1u);
  }
  // The locked folder keeps this file in any event; what counts is that the block above could be
  // left while retries were still to come.
  EXPECT_TRUE(fs::exists(stuck));
}

TEST(CleanupWorkerTest, StopIsSeenInsideAPause) {
  // Without the stop the pause never ends, so a lost stop hangs the test.
  std::promise<void> started;
  // Declared before the worker, as is the promise, because the worker's thread uses both until the
  // worker is destroyed.
  std::atomic<bool> ended{false};
  {
    CleanupWorker worker;
    worker.Start([&] {
      started.set_value();
      // Pause gives false when the time ran out and true when a stop cut it short, so only a stop
      // leads out of the loop.
      while (!worker.Pause(1000)) {
      }
      ended = true;
    });
    // Makes sure the work has begun before the block ends, or the stop might come before there is
    // a pause to interrupt.
    ASSERT_EQ(started.get_future().wait_for(20s), std::future_status::ready);
    EXPECT_FALSE(worker.Ended());
  }
  // Read right after the block, so it also shows that the destructor waits for the work to return.
  EXPECT_TRUE(ended);
}

TEST_F(CleanupTest, ClearTempFilesRemovesListedTreesInsideTheGameFolderOnly) {
  const fs::path temp = game / "UpdatesData" / "temp";
  Write(temp / "a" / "b" / "file");
  Write(temp / "top");
  const fs::path single = Write(game / "UpdatesData" / "single.tmp");
  const fs::path kept = Write(game / "UpdatesData" / "kept.tmp");
  const fs::path victim = Write(outside / "victim");
  // These links lie in the tree to be deleted. They have to go as links, and what they point to
  // has to stay.
  fs::create_symlink(victim, temp / "a" / "link to victim");
  fs::create_directory_symlink(outside, temp / "link to outside");
  // Lets a path that reads as inside the game folder end up outside, for the fifth AddFile below.
  fs::create_directory_symlink(outside, game / "outside link");

  qx::test::LogCapture log;
  ActionClearTempFiles action(L"Clear temp files", game.wstring());
  action.AddFile(temp.wstring());
  action.AddFile(single.wstring());
  action.AddFile(victim.wstring());                                        // outside
  // Begins with the game folder's path, so a plain comparison of prefixes would let it in.
  action.AddFile((game / ".." / "outside" / "victim").wstring());          // outside, spelled from inside
  action.AddFile((game / "outside link" / "victim").wstring());            // outside, through a link
  action.AddFile(game.wstring());                                          // the game folder itself
  RunToEnd(action);

  EXPECT_FALSE(fs::exists(temp));
  EXPECT_FALSE(fs::exists(single));
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_TRUE(fs::exists(victim));
  EXPECT_TRUE(fs::is_directory(game));
  // One warning for each of the four refused paths: the victim spelled in three ways, and the game
  // folder itself, which does not count as being inside itself.
  EXPECT_EQ(log.Count(LOG_WARNING, L"not inside the game folder"), 4u);
  EXPECT_DOUBLE_EQ(action.GetProgress(), 1.0);
}

TEST_F(CleanupTest, DeleteKillmeRemovesLeftoversAndComparesWholeExtensions) {
  // The entries below hold only if this is the folder that PNXDIFF_MODULE_DIR names within the
  // game folder.
  const fs::path packages = game / "res" / "packages";
  struct Entry {
    fs::path path;
    std::string bytes;
    bool stays;
  };
  // Files ending in .killme go anywhere below the game folder except in the hidden folder, diff
  // files only below res/packages, and empty files stay. Only the last extension counts, so
  // p.rdiff.bak stays. The packagesX folder would catch a prefix compared without its separator,
  // and other/res/packages a match on the end of the path.
  const std::vector<Entry> entries = {
      {game / "altv_launcher.0000abcd.killme", "x", false},
      {game / "deep" / "er" / "client.1.killme", "x", false},
      {game / "empty.killme", "", true},
      {game / ".hidden" / "in.killme", "x", true},
      {game / "notkillme", "x", true},
      {game / "a.killmex", "x", true},
      {packages / "p.rdiff", "x", false},
      {packages / "sub" / "q.xdiff512", "x", false},
      {packages / "r.pnxfc", "x", false},
      {packages / "empty.bdiff", "", true},
      {packages / "p.xrdiff", "x", true},
      {packages / "prdiff", "x", true},
      {packages / "p.rdiff.bak", "x", true},
      {game / "res" / "packagesX" / "p.rdiff", "x", true},
      {game / "other" / "res" / "packages" / "p.rdiff", "x", true},
      {game / "p.rdiff", "x", true},
  };
  for (const Entry& e : entries) Write(e.path, e.bytes);
  const fs::path victim = Write(outside / "victim.killme", "x");
  const fs::path victimDiff = Write(outside / "victim.rdiff", "x");
  fs::create_symlink(victim, game / "link.killme");
  fs::create_symlink(victimDiff, packages / "link.rdiff");
  // Followed, this link would lead to victim.killme, a file with content and a matching extension.
  fs::create_directory_symlink(outside, game / "linked");

  {
    ActionDeleteKillme action(L"launcher", game.wstring(), qx::String(PNXDIFF_MODULE_DIR));
    RunToEnd(action);
  }
  for (const Entry& e : entries) EXPECT_EQ(fs::exists(e.path), e.stays) << e.path;
  EXPECT_TRUE(fs::is_symlink(game / "link.killme"));
  EXPECT_TRUE(fs::is_symlink(packages / "link.rdiff"));
  EXPECT_TRUE(fs::exists(victim));
  EXPECT_TRUE(fs::exists(victimDiff));
}

// Exactly a week is not old, one nanosecond more is, in the past as in the future.
TEST(ClearUpdatesAgeTest, StrictlyMoreThanSevenDaysEitherWay) {
  const std::int64_t week = std::chrono::duration_cast<std::chrono::nanoseconds>(kWeek).count();
  // About 1.7e18 nanoseconds, which fits a signed 64-bit number; as plain int the product would
  // overflow.
  const std::int64_t now = 1700000000LL * 1000000000LL;
  const std::pair<std::int64_t, bool> cases[] = {
      {now - week, false}, {now - week - 1, true}, {now + week, false}, {now + week + 1, true}, {now, false},
  };
  for (const auto& [modified, old] : cases) EXPECT_EQ(ActionClearUpdates::IsOld(now, modified), old) << modified;
}

}  // namespace
