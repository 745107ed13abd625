/*
 * Covers questions put to the system: version tests, existence and size of paths, write access,
 * short paths, file versions, and whether the main window is gone. The file checks work on real
 * files in temporary folders. Several output arguments start with a telltale value, so that a call
 * that leaves them alone can be told from one that sets them.
 */
#include "Base/qxSystem.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "Support/TempDir.h"

namespace {

using namespace qx::utils;
using qx::platform::OsVersion;

TEST(SystemTest, VersionTestTable) {
  // The last row shows which tests look at the third field: with false there, version 6.1 fails
  // the first two tests and still passes IsWin7OrLater.
  const struct {
    OsVersion v;
    bool w2000, vista, w7;
  } cases[] = {
      {{4, 0, true}, false, false, false},  {{5, 0, true}, true, false, false},
      {{5, 1, true}, true, false, false},   {{6, 0, true}, true, true, false},
      {{6, 1, true}, true, true, true},     {{6, 2, true}, true, true, true},
      {{10, 0, true}, true, true, true},    {{6, 1, false}, false, false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsWin2000OrLater(c.v), c.w2000) << c.v.major << "." << c.v.minor;
    EXPECT_EQ(IsVistaOrLater(c.v), c.vista) << c.v.major << "." << c.v.minor;
    EXPECT_EQ(IsWin7OrLater(c.v), c.w7) << c.v.major << "." << c.v.minor;
  }
  EXPECT_TRUE(IsWin2000OrLater());
  EXPECT_TRUE(IsVistaOrLater());
}

TEST(SystemTest, PathExistsAndSizes) {
  qx::test::TempDir dir;
  const std::wstring file = dir.WriteFile("a.bin", std::string(1234, 'x'));
  bool isFolder = true;
  std::uint64_t size = 7;
  EXPECT_TRUE(SysPathExists(file.c_str(), &isFolder, &size));
  EXPECT_FALSE(isFolder);
  EXPECT_EQ(size, 1234u);

  size = 7;
  // A slash at the end of a folder's path is accepted.
  const std::wstring folder = dir.Wide() + L"/";
  EXPECT_TRUE(SysPathExists(folder.c_str(), &isFolder, &size));
  EXPECT_TRUE(isFolder);
  EXPECT_EQ(size, 7u);  // untouched for a folder

  EXPECT_FALSE(SysPathExists(L""));
  EXPECT_FALSE(SysPathExists(dir.Wide("missing").c_str()));

  bool exists = true;
  // Size 0 alone could also mean an empty file, so the second output is what tells a missing one
  // apart.
  EXPECT_EQ(SysGetFileSize(dir.Wide("missing").c_str(), &exists), 0u);
  EXPECT_FALSE(exists);
  EXPECT_EQ(SysGetFileSize(file.c_str(), &exists), 1234u);
  EXPECT_TRUE(exists);
}

TEST(SystemTest, SizesOfFourGigabytesAndMoreDoNotWrap) {
  qx::test::TempDir dir;
  const std::wstring file = dir.WriteFile("sparse.bin", "");
  // A sparse file takes no space.
  ASSERT_EQ(truncate((dir.Path() / "sparse.bin").c_str(), 5ll << 30), 0);
  // 5 << 30 does not fit into 32 bits: cut to them it would read as 1 << 30, one gigabyte instead
  // of five.
  std::uint64_t size = 0;
  EXPECT_TRUE(SysPathExists(file.c_str(), nullptr, &size));
  EXPECT_EQ(size, 5ull << 30);
  EXPECT_EQ(SysGetFileSize(file.c_str()), 5ull << 30);
}

TEST(SystemTest, WriteAccess) {
  qx::test::TempDir dir;
  EXPECT_TRUE(HasWriteAccess(dir.Wide().c_str()));
  EXPECT_FALSE(HasWriteAccess(dir.Wide("missing").c_str()));
  EXPECT_FALSE(HasWriteAccess(nullptr));
  // Root may write whatever the permission bits say, so the refusal can be seen only as another
  // user.
  if (geteuid() != 0) {
    std::filesystem::permissions(dir.Path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_FALSE(HasWriteAccess(dir.Wide().c_str()));
    // The owner gets the rights back, or later work in this folder would be refused as well.
    std::filesystem::permissions(dir.Path(), std::filesystem::perms::owner_all);
  }
  // Nothing is left behind by the probe.
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

// Where the file system has files without a name, the probe is one: no entry comes
// and goes in the folder, so a launcher killed meanwhile leaves none behind.
TEST(SystemTest, WriteAccessIsProvedWithoutAnEntryInTheFolder) {
  qx::test::TempDir dir;
  // The test first tries such a file itself, so that a file system without them leads to a skip
  // and not to a failure.
  const int unnamed = ::open(dir.Path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (unnamed < 0) GTEST_SKIP() << "no files without a name on this file system";
  ::close(unnamed);
  // The watch has to be in place before the probe runs, because inotify reports only what happens
  // afterwards. It does not block, so the read below fails at once when no event is queued instead
  // of waiting for one.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, dir.Path().c_str(), IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM), 0);
  EXPECT_TRUE(HasWriteAccess(dir.Wide().c_str()));
  // The kernel fills the buffer with inotify_event records, so it needs their alignment.
  alignas(inotify_event) char buffer[1024];
  EXPECT_LT(::read(watch, buffer, sizeof buffer), 0);  // no event
  ::close(watch);
}

TEST(SystemTest, ShortPathAndVersions) {
  qx::test::TempDir dir;
  std::string shortPath = "unchanged";
  EXPECT_FALSE(GetShortPath(dir.Wide("missing").c_str(), shortPath));
  // A failed call leaves the output as it was.
  EXPECT_EQ(shortPath, "unchanged");
  EXPECT_TRUE(GetShortPath(dir.Wide().c_str(), shortPath));
  // An existing path comes back unchanged, as there is no shorter form of it here.
  EXPECT_EQ(shortPath, dir.Path().string());

  const FileVersion none = GetFileVersion(dir.WriteFile("a.txt", "x").c_str());
  // A file without version data gives this word, not an empty version, so callers have to compare
  // with it.
  EXPECT_EQ(none.version, L"unknown");
  EXPECT_TRUE(none.comment.empty());
  const FileVersion self = GetFileVersion(qx::platform::GetExecutablePath().c_str());
  EXPECT_NE(self.version, L"unknown");

  EXPECT_GT(GetInternetExplorerVersion(), 7);

}

TEST(SystemTest, MainWindowGoneAsksTheInstalledProbe) {
  // Without a probe the window counts as gone. Passing null below returns to this state.
  EXPECT_TRUE(IsMainWindowGone());
  // The probe is a plain function, so its answer lives outside the test: set for each run.
  static bool gone;
  gone = false;
  SetMainWindowProbe([] { return gone; });
  EXPECT_FALSE(IsMainWindowGone());
  gone = true;
  EXPECT_TRUE(IsMainWindowGone());
  // The probe is shared by the whole process, so it is taken out again before other tests run.
  SetMainWindowProbe(nullptr);
  EXPECT_TRUE(IsMainWindowGone());
}

}  // namespace
