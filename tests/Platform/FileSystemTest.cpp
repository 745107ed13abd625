/*
 * Exercises the file system layer on real files inside a temporary folder: lookup, copy, move,
 * replace, rename, listing, permissions, mount roots and free space. Failure cases check two
 * things, the Windows-style code from GetLastError and that the files involved were left as they
 * were. GetLastError is read straight after the failing call, before another call can change it.
 * The two ForTesting setters change state outside the test, so each is reset in the test that sets
 * it.
 */
#include "Platform/FileSystem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "Platform/Errors.h"
#include "Platform/Text.h"
#include "Support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace qx::platform;
using qx::test::TempDir;

// Uses lstat, so a link would give its own mode and not its target's. The mask drops the file type
// and keeps the permission, setuid, setgid and sticky bits.
mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(FileSystemTest, LookupTellsKindsAndWhatIsMissing) {
  TempDir dir;
  dir.WriteFile("file", "12345");
  fs::create_directory(dir.Path() / "folder");
  fs::create_symlink(dir.Path() / "folder", dir.Path() / "link");
  ::chmod((dir.Path() / "file").c_str(), 0444);

  const EntryInfo file = LookupEntry(dir.Wide("file"));
  EXPECT_EQ(file.kind, EntryKind::File);
  EXPECT_EQ(file.size, 5u);
  EXPECT_TRUE(file.readOnly);
  EXPECT_EQ(LookupEntry(dir.Wide("folder")).kind, EntryKind::Folder);
  EXPECT_EQ(LookupEntry(dir.Wide("link")).kind, EntryKind::Link);  // not its target

  // The two errors differ by what is absent: the last name in an existing folder gives file not
  // found, a missing folder on the way gives path not found.
  EXPECT_EQ(LookupEntry(dir.Wide("missing")).kind, EntryKind::Missing);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(LookupEntry(dir.Wide("missing/deeper")).kind, EntryKind::Missing);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(FileSystemTest, CopyKeepsBytesModeAndTimesAndReplacesTheDestination) {
  TempDir dir;
  dir.WriteFile("tool", "#!/bin/sh\necho hi\n");
  ::chmod((dir.Path() / "tool").c_str(), 0751);
  // Two days back, so a copy that merely got the current time could not pass the comparison below.
  fs::last_write_time(dir.Path() / "tool", fs::file_time_type::clock::now() - std::chrono::hours(48));
  // At 22 bytes this is longer than the 18 bytes copied over it, so a copy that wrote in place
  // without cutting the file would leave a tail.
  dir.WriteFile("copy", "old and longer content");

  ASSERT_TRUE(CopyFile(dir.Wide("tool"), dir.Wide("copy"), dir.Wide("copy.tmp"), nullptr));
  EXPECT_EQ(dir.ReadFile("copy"), "#!/bin/sh\necho hi\n");
  EXPECT_EQ(ModeOf(dir.Path() / "copy"), 0751u);
  EXPECT_EQ(fs::last_write_time(dir.Path() / "copy"), fs::last_write_time(dir.Path() / "tool"));
  EXPECT_FALSE(fs::exists(dir.Path() / "copy.tmp"));
}

TEST(FileSystemTest, CopyRefusesReadOnlyDestinationAndFolders) {
  TempDir dir;
  dir.WriteFile("source", "new");
  dir.WriteFile("locked", "old");
  ::chmod((dir.Path() / "locked").c_str(), 0444);
  fs::create_directory(dir.Path() / "folder");

  // On POSIX a rename over a file needs write access to the folder, not to the file, so the
  // read-only mode alone would not protect it. CopyFile has to refuse by itself.
  EXPECT_FALSE(CopyFile(dir.Wide("source"), dir.Wide("locked"), dir.Wide("t1"), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(dir.ReadFile("locked"), "old");
  EXPECT_FALSE(CopyFile(dir.Wide("source"), dir.Wide("folder"), dir.Wide("t2"), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(CopyFile(dir.Wide("nothing"), dir.Wide("x"), dir.Wide("t3"), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // A refused copy must not leave its temporary file behind either.
  EXPECT_FALSE(fs::exists(dir.Path() / "t1"));
  EXPECT_FALSE(fs::exists(dir.Path() / "t2"));
}

TEST(FileSystemTest, CopyOfALinkMakesTheSameLink) {
  TempDir dir;
  fs::create_symlink("/etc/hostname", dir.Path() / "link");
  ASSERT_TRUE(CopyFile(dir.Wide("link"), dir.Wide("copy"), dir.Wide("copy.tmp"), nullptr));
  ASSERT_TRUE(fs::is_symlink(dir.Path() / "copy"));
  // The link's text is compared, not the content behind it, so the test does not depend on the
  // target existing.
  EXPECT_EQ(fs::read_symlink(dir.Path() / "copy"), "/etc/hostname");
}

TEST(FileSystemTest, ProgressSeesEveryChunkAndCanStopTheCopy) {
  TempDir dir;
  // 3145735 bytes: large enough for several progress calls, and the extra 7 bytes leave an uneven
  // last chunk.
  const std::string big(3 * 1024 * 1024 + 7, 'b');
  dir.WriteFile("big", big);
  dir.WriteFile("target", "keep me");

  std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
  CopyProgress all = [&](std::uint64_t total, std::uint64_t done) {
    seen.emplace_back(total, done);
    return true;
  };
  ASSERT_TRUE(CopyFile(dir.Wide("big"), dir.Wide("copy"), dir.Wide("copy.tmp"), &all));
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen.back().first, big.size());
  EXPECT_EQ(seen.back().second, big.size());
  // The done count must grow strictly, so no chunk is reported twice, and the last call has to
  // reach the total.
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i].second, seen[i - 1].second);

  // Returning false from the callback aborts the copy. The existing target keeps its content and
  // the temporary file is gone.
  CopyProgress stop = [](std::uint64_t, std::uint64_t) { return false; };
  EXPECT_FALSE(CopyFile(dir.Wide("big"), dir.Wide("target"), dir.Wide("target.tmp"), &stop));
  EXPECT_EQ(GetLastError(), ERROR_REQUEST_ABORTED);
  EXPECT_EQ(dir.ReadFile("target"), "keep me");
  EXPECT_FALSE(fs::exists(dir.Path() / "target.tmp"));
}

TEST(FileSystemTest, MoveAcrossFileSystemsCopiesAndRemovesTheSource) {
  TempDir dir;
  const fs::path shm = "/dev/shm";
  struct stat a {}, b {};
  // Equal device numbers mean both folders are on one file system, where a plain rename would do
  // and the copying path would not be tested.
  if (::stat(dir.Path().c_str(), &a) != 0 || ::stat(shm.c_str(), &b) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "no second file system at /dev/shm";
  // The target lies outside the TempDir, so the pid keeps parallel runs apart and the test removes
  // the file itself at the end.
  const fs::path target = shm / ("qx_move_test_" + std::to_string(::getpid()));
  dir.WriteFile("payload", std::string(100000, 'p'));

  std::uint64_t last = 0;
  CopyProgress progress = [&](std::uint64_t, std::uint64_t done) {
    last = done;
    return true;
  };
  ASSERT_TRUE(MoveFile(dir.Wide("payload"), FromUtf8(target.string()), FromUtf8(target.string() + ".tmp"), &progress));
  EXPECT_FALSE(fs::exists(dir.Path() / "payload"));
  EXPECT_EQ(fs::file_size(target), 100000u);
  // Progress must reach the full size, which shows that the bytes were copied and reported.
  EXPECT_EQ(last, 100000u);
  fs::remove(target);
}

TEST(FileSystemTest, ReplaceFileWritesWholeAndKeepsTheMode) {
  TempDir dir;
  dir.WriteFile("prefs", "old");
  ::chmod((dir.Path() / "prefs").c_str(), 0600);
  const std::string data = "new content";
  ASSERT_TRUE(ReplaceFile(dir.Wide("prefs"), dir.Wide("prefs.tmp"), data.data(), data.size()));
  EXPECT_EQ(dir.ReadFile("prefs"), data);
  EXPECT_EQ(ModeOf(dir.Path() / "prefs"), 0600u);
  EXPECT_FALSE(fs::exists(dir.Path() / "prefs.tmp"));

  // The destination need not exist beforehand.
  ASSERT_TRUE(ReplaceFile(dir.Wide("fresh"), dir.Wide("fresh.tmp"), data.data(), data.size()));
  EXPECT_EQ(dir.ReadFile("fresh"), data);

  ::chmod((dir.Path() / "prefs").c_str(), 0444);
  // The mode is now 0444, and the replace is refused although the folder is writable, just as with
  // CopyFile.
  EXPECT_FALSE(ReplaceFile(dir.Wide("prefs"), dir.Wide("prefs.tmp"), "x", 1));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(dir.ReadFile("prefs"), data);
}

TEST(FileSystemTest, ReplaceFileThatFailsBeforeTheRenameLeavesTheOldFile) {
  TempDir dir;
  dir.WriteFile("prefs", "old");
  SetBeforeReplaceHookForTesting([&] { fs::remove(dir.Path() / "prefs.tmp"); });  // the rename then fails
  EXPECT_FALSE(ReplaceFile(dir.Wide("prefs"), dir.Wide("prefs.tmp"), "new", 3));
  // Cleared at once, because the lambda refers to this test's dir and would outlive it.
  SetBeforeReplaceHookForTesting(nullptr);
  EXPECT_EQ(dir.ReadFile("prefs"), "old");
}

TEST(FileSystemTest, RenameNoReplaceTakesOnlyAFreeName) {
  const struct {
    const char* name;
    bool targetExists;
  } cases[] = {{"free", false}, {"taken", true}};
  for (const auto& c : cases) {
    TempDir dir;
    dir.WriteFile("from", "old");
    if (c.targetExists) dir.WriteFile("to", "someone else's");
    // A plain POSIX rename would silently replace an existing file, so the taken case must fail
    // with both files unchanged.
    const bool renamed = RenameNoReplace(dir.Wide("from"), dir.Wide("to"));
    EXPECT_EQ(renamed, !c.targetExists) << c.name;
    if (c.targetExists) {
      EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS) << c.name;
      EXPECT_EQ(dir.ReadFile("from"), "old") << c.name;
      EXPECT_EQ(dir.ReadFile("to"), "someone else's") << c.name;
    } else {
      EXPECT_FALSE(fs::exists(dir.Path() / "from")) << c.name;
      EXPECT_EQ(dir.ReadFile("to"), "old") << c.name;
    }
  }
}

TEST(FileSystemTest, NonFolderNamesLeaveFoldersOutAndKeepLinks) {
  TempDir dir;
  dir.WriteFile("plain", "");
  dir.WriteFile("with blank", "");
  fs::create_directory(dir.Path() / "folder");
  // A link to a folder is listed as a non-folder, since the entry itself counts and not what it
  // points to.
  fs::create_symlink(dir.Path() / "folder", dir.Path() / "link to folder");

  const Directory folder = Directory::Open(dir.Wide());
  std::vector<std::wstring> names;
  ASSERT_TRUE(folder.ListNonFolderNames(names));
  // Sorted here so that the test does not depend on the order of the names, which it does not
  // check.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::wstring>{L"link to folder", L"plain", L"with blank"}));
}

TEST(FileSystemTest, DirectoryListsSortedAndNeverOpensALink) {
  TempDir dir;
  dir.WriteFile("b", "");
  dir.WriteFile("a", "");
  fs::create_directory(dir.Path() / "c");
  fs::create_symlink(dir.Path() / "c", dir.Path() / "d");

  const Directory folder = Directory::Open(dir.Wide());
  ASSERT_TRUE(folder.IsOpen());
  std::vector<Directory::Entry> entries;
  ASSERT_TRUE(folder.List(entries));
  // The files were made as b, then a, so finding a first shows the sorting. Index 2 is the folder
  // c and index 3 the link d.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, L"a");
  EXPECT_EQ(entries[1].name, L"b");
  EXPECT_EQ(entries[2].info.kind, EntryKind::Folder);
  EXPECT_EQ(entries[3].info.kind, EntryKind::Link);
  EXPECT_TRUE(folder.OpenFolder(entries[2]).IsOpen());
  // Refused although d leads to a real folder; opening it by path is refused too.
  EXPECT_FALSE(folder.OpenFolder(entries[3]).IsOpen());
  EXPECT_FALSE(Directory::Open(dir.Wide("d")).IsOpen());

  // Listing twice gives the same entries.
  std::vector<Directory::Entry> again;
  ASSERT_TRUE(folder.List(again));
  EXPECT_EQ(again.size(), 4u);
}

TEST(FileSystemTest, ReadOnlyStateComesAndGoesButLinksAreLeftAlone) {
  TempDir dir;
  dir.WriteFile("f", "");
  ASSERT_TRUE(SetReadOnly(dir.Wide("f")));
  EXPECT_TRUE(LookupEntry(dir.Wide("f")).readOnly);
  ASSERT_TRUE(MakeWritable(dir.Wide("f")));
  EXPECT_FALSE(LookupEntry(dir.Wide("f")).readOnly);

  dir.WriteFile("target", "");
  ::chmod((dir.Path() / "target").c_str(), 0444);
  fs::create_symlink(dir.Path() / "target", dir.Path() / "link");
  // Succeeds without doing anything: following the link would have changed the mode of the target.
  ASSERT_TRUE(MakeWritable(dir.Wide("link")));
  EXPECT_EQ(ModeOf(dir.Path() / "target"), 0444u);  // the target was not touched
}

TEST(FileSystemTest, MountRootAndCanonicalPath) {
  TempDir dir;
  fs::create_directory(dir.Path() / "x");
  // Only x exists, yet a root is still found for the path below it.
  const std::wstring root = GetMountRoot(dir.Wide("x/not/there"));
  ASSERT_FALSE(root.empty());
  const std::wstring canonical = CanonicalPath(dir.Wide("x/../x"));
  EXPECT_EQ(canonical, FromUtf8(fs::canonical(dir.Path() / "x").string()));
  // Compares the first root.size() characters, so this asks whether the canonical path begins with
  // the mount root.
  EXPECT_EQ(canonical.compare(0, root.size(), root), 0);
  EXPECT_TRUE(CanonicalPath(dir.Wide("missing")).empty());
}

TEST(FileSystemTest, AvailableBytesComeFromTheFileSystemUnlessATestSetsThem) {
  TempDir dir;
  std::uint64_t bytes = 0;
  ASSERT_TRUE(GetAvailableBytes(dir.Wide(""), bytes));
  EXPECT_GT(bytes, 0u);
  // While the override is set, even a path that does not exist reports 12345 bytes.
  SetAvailableBytesForTesting(12345);
  std::uint64_t set = 0;
  EXPECT_TRUE(GetAvailableBytes(dir.Wide("missing/too"), set));
  SetAvailableBytesForTesting(std::nullopt);
  EXPECT_EQ(set, 12345u);
  // The same path fails once the override is lifted, which also proves that the reset worked.
  EXPECT_FALSE(GetAvailableBytes(dir.Wide("missing/too"), bytes));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

}  // namespace
