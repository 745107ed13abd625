// The install action on real folders: difference files of every method applied
// through the real diff library, plain files and folders brought in, files that
// cannot be rebuilt skipped with the part marked for an integrity check, and the
// service file's deletions kept inside the game folder.
#include <gtest/gtest.h>

#include "Actions/Run/qxAlertFamilies.h"
#include "Base/qxFileOps.h"
#include "Base/qxLog.h"
#include "Base/qxUniqueNames.h"
#include "InstallTestSupport.h"
#include "Platform/FileSystem.h"
#include "Platform/Text.h"
#include "Support/FakeSleep.h"
#include "Support/WaitFor.h"

namespace {

using qx::String;
using qx::test::Content;
using qx::test::Hex8;
using qx::test::InstallTest;
using qx::test::ReadBytes;
using qx::test::WriteBytes;
namespace fs = std::filesystem;

TEST(DiffFileNameTest, TheTargetIsTheNameLessItsLastTwoComponents) {
  struct Case {
    const wchar_t* name;
    bool ok;
    const wchar_t* target;
    const wchar_t* extension;
    std::uint32_t checksum;
  };
  const Case cases[] = {
      {L"client.exe.0a1b2c3d.bdiff", true, L"client.exe", L".bdiff", 0x0a1b2c3du},
      {L"data.part1.pak.DEADBEEF.pnxfc", true, L"data.part1.pak", L".pnxfc", 0xdeadbeefu},
      {L"altivane.00000001.xdiff", true, L"altivane", L".xdiff", 1u},
      {L"libfoo.so.1.ffffffff.rdiff", true, L"libfoo.so.1", L".rdiff", 0xffffffffu},
      {L"Green Valley.map.12345678.rdiff8192", true, L"Green Valley.map", L".rdiff8192", 0x12345678u},
      {L"readme.bdiff", false, L"", L"", 0},              // no checksum
      {L"bdiff", false, L"", L"", 0},                     // no dot at all
      {L"data.pak.12g4abcd.bdiff", false, L"", L"", 0},   // not hexadecimal
      {L"data.pak.12g4.bdiff", false, L"", L"", 0},
      {L"data.pak.0a1b2c3.bdiff", false, L"", L"", 0},    // seven digits
      {L"data.pak.+a1b2c3d.bdiff", false, L"", L"", 0},   // a sign is no digit
      {L"data.pak.0x1b2c3d.bdiff", false, L"", L"", 0},
      {L"data.pak. a1b2c3d.bdiff", false, L"", L"", 0},
      {L"data.pak..bdiff", false, L"", L"", 0},           // empty checksum
      {L".0a1b2c3d.bdiff", false, L"", L"", 0},           // no target
      {L"...0a1b2c3d.bdiff", false, L"", L"", 0},         // ".." is no file name
      {L"data.pak.0a1b2c3d.", false, L"", L"", 0},        // no method
  };
  for (const Case& c : cases) {
    ActionInstall::DiffFileName parsed;
    ASSERT_EQ(ActionInstall::ParseDiffFileName(c.name, parsed), c.ok) << c.name;
    if (!c.ok) continue;
    EXPECT_EQ(parsed.target, String(c.target)) << c.name;
    EXPECT_EQ(parsed.extension, String(c.extension)) << c.name;
    EXPECT_EQ(parsed.checksum, c.checksum) << c.name;
  }
}

TEST(DecodeResultTest, RetriesFileErrorsOfAnInstalledFileAndEveryFullCopyFailure) {
  struct Case {
    const wchar_t* extension;
    bool targetExisted;
    std::int32_t code;
    bool retry;
    bool skippable;
  };
  const Case cases[] = {
      {L".bdiff", true, 0, false, true},
      {L".bdiff", true, 100, true, false},    // input/output error
      {L".rdiff", true, 302, true, false},    // the temporary file could not be opened
      {L".rdiff", true, 499, true, false},
      {L".rdiff", false, 302, false, true},   // no installed file: nothing worth another try
      {L".xdiff", true, 506, false, true},    // a corrupt stream
      {L".xdiff", true, 507, false, true},    // also an exception out of an engine
      {L".bdiff", true, 512, false, true},    // disk full ends the step before this matters
      {L".pnxfc", true, 100, true, true},
      {L".pnxfc", false, 509, true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ActionInstall::ShouldRetryDecode(c.extension, c.targetExisted, c.code), c.retry)
        << c.extension << " " << c.code;
    EXPECT_EQ(ActionInstall::IsSkippableDecodeError(c.extension, c.targetExisted, c.code), c.skippable)
        << c.extension << " " << c.code;
  }
}

TEST_F(InstallTest, EveryMethodRebuildsItsFileWhateverDotsItsNameHolds) {
  const fs::path patch = work / "client_1_2";
  struct File {
    std::string relative;
    std::string method;
  };
  const std::vector<File> files = {
      {"bin/engine.dll", "bdiff"},        {"data.part1.pak", "rdiff"},
      {"maps/deep/Green Valley.map", "rdiff512"}, {"libfoo.so.1", "rdiff8192"},
      {"altivane", "xdiff"},              {"data/units.pak", "xdiff512"},
      {"data/world.pak", "pnxfc"},        {"data.part1", "rdiff"},
  };
  for (const File& f : files) {
    WriteBytes(game / f.relative, Content(f.relative, 40000, 1));
    MakeDiff(patch, f.relative, f.method, Content(f.relative, 40000, 1), Content(f.relative, 40000, 2));
  }
  WriteBytes(patch / "addons/pack2/extra 2.dat", "new file in new folders");
  WriteBytes(patch / "readme.txt", "replaced whole");
  WriteBytes(game / "readme.txt", "old readme");
  fs::create_directories(patch / "empty folder");
  WriteBytes(patch / ".unpack", "");

  auto action = MakeAction(L"client");
  action->AddPatch(patch.wstring());
  RunToEnd(*action);

  EXPECT_FALSE(action->IsFailed());
  EXPECT_TRUE(posts.critical.empty());
  for (const File& f : files) EXPECT_EQ(ReadBytes(game / f.relative), Content(f.relative, 40000, 2)) << f.relative;
  EXPECT_EQ(ReadBytes(game / "addons/pack2/extra 2.dat"), "new file in new folders");
  EXPECT_EQ(ReadBytes(game / "readme.txt"), "replaced whole");
  EXPECT_TRUE(fs::is_directory(game / "empty folder"));
  EXPECT_FALSE(fs::exists(game / ".unpack"));
  // Nothing but the rebuilt and moved files reached the game folder, and no temporary file stayed.
  for (const auto& [relative, bytes] : Tree(game)) {
    EXPECT_EQ(relative.find("diff"), std::string::npos) << relative;
    EXPECT_EQ(relative.find("pnxfc"), std::string::npos) << relative;
    EXPECT_EQ(relative.find(".temp"), std::string::npos) << relative;
  }
  EXPECT_FALSE(IntegrityRequested(L"client"));
  EXPECT_DOUBLE_EQ(action->GetProgress(), 1.0);
  EXPECT_EQ(log.Count(LOG_INFO, L"apply bin-diffs. succeed"), 1u);
  ASSERT_FALSE(posts.launchStates.empty());
  ASSERT_FALSE(posts.buttons.empty());
  EXPECT_EQ(posts.buttons.back(), 2u);
}

// A full copy is moved to its plain name in the patch folder before it is checked: a
// stop (or a kill) while it is checked leaves it there for the next run, which brings
// it in, instead of the old file staying in a game whose version moves on.
TEST_F(InstallTest, AFullCopyStoppedWhileCheckedIsBroughtInByTheNextRun) {
  const fs::path patch = work / "client_1_2";
  const std::string oldBytes = Content("world", 48 << 20, 1);
  const std::string newBytes = Content("world", 48 << 20, 2);
  WriteBytes(game / "data/world.pak", oldBytes);
  const fs::path copy = MakeDiff(patch, "data/world.pak", "pnxfc", oldBytes, newBytes);
  WriteBytes(patch / ".unpack", "");

  auto first = MakeAction(L"client");
  first->AddPatch(patch.wstring());
  bool stopped = false;
  const auto stopOnceTheCopyMoved = [&] {
    if (stopped || fs::exists(copy)) return;
    first->Stop();
    stopped = true;
  };
  ASSERT_NO_FATAL_FAILURE(RunToEnd(*first, stopOnceTheCopyMoved, qx::test::Deadline(std::chrono::seconds(120))));
  ASSERT_TRUE(stopped);
  EXPECT_TRUE(fs::exists(patch / "data/world.pak") || ReadBytes(game / "data/world.pak") == newBytes);

  auto second = MakeAction(L"client");
  second->AddPatch(patch.wstring());
  RunToEnd(*second);
  EXPECT_FALSE(second->IsFailed());
  EXPECT_TRUE(ReadBytes(game / "data/world.pak") == newBytes);
}

// The game folder is the one of the run's context, whatever the path store says by
// the time the worker runs.
TEST_F(InstallTest, ThePatchGoesToTheGameFolderOfTheRunsContext) {
  const fs::path patch = work / "p";
  WriteBytes(game / "a.dll", Content("a", 5000, 1));
  MakeDiff(patch, "a.dll", "bdiff", Content("a", 5000, 1), Content("a", 5000, 2));
  WriteBytes(patch / "bin/new.txt", "new");
  auto action = MakeAction(L"client");
  action->AddPatch(patch.wstring());
  const fs::path elsewhere = dir.Path() / "elsewhere";
  fs::create_directories(elsewhere);
  qx::utils::PathVariables::Instance().SetWorkingDirUnc(elsewhere.wstring().c_str());

  RunToEnd(*action);

  EXPECT_FALSE(action->IsFailed());
  EXPECT_EQ(ReadBytes(game / "a.dll"), Content("a", 5000, 2));
  EXPECT_EQ(ReadBytes(game / "bin/new.txt"), "new");
  EXPECT_FALSE(fs::exists(elsewhere / "a.dll"));
  EXPECT_FALSE(fs::exists(elsewhere / "bin"));
}

TEST_F(InstallTest, APlainFileReplacesOnlyTheDiffOfItsOwnName) {
  const fs::path patch = work / "p";
  WriteBytes(game / "a.dll", Content("a", 5000, 1));
  WriteBytes(game / "b.dll", Content("b", 5000, 1));
  // "a" names another file than "a.dll": both arrive.
  WriteBytes(patch / "a", "the file a");
  MakeDiff(patch, "a.dll", "rdiff", Content("a", 5000, 1), Content("a", 5000, 2));
  // "b.dll" itself comes whole: its difference file is dropped unapplied.
  WriteBytes(patch / "b.dll", "b.dll whole");
  const fs::path bDiff = MakeDiff(patch, "b.dll", "rdiff", Content("b", 5000, 1), Content("b", 5000, 2));

  auto action = MakeAction(L"client");
  action->AddPatch(patch.wstring() + L"//");  // however many separators end the folder
  RunToEnd(*action);

  EXPECT_FALSE(action->IsFailed());
  EXPECT_EQ(ReadBytes(game / "a"), "the file a");
  EXPECT_EQ(ReadBytes(game / "a.dll"), Content("a", 5000, 2));
  EXPECT_EQ(ReadBytes(game / "b.dll"), "b.dll whole");
  EXPECT_FALSE(fs::exists(bDiff));
  EXPECT_EQ(log.Count(LOG_INFO, L"apply bin-diffs. delete file: name=\"" + bDiff.wstring() + L"\""), 1u);
  EXPECT_EQ(log.Count(LOG_INFO, L"delete file"), 1u);
}

TEST_F(InstallTest, AFileThatCannotBeRebuiltIsSkippedAndThePartMarkedForIntegrity) {
  struct Case {
    const char* name;
    std::string method;
    std::string checksum;  // empty: the right one
    bool corrupt;          // the difference file's bytes are garbage
    bool diffStays;        // a name that is no difference file's stays in the patch folder
  };
  const std::string wrong = "0badc0de";
  const std::vector<Case> cases = {
      {"bdiff with a wrong checksum", "bdiff", wrong, false, false},
      {"rdiff with a wrong checksum", "rdiff", wrong, false, false},
      {"xdiff with a wrong checksum", "xdiff", wrong, false, false},
      {"full copy with a wrong checksum", "pnxfc", wrong, false, false},
      {"checksum field 0", "rdiff512", "00000000", false, false},
      {"a corrupt stream", "xdiff512", "", true, false},
      {"a name without checksum", "rdiff8192", "", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetWorld();
    const fs::path patch = work / "p";
    const std::string oldBytes = Content("f", 30000, 1);
    WriteBytes(game / "data/f.pak", oldBytes);
    WriteBytes(patch / "data/good.txt", "good");
    fs::path diff = MakeDiff(patch, "data/f.pak", c.method, oldBytes, Content("f", 30000, 2), c.checksum);
    if (c.corrupt) WriteBytes(diff, std::string(3000, '\x17'));
    if (c.diffStays) {
      const fs::path renamed = patch / "data" / ("f." + c.method);
      fs::rename(diff, renamed);
      diff = renamed;
    }

    auto action = MakeAction(L"client");
    action->AddPatch(patch.wstring());
    RunToEnd(*action);

    EXPECT_FALSE(action->IsFailed());
    EXPECT_TRUE(posts.critical.empty());
    EXPECT_TRUE(ReadBytes(game / "data/f.pak") == oldBytes);
    EXPECT_EQ(ReadBytes(game / "data/good.txt"), "good");
    EXPECT_EQ(fs::exists(diff), c.diffStays);
    EXPECT_TRUE(IntegrityRequested(L"client"));
    // Marked in the saved preferences too: the next run checks the part.
    EXPECT_NE(ReadBytes(dir.Path() / "altv_launcher.cfg").find("integrity_client"), std::string::npos);
    const auto tree = Tree(game);
    EXPECT_EQ(tree.size(), 2u) << "only the installed file and the good one, no temporary file";
  }
}

TEST_F(InstallTest, AFileErrorOfAnInstalledFileIsTriedFiveTimesMoreThenEndsTheInstall) {
  struct Case {
    bool installed;  // else the difference has no file to start from
    bool failed;     // else skipped, the part marked for an integrity check
  };
  const Case cases[] = {{true, true}, {false, false}};
  qx::test::FakeSleep sleep;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.installed ? "installed" : "not installed");
    ResetWorld();
    const std::string oldBytes = Content("r", 20000, 1);
    if (c.installed) WriteBytes(game / "r.pak", oldBytes);
    const fs::path diff = MakeDiff(work / "p", "r.pak", "rdiff", oldBytes, Content("r", 20000, 2));
    // The temporary file's name is drawn from the unique names; a link into a
    // missing folder in its place cannot be opened for writing.
    std::uint32_t next = 0x00c0ffee;
    qx::utils::UniqueNames::Instance().SetSourceForTesting([&next] { return next++; });
    fs::create_directories(game / "UpdatesData/temp");
    fs::create_symlink(dir.Path() / "missing/file", game / "UpdatesData/temp/r.pak.00c0ffee.temp");

    auto action = MakeAction(L"client");
    action->AddPatch((work / "p").wstring());
    RunToEnd(*action);
    qx::utils::UniqueNames::Instance().SetSourceForTesting(nullptr);

    EXPECT_EQ(action->IsFailed(), c.failed);
    EXPECT_EQ(fs::exists(game / "r.pak"), c.installed);
    if (c.installed) {
      EXPECT_TRUE(ReadBytes(game / "r.pak") == oldBytes);
    }
    EXPECT_EQ(log.Count(LOG_INFO, L"... retrying in 1 sec (retry 5 of 5)"), c.failed ? 1u : 0u);
    EXPECT_EQ(log.Count(LOG_INFO, L"(retry 6 of"), 0u);
    EXPECT_EQ(IntegrityRequested(L"client"), !c.failed);
    EXPECT_EQ(fs::exists(diff), c.failed);
    EXPECT_FALSE(fs::exists(fs::symlink_status(game / "UpdatesData/temp/r.pak.00c0ffee.temp")));
    if (c.failed) {
      ASSERT_EQ(posts.critical.size(), 1u);
      EXPECT_NE(posts.critical[0].find(ActionText(L"UPDATE_ERROR_INSTALL_PATCH")), String::npos);
    } else {
      EXPECT_TRUE(posts.critical.empty());
    }
  }
}

