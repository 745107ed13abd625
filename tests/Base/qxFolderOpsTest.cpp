/*
 * Exercises the operations on whole folder trees: creating nested folders, deleting, copying,
 * moving, scanning and emptying them, and clearing misplaced entries out of a work folder. Many
 * tests start from the tree planted by MakeTree and compare the recorder's completions in order,
 * because the order is part of the behaviour: parents are created before children and removed
 * after them. A link out of the tree checks that links are handled as entries and not entered. The
 * wrappers that retry are checked through the captured waits and log lines.
 */
#include "Base/qxFolderOps.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Base/qxLog.h"
#include "Platform/Errors.h"
#include "Support/FakeSleep.h"
#include "Support/FileOpRecorder.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace qx::utils;
using qx::test::FakeSleep;
using qx::test::CatchFo;
using qx::test::FileOpRecorder;
using qx::test::LogCapture;
using qx::test::TempDir;
using Lines = std::vector<std::wstring>;

// data/maps with files at two levels, a read-only file, and a link that leads out of the tree.
void MakeTree(const TempDir& dir) {
  dir.WriteFile("data/maps/a.map", "A");
  dir.WriteFile("data/maps/b.map", "B");
  dir.WriteFile("data/maps/sub/c.map", "C");
  ::chmod((dir.Path() / "data/maps/b.map").c_str(), 0444);
  dir.WriteFile("outside/secret", "S");
  // The link's name sorts after sub, which makes it visible whether an operation takes links
  // together with the files or in name order. The content of outside must survive every operation
  // on the tree.
  fs::create_directory_symlink(dir.Path() / "outside", dir.Path() / "data/maps/zlink");
}

TEST(SysCreateComplexFolderTest, CreatesMissingLevelsParentsFirst) {
  TempDir dir;
  fs::create_directory(dir.Path() / "a");
  FileOpRecorder rec;
  ASSERT_TRUE(SysCreateComplexFolder(dir.Wide("a/b/c").c_str(), rec.Callback()));
  // The folder a was already there, so it is neither created nor reported.
  EXPECT_EQ(rec.Completions(dir.Wide()), (Lines{L"0:/a/b", L"0:/a/b/c"}));
  EXPECT_TRUE(fs::is_directory(dir.Path() / "a/b/c"));

  FileOpRecorder again;
  ASSERT_TRUE(SysCreateComplexFolder((dir.Wide("a/b/c") + L"/").c_str(), again.Callback()));
  // A path that exists in full is a success without reports, with or without a trailing separator.
  EXPECT_TRUE(again.reports.empty());

  FileOpRecorder doubled;
  // A doubled separator counts as one and yields no empty level.
  ASSERT_TRUE(SysCreateComplexFolder(dir.Wide("x//y").c_str(), doubled.Callback()));
  EXPECT_TRUE(fs::is_directory(dir.Path() / "x/y"));

  FileOpRecorder stop;
  stop.stopAt = 1;
  // The stop takes effect after p was created. The folder stays, and the levels below it are not
  // started.
  EXPECT_FALSE(SysCreateComplexFolder(dir.Wide("p/q/r").c_str(), stop.Callback()));
  EXPECT_TRUE(fs::is_directory(dir.Path() / "p"));
  EXPECT_FALSE(fs::exists(dir.Path() / "p/q"));
}

TEST(SysCreateComplexFolderTest, WhatStandsInTheWayIsAnError) {
  TempDir dir;
  dir.WriteFile("a/b", "file");
  fs::create_symlink(dir.Path() / "nowhere", dir.Path() / "dangling");
  const struct {
    const char* path;
    // The level the exception must name, which can be above the one asked for: a/b/c fails at a/b
    // because a file stands there.
    const char* failing;
    std::uint32_t code;
  } cases[] = {
      {"a/b", "a/b", 183},
      {"a/b/c", "a/b", 183},
      {"dangling", "dangling", 183},  // "already exists" with no folder there
  };
  for (const auto& c : cases) {
    const SysFOException e = CatchFo([&] { SysCreateComplexFolder(dir.Wide(c.path).c_str(), nullptr); });
    EXPECT_EQ(e.GetCode(), c.code) << c.path;
    EXPECT_EQ(e.GetOperation(), SYS_FO_CREATE_FOLDER) << c.path;
    EXPECT_EQ(e.GetSource(), dir.Wide(c.failing)) << c.path;
  }
}