// The disk fills while a file is rebuilt (its temporary file is a link to /dev/full):
// every engine says so, the player is told how much the rest of the install takes,
// and nothing of the patch has reached the game folder yet.
TEST_F(InstallTest, AFullDiskWhileRebuildingLeavesTheGameAsItWasAndSaysHowMuchIsNeeded) {
  for (const std::string method : {"bdiff", "rdiff", "xdiff"}) {
    SCOPED_TRACE(method);
    ResetWorld();
    const fs::path patch = work / "p";
    const std::string oldBytes = Content("r", 20000, 1);
    WriteBytes(game / "r.pak", oldBytes);
    WriteBytes(game / "b.txt", "old b");
    // Both sort before the difference file.
    WriteBytes(patch / "a.txt", "new a");
    WriteBytes(patch / "b.txt", "new b");
    const fs::path diff = MakeDiff(patch, "r.pak", method, oldBytes, Content("r", 20000, 2));
    // Every unique name drawn is the same: the one the link takes, whatever was drawn before.
    qx::utils::UniqueNames::Instance().SetSourceForTesting([] { return 0x00f011edu; });
    fs::create_directories(game / "UpdatesData/temp");
    fs::create_symlink("/dev/full", game / "UpdatesData/temp/r.pak.00f011ed.temp");

    auto action = MakeAction(L"client");
    action->AddPatch(patch.wstring());
    RunToEnd(*action);
    qx::utils::UniqueNames::Instance().SetSourceForTesting(nullptr);

    EXPECT_TRUE(action->IsFailed());
    ASSERT_EQ(posts.critical.size(), 1u);
    const std::string told = qx::platform::ToUtf8(posts.critical[0]);
    EXPECT_NE(told.find("|Not enough space on disk \""), std::string::npos) << told;
    // What rebuilding r.pak takes: the rebuilt file's size, 20017 bytes, as every
    // engine's difference file gives it.
    EXPECT_NE(told.find("\".<BR>19.55 KB required."), std::string::npos) << told;
    EXPECT_EQ(log.Count(LOG_ERROR, L"apply bin-diffs. what: Not enough space left on a device."), 1u);
    EXPECT_FALSE(fs::exists(game / "a.txt"));
    EXPECT_EQ(ReadBytes(game / "b.txt"), "old b");
    EXPECT_TRUE(ReadBytes(game / "r.pak") == oldBytes);
    EXPECT_EQ(Tree(game).size(), 2u) << "no temporary file stays";
    EXPECT_TRUE(fs::exists(diff));
    EXPECT_EQ(ReadBytes(patch / "a.txt"), "new a");
    EXPECT_FALSE(IntegrityRequested(L"client"));
  }
}