TEST(SysCreateComplexFolderTest, APathThatCannotBeShortenedEndsWithAnError) {
  TempDir dir;
  fs::create_directory(dir.Path() / "gone");
  const fs::path old = fs::current_path();
  fs::current_path(dir.Path() / "gone");
  fs::remove(dir.Path() / "gone");  // the current folder no longer exists
  // The name has no parent part left to create first, and the current folder is gone. The call has
  // to end with an error instead of trying the same path without end.
  const SysFOException e = CatchFo([] { SysCreateComplexFolder(L"name", nullptr); });
  // Restored before the checks, so that the rest of the test runs in a folder that exists.
  fs::current_path(old);
  EXPECT_EQ(e.GetSource(), L"name");
  EXPECT_NE(e.GetCode(), 0u);
  EXPECT_EQ(CatchFo([] { SysCreateComplexFolder(L"", nullptr); }).GetOperation(), SYS_FO_CREATE_FOLDER);
  // The root has no parent either, but it exists, so this succeeds.
  EXPECT_TRUE(SysCreateComplexFolder(L"/", nullptr));
}

TEST(SysDeleteComplexFolderTest, ContentFirstAndNeverThroughALink) {
  TempDir dir;
  MakeTree(dir);
  FileOpRecorder rec;
  ASSERT_TRUE(SysDeleteComplexFolder(dir.Wide("data/maps").c_str(), rec.Callback()));
  // Within a folder the files and links go first, then the subfolders, and the folder itself last,
  // once it is empty. The link zlink therefore comes before the content of sub.
  EXPECT_EQ(rec.Completions(dir.Wide()), (Lines{L"2:/data/maps/a.map", L"2:/data/maps/b.map", L"2:/data/maps/zlink",
                                                L"2:/data/maps/sub/c.map", L"1:/data/maps/sub", L"1:/data/maps"}));
  EXPECT_FALSE(fs::exists(dir.Path() / "data/maps"));
  EXPECT_EQ(dir.ReadFile("outside/secret"), "S");
}

TEST(SysDeleteComplexFolderTest, MissingFolderOrLinkAtTheTopFails) {
  TempDir dir;
  dir.WriteFile("outside/secret", "S");
  fs::create_directory_symlink(dir.Path() / "outside", dir.Path() / "link");
  // A link at the top is refused, neither followed nor removed, unlike a link found inside the
  // tree. Both failures carry the delete-file operation although a folder was named.
  for (const char* name : {"missing", "link"}) {
    const SysFOException e = CatchFo([&] { SysDeleteComplexFolder(dir.Wide(name).c_str(), nullptr); });
    EXPECT_EQ(e.GetOperation(), SYS_FO_DELETE_FILE) << name;
  }
  EXPECT_EQ(dir.ReadFile("outside/secret"), "S");
}

TEST(SysDeleteComplexFolderTest, StoppingLeavesTheRest) {
  TempDir dir;
  MakeTree(dir);
  FileOpRecorder rec;
  // The second report is for b.map, which is already deleted when the report arrives. The refusal
  // spares what follows it: zlink and the content of sub.
  rec.stopAt = 2;
  EXPECT_FALSE(SysDeleteComplexFolder(dir.Wide("data/maps").c_str(), rec.Callback()));
  EXPECT_FALSE(fs::exists(dir.Path() / "data/maps/b.map"));
  EXPECT_TRUE(fs::exists(fs::symlink_status(dir.Path() / "data/maps/zlink")));
  EXPECT_TRUE(fs::exists(dir.Path() / "data/maps/sub/c.map"));
}

TEST(SysCopyComplexFolderTest, CopiesIntoTheParentTwiceAndKeepsLinksAsLinks) {
  TempDir dir;
  MakeTree(dir);
  fs::create_directory(dir.Path() / "backup");
  FileOpRecorder rec;
  ASSERT_TRUE(SysCopyComplexFolder(dir.Wide("data/maps").c_str(), dir.Wide("backup/").c_str(), rec.Callback()));
  // The source's own name is added below the target, so data/maps copied to backup becomes
  // backup/maps. Here the entries go in name order, sub before zlink, whereas a delete takes the
  // links with the files.
  EXPECT_EQ(rec.Completions(dir.Wide()),
            (Lines{L"0:/backup/maps", L"3:/data/maps/a.map>/backup/maps/a.map", L"3:/data/maps/b.map>/backup/maps/b.map",
                   L"0:/backup/maps/sub", L"3:/data/maps/sub/c.map>/backup/maps/sub/c.map",
                   L"3:/data/maps/zlink>/backup/maps/zlink"}));
  EXPECT_EQ(dir.ReadFile("backup/maps/sub/c.map"), "C");
  ASSERT_TRUE(fs::is_symlink(dir.Path() / "backup/maps/zlink"));
  // The link is recreated with the same target, and nothing from outside is copied.
  EXPECT_EQ(fs::read_symlink(dir.Path() / "backup/maps/zlink"), dir.Path() / "outside");

  // Again: the files are overwritten (the read-only copy included, its source being read-only too).
  ::chmod((dir.Path() / "backup/maps/b.map").c_str(), 0644);
  // The copy of b.map was made writable above because copying onto a read-only file fails with
  // access denied. The existing folder backup/maps is no obstacle to the second run.
  dir.WriteFile("data/maps/a.map", "A2");
  ASSERT_TRUE(SysCopyComplexFolder(dir.Wide("data/maps").c_str(), dir.Wide("backup").c_str(), nullptr));
  EXPECT_EQ(dir.ReadFile("backup/maps/a.map"), "A2");
  // Through SysCopyFile, a folder goes the same way.
  ASSERT_TRUE(SysCopyFile(dir.Wide("data/maps").c_str(), dir.Wide("second").c_str(), nullptr));
  EXPECT_EQ(dir.ReadFile("second/maps/b.map"), "B");
}

TEST(SysMoveComplexFolderTest, MovesEveryFileThenRemovesTheSourceBottomUp) {
  TempDir dir;
  MakeTree(dir);
  FileOpRecorder rec;
  ASSERT_TRUE(SysMoveFile(dir.Wide("data/maps").c_str(), dir.Wide("backup").c_str(), rec.Callback()));
  // Each source folder is removed as soon as its own content has moved, so sub goes before zlink
  // is handled and data/maps goes last. The target folder backup did not exist and is created
  // first.
  EXPECT_EQ(rec.Completions(dir.Wide()),
            (Lines{L"0:/backup", L"0:/backup/maps", L"4:/data/maps/a.map>/backup/maps/a.map",
                   L"4:/data/maps/b.map>/backup/maps/b.map", L"0:/backup/maps/sub",
                   L"4:/data/maps/sub/c.map>/backup/maps/sub/c.map", L"1:/data/maps/sub",
                   L"4:/data/maps/zlink>/backup/maps/zlink", L"1:/data/maps"}));
  EXPECT_FALSE(fs::exists(dir.Path() / "data/maps"));
  EXPECT_EQ(dir.ReadFile("backup/maps/b.map"), "B");
  EXPECT_TRUE(fs::is_symlink(dir.Path() / "backup/maps/zlink"));
  EXPECT_EQ(dir.ReadFile("outside/secret"), "S");
}

TEST(SysScanFolderTest, FoldersBeforeTheirContentAndLinksNotEntered) {
  TempDir dir;
  MakeTree(dir);
  fs::create_directory(dir.Path() / "empty");
  // A single file or an empty folder gives exactly one report. In a tree, each folder is reported
  // before its content, and zlink appears as an entry without anything below it.
  const struct {
    const char* path;
    Lines expected;
  } cases[] = {
      {"data/maps/a.map", {L"6:/data/maps/a.map"}},
      {"empty", {L"6:/empty"}},
      {"data/maps",
       {L"6:/data/maps", L"6:/data/maps/a.map", L"6:/data/maps/b.map", L"6:/data/maps/sub", L"6:/data/maps/sub/c.map",
        L"6:/data/maps/zlink"}},
  };
  for (const auto& c : cases) {
    FileOpRecorder rec;
    ASSERT_TRUE(SysScanFolder(dir.Wide(c.path).c_str(), rec.Callback()));
    EXPECT_EQ(rec.Completions(dir.Wide()), c.expected) << c.path;
  }
  const SysFOException e = CatchFo([&] { SysScanFolder(dir.Wide("missing").c_str(), nullptr); });
  EXPECT_EQ(e.GetOperation(), SYS_FO_SCAN);
  EXPECT_EQ(e.GetCode(), qx::platform::ERROR_FILE_NOT_FOUND);
}

TEST(SysTestFolderTest, LeavesNothingBehindAndFailsWhereItCannotWrite) {
  TempDir dir;
  // The function returns no result to check; success is the absence of an exception.
  SysTestFolder(dir.Wide().c_str());
  EXPECT_TRUE(fs::is_empty(dir.Path()));
  EXPECT_THROW(SysTestFolder(dir.Wide("missing").c_str()), qx::SysException);
}