// Moves into the game folder from another file system copy the files: the room they
// take there is checked before the first of them arrives.
TEST_F(InstallTest, MovesFromAnotherFileSystemNeedTheirRoomBeforeTheFirstFileArrives) {
  const fs::path shm = "/dev/shm";
  if (!fs::is_directory(shm) || qx::utils::GetDriveRoot(shm.wstring()) == qx::utils::GetDriveRoot(game.wstring()))
    GTEST_SKIP() << "no memory file system apart from the temporary folder's";
  // The patch folder on the memory file system, and the free room the test says, go with the test.
  struct Cleanup {
    fs::path folder;
    ~Cleanup() {
      qx::platform::SetAvailableBytesForTesting(std::nullopt);
      fs::remove_all(folder);
    }
  } cleanup{shm / dir.Path().filename()};
  struct Case {
    std::uint64_t available;
    bool installed;
  };
  // 3000 + 5000 bytes arrive, b.txt's 100 old bytes go: at most 7900 at a time.
  const Case cases[] = {{7899, false}, {7900, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.available);
    ResetWorld();
    const fs::path patch = cleanup.folder / "p";
    fs::remove_all(patch);
    WriteBytes(game / "b.txt", std::string(100, 'o'));
    WriteBytes(patch / "b.txt", std::string(3000, 'b'));
    WriteBytes(patch / "c/d.txt", std::string(5000, 'd'));
    qx::platform::SetAvailableBytesForTesting(c.available);

    auto action = MakeAction(L"client");
    action->AddPatch(patch.wstring());
    RunToEnd(*action);

    EXPECT_EQ(action->IsFailed(), !c.installed);
    EXPECT_EQ(fs::exists(game / "c/d.txt"), c.installed);
    EXPECT_EQ(ReadBytes(game / "b.txt").size(), c.installed ? 3000u : 100u);
    if (!c.installed) {
      ASSERT_EQ(posts.critical.size(), 1u);
      EXPECT_NE(posts.critical[0].find(L"|Not enough space on disk \"" + qx::utils::GetDriveRoot(game.wstring()) +
                                       L"\".<BR>7.71 KB required."),
                String::npos)
          << qx::platform::ToUtf8(posts.critical[0]);
    }
  }
}