TEST(SafeFolderOpsTest, CreateDirectorySafeGivesUpAfterSixTries) {
  TempDir dir;
  dir.WriteFile("file", "x");
  FakeSleep sleep;
  LogCapture log;
  CreateDirectorySafe(dir.Wide("fine/deep").c_str());
  EXPECT_TRUE(fs::is_directory(dir.Path() / "fine/deep"));
  EXPECT_TRUE(sleep.Sleeps().empty());

  const SysFOException e = CatchFo([&] { CreateDirectorySafe(dir.Wide("file/sub").c_str()); });
  EXPECT_EQ(e.GetCode(), qx::platform::ERROR_ALREADY_EXISTS);
  EXPECT_EQ(e.GetOperation(), SYS_FO_CREATE_FOLDER);
  // The safe version names the whole path it was asked for, while SysCreateComplexFolder names the
  // level that stood in the way.
  EXPECT_EQ(e.GetSource(), dir.Wide("file/sub"));
  // One try and five retries, with a wait of 1000 ms after each, the last one included.
  // RetryFileOperation differs: it waits five times for six tries and logs every retry, where this
  // logs one line at the end.
  EXPECT_EQ(sleep.Sleeps(), std::vector<std::uint32_t>(6, 1000));
  EXPECT_EQ(log.Texts(),
            (Lines{L"CreateDirectorySafe: create folder=\"" + dir.Wide("file/sub") + L"\" failed after 5 retries"}));
}

TEST(SafeFolderOpsTest, KillDirectorySafeRemovesOnlyEmptyFolders) {
  TempDir dir;
  dir.WriteFile("full/f", "x");
  fs::create_directory(dir.Path() / "empty");
  FakeSleep sleep;
  LogCapture log;
  KillDirectorySafe(dir.Wide("empty").c_str());
  EXPECT_FALSE(fs::exists(dir.Path() / "empty"));

  // The folder still holds a file. The function does not empty it, so each try meets the same
  // error until the last one is passed on.
  const SysFOException e = CatchFo([&] { KillDirectorySafe(dir.Wide("full").c_str()); });
  EXPECT_EQ(e.GetCode(), qx::platform::ERROR_DIR_NOT_EMPTY);
  EXPECT_EQ(e.GetOperation(), SYS_FO_DELETE_FILE);
  EXPECT_EQ(sleep.Sleeps(), std::vector<std::uint32_t>(6, 1000));
  EXPECT_EQ(log.Texts(), (Lines{L"KillDirectorySafe: remove folder=\"" + dir.Wide("full") + L"\" failed after 5 retries"}));
}

TEST(CleanupComplexFolderSafeTest, EmptiesTheTreeAndKeepsOrRemovesTheTop) {
  for (const bool keepTop : {true, false}) {
    TempDir dir;
    MakeTree(dir);
    FileOpRecorder rec;
    ASSERT_TRUE(CleanupComplexFolderSafe(dir.Wide("data/maps/").c_str(), rec.Callback(), keepTop));
    // The report for the top folder comes in both runs, even when the folder is kept, so a caller
    // cannot tell from the reports whether it was removed.
    EXPECT_EQ(rec.Completions(dir.Wide()), (Lines{L"2:/data/maps/a.map", L"2:/data/maps/b.map", L"2:/data/maps/zlink",
                                                  L"2:/data/maps/sub/c.map", L"1:/data/maps/sub", L"1:/data/maps"}));
    EXPECT_EQ(fs::exists(dir.Path() / "data/maps"), keepTop);
    if (keepTop) {
      EXPECT_TRUE(fs::is_empty(dir.Path() / "data/maps"));
    }
    EXPECT_EQ(dir.ReadFile("outside/secret"), "S");
  }
  TempDir dir;
  fs::create_directory(dir.Path() / "top");
  FileOpRecorder no;
  // The folder is empty, so the first report is the one for the top itself. Refusing it makes the
  // call return false and leaves the folder in place.
  no.stopAt = 1;
  EXPECT_FALSE(CleanupComplexFolderSafe(dir.Wide("top").c_str(), no.Callback()));
  EXPECT_TRUE(fs::exists(dir.Path() / "top"));
}

TEST(DeleteComplexFolderIfExistsTest, TreesFilesLinksAndNothing) {
  TempDir dir;
  MakeTree(dir);
  dir.WriteFile("file", "F");
  fs::create_symlink(dir.Path() / "outside/secret", dir.Path() / "link");
  // The four names cover a tree holding a read-only file and a link, a plain file, a link to a
  // file, and nothing at all. Each call must return quietly with the name free afterwards.
  for (const char* name : {"data", "file", "link", "missing"}) {
    DeleteComplexFolderIfExists(dir.Wide(name).c_str());
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.Path() / name))) << name;
  }
  EXPECT_EQ(dir.ReadFile("outside/secret"), "S");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);  // outside alone
}