TEST_F(InstallTest, TheServiceFileDeletesInsideTheGameFolderOnly) {
  const fs::path outside = dir.Path() / "outside";
  WriteBytes(outside / "note.txt", "not the game's");
  WriteBytes(outside / "keep.txt", "not the game's");
  WriteBytes(game / "cache/stale1.tmp", "stale");
  WriteBytes(game / "legacy1/note.txt", "old");
  WriteBytes(game / "legacy1/sub/more.txt", "old");
  WriteBytes(game / "linked/note.txt", "old");
  WriteBytes(game / "kept.txt", "kept");
  const fs::path patch = work / "p";
  WriteBytes(patch / "new.txt", "new");
  WriteBytes(patch / "_service/service.xml",
             "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<patch_service_info><files_to_delete>"
             "<file>cache\\stale1.tmp</file>"  // a file
             "<file>legacy1</file>"            // a folder with its contents
             "<file>missing.txt</file>"        // nothing there: skipped silently
             "<file>linked\\note.txt</file>"   // its folder becomes a link to outside
             "<file>..\\outside\\keep.txt</file>"
             "<file>/etc/hostname</file>"
             "</files_to_delete></patch_service_info>\r\n");

  auto action = MakeAction(L"client");
  action->AddPatch(patch.wstring());
  // After the service file was read, a folder it names turns into a link out of the game.
  fs::remove_all(game / "linked");
  fs::create_directory_symlink(outside, game / "linked");
  RunToEnd(*action);

  EXPECT_FALSE(action->IsFailed());
  EXPECT_FALSE(fs::exists(game / "cache/stale1.tmp"));
  EXPECT_TRUE(fs::is_directory(game / "cache"));
  EXPECT_FALSE(fs::exists(game / "legacy1"));
  EXPECT_EQ(ReadBytes(outside / "note.txt"), "not the game's");
  EXPECT_EQ(ReadBytes(outside / "keep.txt"), "not the game's");
  EXPECT_EQ(ReadBytes(game / "kept.txt"), "kept");
  EXPECT_EQ(ReadBytes(game / "new.txt"), "new");
  // The patch's service file is deleted after the cleaning and never reaches the game folder.
  EXPECT_FALSE(fs::exists(patch / "_service/service.xml"));
  EXPECT_FALSE(fs::exists(game / "_service"));
  EXPECT_EQ(log.Count(LOG_INFO, L"Cleaning finished"), 1u);
  EXPECT_EQ(log.Count(LOG_WARNING, L"Can't remove file"), 1u);  // the one behind the new link
}

TEST_F(InstallTest, AnActionWithoutPatchesFinishesWithoutProgress) {
  auto action = MakeAction(L"client");
  RunToEnd(*action);
  EXPECT_FALSE(action->IsFailed());
  EXPECT_DOUBLE_EQ(action->GetProgress(), 0.0);
  EXPECT_FALSE(action->UpdatersRan());
}

TEST_F(InstallTest, AMissingDiffLibraryFailsBeforeTheGameFolderIsTouched) {
  const fs::path patch = work / "p";
  WriteBytes(patch / "new.txt", "new");
  const String nowhere = (dir.Path() / "nowhere/").wstring();
  ActionInstall action(L"client", presented.Context(UpdateContext::FromPreferences(preferences.Ref(), Paths(), nowhere)));
  action.AddPatch(patch.wstring());
  RunToEnd(action);
  EXPECT_TRUE(action.IsFailed());
  EXPECT_FALSE(fs::exists(game / "new.txt"));
  ASSERT_EQ(posts.critical.size(), 1u);
  EXPECT_EQ(log.Count(LOG_ERROR, L"Unable initialize pnxdiff library."), 1u);
}

}  // namespace