TEST(ClearWayForOwnEntryTest, WhatIsNotOfItsKindGoesAndNothingOutsideTheWorkFolder) {
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> plant;
    const char* path;  // below the game folder
    OwnEntry kind;
    // Naming the topmost entry is enough: whatever lies below it is expected to go as well.
    std::vector<std::string> gone;  // below the game folder; everything else stays
  };
  const auto file = [](const char* at) { return [at](const TempDir& dir) { dir.WriteFile(at, "x"); }; };
  const auto link = [](const char* target, const char* at) {
    // Captures by value, because the returned function runs long after the parameters of link are
    // gone.
    return [=](const TempDir& dir) {
      fs::create_directories((dir.Path() / at).parent_path());
      fs::create_symlink(dir.Path() / target, dir.Path() / at);
    };
  };
  // Each level from the work folder down to the parent must be a real folder, and the last one
  // must be of the given kind. An entry that does not fit is removed whole: with a file at
  // game/Work/part and the path game/Work/part/pkg/.unpack, part goes. Links never fit, whatever
  // they point to. Paths outside the work folder are left alone, and so is one containing "..",
  // even if it leads back inside. The name Work2 shows that the prefix must end at a separator.
  const std::vector<Case> cases = {
      {"a file where a file belongs", file("game/Work/part/update.xml"), "game/Work/part/update.xml", OwnEntry::File, {}},
      {"a folder where a folder belongs", file("game/Work/part/pkg/a"), "game/Work/part/pkg/", OwnEntry::Folder, {}},
      {"nothing there", file("game/Work/other"), "game/Work/part/pkg", OwnEntry::Folder, {}},
      {"a folder where a file belongs", file("game/Work/part/update.xml/inner/a"), "game/Work/part/update.xml",
       OwnEntry::File, {"game/Work/part/update.xml"}},
      {"a file where a folder belongs", file("game/Work/part/pkg"), "game/Work/part/pkg", OwnEntry::Folder,
       {"game/Work/part/pkg"}},
      {"a file where a folder on the way belongs", file("game/Work/part"), "game/Work/part/pkg/.unpack",
       OwnEntry::File, {"game/Work/part"}},
      {"a link to a folder in place of a folder", link("outside", "game/Work/part/pkg"), "game/Work/part/pkg",
       OwnEntry::Folder, {"game/Work/part/pkg"}},
      {"a link to a file in place of a file", link("outside/victim", "game/Work/part/update.xml"),
       "game/Work/part/update.xml", OwnEntry::File, {"game/Work/part/update.xml"}},
      {"a link in place of the work folder", link("outside", "game/Work"), "game/Work/part/update.xml",
       OwnEntry::File, {"game/Work"}},
      {"a dangling link on the way", link("nowhere", "game/Work/part"), "game/Work/part/pkg", OwnEntry::Folder,
       {"game/Work/part"}},
      // Only the work folder and what lies below it are the launcher's own.
      {"a path outside the work folder", file("game/Other/x"), "game/Other/x", OwnEntry::Folder, {}},
      {"a path that leaves the work folder", file("game/Work/part"), "game/Work/../Work/part/x", OwnEntry::File, {}},
      {"a name that only begins like the work folder", file("game/Work2"), "game/Work2/x", OwnEntry::File, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.WriteFile("outside/victim", "v");
    c.plant(dir);
    std::set<std::string> before;
    for (const auto& entry : fs::recursive_directory_iterator(dir.Path()))
      before.insert(fs::relative(entry.path(), dir.Path()).generic_string());
    LogCapture log;
    // True is expected even when nothing had to be removed or the path is not the function's
    // business.
    EXPECT_TRUE(ClearWayForOwnEntry(dir.Wide("game/Work").c_str(), dir.Wide(c.path).c_str(), c.kind));
    std::set<std::string> after;
    for (const auto& entry : fs::recursive_directory_iterator(dir.Path()))
      after.insert(fs::relative(entry.path(), dir.Path()).generic_string());
    std::set<std::string> expected;
    for (const std::string& entry : before) {
      const bool gone = std::any_of(c.gone.begin(), c.gone.end(), [&](const std::string& g) {
        // The added slash keeps an entry that merely begins with the same letters from counting as
        // removed.
        return entry == g || entry.rfind(g + "/", 0) == 0;
      });
      if (!gone) expected.insert(entry);
    }
    EXPECT_EQ(after, expected);
    // Where a link led to outside, the link alone may go; the file behind it has to stay.
    EXPECT_EQ(dir.ReadFile("outside/victim"), "v");
    // One warning for each removed entry, not for each thing below it, and none when the way was
    // already clear.
    EXPECT_EQ(log.Count(LOG_WARNING, L"removed to make way for the launcher's own"), c.gone.size());
  }
}

}  // namespace
