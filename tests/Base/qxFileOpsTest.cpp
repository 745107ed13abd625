/*
 * Exercises copy, move, rename, delete, whole-file reading and replacing, and the retrying
 * wrappers on real files in a temporary folder. Reports go to a FileOpRecorder and are compared as
 * text such as "4:/x>/sub/y", the operation number first and the paths relative to the folder.
 * Waits are collected by FakeSleep and log lines by LogCapture, so a test can count the retries
 * from either. Failures are provoked with read-only files, immutable folders, a scripted operation
 * and helper processes. Several helpers change process-wide state while they live, so their scope
 * decides what they affect.
 */
#include "Base/qxFileOps.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <typeinfo>

#include "Base/qxUniqueNames.h"
#include "Platform/Errors.h"
#include "Platform/Text.h"
#include "Support/ChildProcess.h"
#include "Support/FakeSleep.h"
#include "Support/FileOpRecorder.h"
#include "Support/Immutable.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace qx::utils;
using qx::String;
using qx::test::ChildProcess;
using qx::test::FakeSleep;
using qx::test::CatchFo;
using qx::test::FileOpRecorder;
using qx::test::Immutable;
using qx::test::LogCapture;
using qx::test::TempDir;

// Counts the retries the file operations report while it lives.
struct RetryCounter {
  RetryCounter() {
    // The count is static so that the observer can reach it without a capture. Resetting it here
    // keeps the retries of an earlier test out.
    count = 0;
    SetFileRetryObserver([] { ++count; });
  }
  ~RetryCounter() { SetFileRetryObserver(nullptr); }
  static inline std::atomic<int> count{0};
};

// Makes the folder the current one while it lives.
class CurrentDir {
 public:
  // The old folder is read in the initialiser, before the body changes it. The current folder
  // belongs to the whole process, so the destructor has to put it back.
  explicit CurrentDir(const fs::path& folder) : pvt_old(fs::current_path()) { fs::current_path(folder); }
  ~CurrentDir() { fs::current_path(pvt_old); }

 private:
  fs::path pvt_old;
};

bool HasSecondFileSystem(const TempDir& dir) {
  // Device numbers tell file systems apart. A rename cannot cross them, which is what the move
  // test needs. If either stat fails, as where /dev/shm does not exist, the answer is no and the
  // test is skipped.
  struct stat a {}, b {};
  return ::stat(dir.Path().c_str(), &a) == 0 && ::stat("/dev/shm", &b) == 0 && a.st_dev != b.st_dev;
}

TEST(SysCopyFileTest, CreatesMissingFoldersFirstAndReportsInOrder) {
  TempDir dir;
  dir.WriteFile("a/x.txt", "data");
  FileOpRecorder rec;
  ASSERT_TRUE(SysCopyFile(dir.Wide("a/x.txt").c_str(), dir.Wide("new/deep/x.txt").c_str(), rec.Callback()));
  // The leading numbers seen in these lists are 0 for a created folder, 1 for a removed folder, 2
  // for a deleted file, 3 for a copy, 4 for a move, 5 for a rename and 6 for a scanned entry.
  EXPECT_EQ(rec.Completions(dir.Wide()),
            (std::vector<std::wstring>{L"0:/new", L"0:/new/deep", L"3:/a/x.txt>/new/deep/x.txt"}));
  EXPECT_EQ(dir.ReadFile("new/deep/x.txt"), "data");
}

TEST(SysCopyFileTest, TrailingSeparatorsDoNotMatterAndReportsCarryTheStrippedPaths) {
  TempDir dir;
  dir.WriteFile("x", "1");
  FileOpRecorder rec;
  // Slash and backslash both count as separators and more than one is stripped, so y followed by a
  // backslash and a slash is reported as plain y.
  ASSERT_TRUE(SysCopyFile((dir.Wide("x") + L"/").c_str(), (dir.Wide("y") + L"\\/").c_str(), rec.Callback()));
  EXPECT_EQ(rec.Completions(dir.Wide()), (std::vector<std::wstring>{L"3:/x>/y"}));
}

TEST(SysCopyFileTest, CallbackStopLeavesTheCopyDone) {
  TempDir dir;
  dir.WriteFile("x", "1");
  FileOpRecorder rec;
  // The recorder refuses the first report, which for a copy comes after the file is in place.
  // False therefore means stopped by the callback, while a failed copy throws.
  rec.stopAt = 1;
  EXPECT_FALSE(SysCopyFile(dir.Wide("x").c_str(), dir.Wide("y").c_str(), rec.Callback()));
  EXPECT_EQ(dir.ReadFile("y"), "1");
}

TEST(SysFileOpsTest, FailuresCarryTheirOperationAndPaths) {
  TempDir dir;
  dir.WriteFile("source", "new");
  dir.WriteFile("locked", "old");
  ::chmod((dir.Path() / "locked").c_str(), 0444);
  const std::wstring missing = dir.Wide("missing");
  const std::wstring y = dir.Wide("y");

  // Code 2 is file not found and 5 is access denied. The operation must be the one the caller
  // asked for, so that the message names the right action.
  const struct {
    const char* what;
    std::function<void()> call;
    std::uint32_t code;
    SYS_FILE_OPERATION operation;
  } cases[] = {
      {"copy missing", [&] { SysCopyFile(missing.c_str(), y.c_str(), nullptr); }, 2, SYS_FO_COPY_FILE},
      {"move missing", [&] { SysMoveFile(missing.c_str(), y.c_str(), nullptr); }, 2, SYS_FO_MOVE_FILE},
      {"rename missing", [&] { SysRenameFile(missing.c_str(), y.c_str(), nullptr); }, 2, SYS_FO_RENAME_FILE},
      {"copy onto read-only",
       [&] { SysCopyFile(dir.Wide("source").c_str(), dir.Wide("locked").c_str(), nullptr); }, 5,
       SYS_FO_COPY_FILE},
  };
  for (const auto& c : cases) {
    const SysFOException e = CatchFo(c.call);
    EXPECT_EQ(e.GetCode(), c.code) << c.what;
    EXPECT_EQ(e.GetOperation(), c.operation) << c.what;
  }
  // POSIX would let a rename replace a read-only file, since only the folder's permissions count
  // there. The copy must refuse all the same and leave the content alone.
  EXPECT_EQ(dir.ReadFile("locked"), "old");
}

TEST(SysDeleteFileTest, MissingIsSuccessAndReadOnlyIsDeleted) {
  TempDir dir;
  FileOpRecorder rec;
  EXPECT_TRUE(SysDeleteFile(dir.Wide("missing").c_str(), rec.Callback()));
  EXPECT_TRUE(SysDeleteFile(dir.Wide("missing/deeper").c_str(), rec.Callback()));
  // Both calls returned true, even the one whose parent folder is missing, but nothing was deleted
  // and so nothing is reported.
  EXPECT_TRUE(rec.reports.empty());

  dir.WriteFile("ro", "x");
  ::chmod((dir.Path() / "ro").c_str(), 0444);
  EXPECT_TRUE(SysDeleteFile(dir.Wide("ro").c_str(), rec.Callback()));
  EXPECT_FALSE(fs::exists(dir.Path() / "ro"));
  EXPECT_EQ(rec.Completions(dir.Wide()), (std::vector<std::wstring>{L"2:/ro"}));
}

TEST(SysRenameFileTest, StaysInItsFolder) {
  TempDir dir;
  dir.WriteFile("a/x", "1");
  fs::create_directory(dir.Path() / "b");
  try {
    SysRenameFile(dir.Wide("a/x").c_str(), dir.Wide("b/y").c_str(), nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const qx::SysException& e) {
    // The handler would also accept a type derived from SysException, so typeid is compared to pin
    // the exact one. A target in another folder is refused as a bad parameter, not as a failed
    // file operation.
    EXPECT_EQ(typeid(e), typeid(qx::SysException));
    EXPECT_EQ(e.GetCode(), qx::platform::ERROR_INVALID_PARAMETER);
  }
  EXPECT_TRUE(fs::exists(dir.Path() / "a/x"));

  // Declared after dir and so destroyed before it: the process has left the folder by the time dir
  // goes.
  const CurrentDir here(dir.Path() / "a");
  FileOpRecorder rec;
  EXPECT_TRUE(SysRenameFile(L"x", L"z", rec.Callback()));
  EXPECT_TRUE(fs::exists(dir.Path() / "a/z"));
  // Bare names are resolved against the current folder but reported as they were given.
  EXPECT_EQ(rec.Completions(L""), (std::vector<std::wstring>{L"5:x>z"}));
}

TEST(SysMoveFileTest, MovesReadOnlyFilesAndCreatesTheFolder) {
  TempDir dir;
  dir.WriteFile("x", "payload");
  ::chmod((dir.Path() / "x").c_str(), 0444);
  FileOpRecorder rec;
  ASSERT_TRUE(SysMoveFile(dir.Wide("x").c_str(), dir.Wide("sub/y").c_str(), rec.Callback()));
  EXPECT_FALSE(fs::exists(dir.Path() / "x"));
  EXPECT_EQ(dir.ReadFile("sub/y"), "payload");
  // The source was 0444, so the move has to give the owner write permission back on the way.
  EXPECT_NE(fs::status(dir.Path() / "sub/y").permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_EQ(rec.Completions(dir.Wide()), (std::vector<std::wstring>{L"0:/sub", L"4:/x>/sub/y"}));
}

TEST(SysMoveFileTest, ProgressAcrossFileSystemsAndAStopThatIsNotRetried) {
  TempDir dir;
  if (!HasSecondFileSystem(dir)) GTEST_SKIP() << "no second file system at /dev/shm";
  // The process id keeps test runs that share /dev/shm from using the same name.
  const std::wstring target = qx::platform::FromUtf8("/dev/shm/qx_move_" + std::to_string(::getpid()));
  dir.WriteFile("big", std::string(3 << 20, 'm'));
  FakeSleep sleep;

  FileOpRecorder stop;
  // Across file systems the data has to be copied, which gives progress reports before the
  // completion. Refusing the first of them must end the move with the source intact and no partial
  // target.
  stop.stopAt = 1;
  EXPECT_FALSE(SysMoveFile(dir.Wide("big").c_str(), target.c_str(), stop.Callback()));
  EXPECT_EQ(stop.reports.size(), 1u);
  EXPECT_TRUE(stop.reports[0].inProgress);
  EXPECT_TRUE(sleep.Sleeps().empty());  // stopped at once, no retries
  EXPECT_TRUE(fs::exists(dir.Path() / "big"));
  EXPECT_FALSE(fs::exists(fs::path(qx::platform::ToUtf8(target))));

  FileOpRecorder rec;
  ASSERT_TRUE(SysMoveFile(dir.Wide("big").c_str(), target.c_str(), rec.Callback()));
  ASSERT_GE(rec.reports.size(), 2u);
  EXPECT_EQ(rec.reports.front().total, 3 << 20);
  // The last report is the completion, so the one before it is the final progress report and must
  // account for all 3 MiB.
  EXPECT_EQ(rec.reports[rec.reports.size() - 2].done, 3 << 20);
  EXPECT_FALSE(rec.reports.back().inProgress);
  EXPECT_EQ(rec.reports.back().operation, SYS_FO_MOVE_FILE);
  EXPECT_FALSE(fs::exists(dir.Path() / "big"));
  // The target lies outside the temporary folder, so the test removes it itself.
  fs::remove(qx::platform::ToUtf8(target));
}

TEST(SysMoveFileTest, FailingRenamesFallBackToACopyThatMustRemoveTheSource) {
  TempDir dir;
  dir.WriteFile("locked/x", "payload");
  fs::create_directory(dir.Path() / "out");
  // Entries of an immutable folder can be read but not renamed or removed. The rename therefore
  // fails, the fallback copy into out succeeds, and removing the source fails, which makes the
  // whole move fail.
  const Immutable frozen((dir.Path() / "locked").string());
  if (!frozen.Ok()) GTEST_SKIP() << "cannot make a folder immutable here";
  const RetryCounter retries;
  FakeSleep sleep;
  LogCapture log;

  const SysFOException e =
      CatchFo([&] { SysMoveFile(dir.Wide("locked/x").c_str(), dir.Wide("out/x").c_str(), nullptr); });
  EXPECT_EQ(e.GetOperation(), SYS_FO_MOVE_FILE);
  EXPECT_EQ(e.GetCode(), qx::platform::ERROR_ACCESS_DENIED);
  // Five waits of 100 ms, one before each retry. The plain move does not log its retries, so the
  // single log line is the switch to copying.
  EXPECT_EQ(sleep.Sleeps(), (std::vector<std::uint32_t>(5, 100)));
  ASSERT_EQ(log.Texts().size(), 1u);
  EXPECT_EQ(log.Texts()[0], L"Failed to move file " + dir.Wide("locked/x") + L" to " + dir.Wide("out/x") +
                                L", attempting to copy");
  EXPECT_EQ(dir.ReadFile("out/x"), "payload");  // the copy itself was made
  EXPECT_EQ(RetryCounter::count.load(), 5);
}

TEST(ReadFileSafeTest, WholeFilesOnly) {
  TempDir dir;
  dir.WriteFile("empty", "");
  dir.WriteFile("ten", "0123456789");
  fs::create_directory(dir.Path() / "folder");
  // An empty file and a folder fail with the same code as a missing file. The function either
  // fills the buffer with a whole file or throws, and callers cannot tell the three cases apart by
  // the code.
  for (const char* name : {"empty", "missing", "folder"}) {
    const SysFOException e = CatchFo([&] {
      std::vector<char> buffer;
      ReadFileSafe(dir.Wide(name).c_str(), buffer);
    });
    EXPECT_EQ(e.GetCode(), qx::platform::ERROR_FILE_NOT_FOUND) << name;
    EXPECT_EQ(e.GetOperation(), SYS_FO_READ_FILE) << name;
  }
  std::vector<char> buffer;
  ReadFileSafe(dir.Wide("ten").c_str(), buffer);
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "0123456789");
}

TEST(ReadTextFileTest, ByteOrderMarkAndUtf8) {
  TempDir dir;
  const struct {
    // Only the complete three-byte mark is dropped, and each malformed sequence here becomes one
    // U+FFFD. The literal with the A is split because a hex escape takes in every hex digit after
    // it, so BF and A would otherwise be read as one escape.
    std::string bytes;
    std::wstring expected;
  } cases[] = {
      {"\xEF\xBB\xBF", L"unchanged"},          // only the mark: nothing to convert
      {"\xEF\xBB", L"\uFFFD"},                  // two bytes are no mark
      {"\xEF\xBB\xBF" "A", L"A"},
      {"plain \xC3\xA4", L"plain \u00e4"},
      {"bad \xFF!", L"bad \uFFFD!"},
  };
  for (const auto& c : cases) {
    dir.WriteFile("t", c.bytes);
    // Preset to a known text, so that a call which leaves the output alone can be told from one
    // that empties it.
    String text = L"unchanged";
    ReadTextFile(dir.Wide("t").c_str(), &text);
    EXPECT_EQ(text, c.expected);
  }
  // A null output is accepted for a file that exists.
  ReadTextFile(dir.Wide("t").c_str(), nullptr);
  try {
    String text;
    ReadTextFile(dir.Wide("missing").c_str(), &text);
    ADD_FAILURE() << "no exception";
  } catch (const qx::SysException& e) {
    EXPECT_EQ(typeid(e), typeid(qx::SysException));  // the file-operation part is not carried
    EXPECT_EQ(e.GetCode(), qx::platform::ERROR_FILE_NOT_FOUND);
  }
}

TEST(WriteFileSafeTest, ReplacesTheContent) {
  TempDir dir;
  dir.WriteFile("prefs.cfg", "old");
  const std::string data = "new";
  WriteFileSafe(dir.Wide("prefs.cfg").c_str(), data.data(), static_cast<unsigned long>(data.size()));
  EXPECT_EQ(dir.ReadFile("prefs.cfg"), "new");
  // A single entry in the folder shows that no temporary file stayed beside the target.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

TEST(WriteFileSafeTest, ACrashBetweenWriteAndRenameLeavesTheOldFile) {
  TempDir dir;
  dir.WriteFile("prefs.cfg", "old content");
  // The process has to end for real between writing the temporary file and renaming it, so a
  // helper process does it and the test looks at what is left.
  ChildProcess child = ChildProcess::Helper({"replace-and-die", dir.Path().string() + "/prefs.cfg"});
  const auto status = child.Wait();
  // Guards the dereference below in case waiting gave no status.
  ASSERT_TRUE(status);
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 9);  // it died where the test wanted it to
  EXPECT_EQ(dir.ReadFile("prefs.cfg"), "old content");
}

TEST(WriteFileSafeTest, AFullDiskLeavesTheOldFileAndNoTemporaryOne) {
  TempDir dir;
  dir.WriteFile("prefs.cfg", "old content");
  ChildProcess child = ChildProcess::Helper({"replace-limited", dir.Path().string() + "/prefs.cfg", "4096"});
  EXPECT_EQ(child.ReadLine(), "error 39");  // ERROR_HANDLE_DISK_FULL
  EXPECT_EQ(dir.ReadFile("prefs.cfg"), "old content");
  // Here the writer survives its error and must clean up after itself. The crash case above makes
  // no such check, as a dead process cannot remove its temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

TEST(GetDriveRootTest, TheMountPointHoldingThePath) {
  TempDir dir;
  // The path need not exist yet; the root still has to be a non-empty prefix of it.
  const String root = GetDriveRoot(dir.Wide("not/yet/there"));
  ASSERT_FALSE(root.empty());
  EXPECT_EQ(dir.Wide().compare(0, root.size(), root), 0);
}

// An operation for the retry wrapper that fails as the test says.
struct ScriptedOperation {
  // The state is static because Run is handed over without an object. Each test has to set all
  // three values first, or it would go on with those of the test before.
  static inline int calls = 0;
  static inline int failures = 0;  // how many calls fail before one succeeds
  static inline std::function<void()> fail;

  static bool Run(const wchar_t*, const wchar_t*, const SYS_FILE_CALLBACK& callback) {
    // The retry wrapper passes no callback on, so an operation under it reports no progress and
    // cannot be stopped.
    EXPECT_FALSE(callback);
    // The count rises before the failure is thrown, so failed calls are counted too. With failures
    // at 2, calls 0 and 1 throw and the third returns.
    if (calls++ < failures) fail();
    return true;
  }
};

TEST(RetryFileOperationTest, RetryTable) {
  const auto fo = [](std::uint32_t code) {
    return [code] { QX_THROW_SYS_FO(code, SYS_FO_COPY_FILE, L"a", L"b"); };
  };
  // Endless failure gives one try and five retries: 6 tries, 5 log lines and 5 waits of 1000 ms.
  // Two sharing violations give 3 tries and 2 lines. Codes 2 and 3 are not retried, and neither is
  // an exception from outside the program's own types; both reach the caller after the first try.
  const struct {
    const char* what;
    std::function<void()> fail;
    int failures;
    int tries;
    std::size_t logLines;
    const char* outcome;  // "returns", "qx", "std"
  } cases[] = {
      {"file not found", fo(2), 100, 1, 0, "qx"},
      {"path not found", fo(3), 100, 1, 0, "qx"},
      {"access denied always", fo(5), 100, 6, 5, "qx"},
      {"sharing violation twice", fo(32), 2, 3, 2, "returns"},
      {"program's own failure", [] { QX_THROW_USR(L"Inner error!"); }, 100, 6, 5, "qx"},
      {"foreign exception", [] { throw std::runtime_error("x"); }, 100, 1, 0, "std"},
      {"success", fo(5), 0, 1, 0, "returns"},
  };
  for (const auto& c : cases) {
    ScriptedOperation::calls = 0;
    ScriptedOperation::failures = c.failures;
    ScriptedOperation::fail = c.fail;
    FakeSleep sleep;
    LogCapture log;
    std::string outcome = "returns";
    try {
      RetryFileOperation(L"from", L"to", &ScriptedOperation::Run, L"copy safe: copy:");
    } catch (const qx::Exception&) {
      outcome = "qx";
    } catch (const std::exception&) {
      outcome = "std";
    }
    EXPECT_EQ(ScriptedOperation::calls, c.tries) << c.what;
    EXPECT_EQ(log.Texts().size(), c.logLines) << c.what;
    EXPECT_EQ(sleep.Sleeps(), std::vector<std::uint32_t>(c.logLines, 1000)) << c.what;
    EXPECT_EQ(outcome, c.outcome) << c.what;
  }
}

TEST(RetryFileOperationTest, RetryLinesNameTheFailureAndCountUp) {
  ScriptedOperation::calls = 0;
  ScriptedOperation::failures = 100;
  ScriptedOperation::fail = [] { QX_THROW_SYS(5); };
  const RetryCounter retries;
  FakeSleep sleep;
  LogCapture log;
  EXPECT_THROW(RetryFileOperation(L"/a/from", L"/b/to", &ScriptedOperation::Run, L"move safe: rename:"), qx::SysException);
  const std::vector<std::wstring> lines = log.Texts();
  ASSERT_EQ(lines.size(), 5u);
  // The detail is built from code and message alone, so an exception with an empty site yields the
  // expected text whatever wording the system uses for code 5.
  const String detail = qx::SysException(5, L"", 0, L"").GetDetail();
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(lines[i], String::Format(L"move safe: rename: from=\"/a/from\" to=\"/b/to\", what=\"system error\", "
                                       L"msg=\"%s\" ... retrying in 1 sec (retry %d of 5)",
                                       detail, i + 1));
  }
  // The observer hears of the five retries, not of the six tries.
  EXPECT_EQ(RetryCounter::count.load(), 5);
}

TEST(SafeWrappersTest, PrefixesAndTheOperationTheyRetry) {
  TempDir dir;
  dir.WriteFile("locked/x", "1");
  FakeSleep sleep;
  {
    LogCapture log;
    EXPECT_THROW(CopyFileSafe(dir.Wide("missing").c_str(), dir.Wide("y").c_str()), SysFOException);
    // A missing source is not retried, so no line is logged.
    EXPECT_TRUE(log.Texts().empty());
  }
  // Copy and move run before the folder is frozen, so they are still checked where the immutable
  // part has to be skipped.
  CopyFileSafe(dir.Wide("locked/x").c_str(), dir.Wide("copy").c_str());
  EXPECT_EQ(dir.ReadFile("copy"), "1");
  MoveFileSafe(dir.Wide("copy").c_str(), dir.Wide("moved").c_str());
  EXPECT_EQ(dir.ReadFile("moved"), "1");

  const Immutable frozen((dir.Path() / "locked").string());
  if (!frozen.Ok()) GTEST_SKIP() << "cannot make a folder immutable here";
  LogCapture log;
  const SysFOException e = CatchFo([&] { RenameFileSafe(dir.Wide("locked/x").c_str(), dir.Wide("locked/z").c_str()); });
  // Unlike a move, a rename has no copy to fall back on, so the error of the last try reaches the
  // caller.
  EXPECT_EQ(e.GetOperation(), SYS_FO_RENAME_FILE);
  ASSERT_EQ(log.Texts().size(), 5u);
  // Searching backwards from position 0 can match only at the start, which makes this a test for
  // the prefix.
  EXPECT_EQ(log.Texts()[0].rfind(L"rename safe: rename: from=\"" + dir.Wide("locked/x") + L"\"", 0), 0u);
}

TEST(KillFileSafeTest, RemovesFilesFoldersAndKillmeNames) {
  TempDir dir;
  FakeSleep sleep;
  LogCapture log;
  KillFileSafe(dir.Wide("missing").c_str());

  dir.WriteFile("plain.dat", "x");
  ::chmod((dir.Path() / "plain.dat").c_str(), 0444);
  KillFileSafe(dir.Wide("plain.dat").c_str());

  // A name already ending in .killme is deleted directly. Other files are renamed first, as the
  // log prefixes in the next test show.
  dir.WriteFile("old.00000001.killme", "x");
  KillFileSafe(dir.Wide("old.00000001.killme").c_str());

  dir.WriteFile("folder/inner/f", "x");
  KillFileSafe(dir.Wide("folder").c_str());

  {
    // Shorter than ".killme": nothing to compare it with, still killed.
    const CurrentDir here(dir.Path());
    dir.WriteFile("a.b", "x");
    KillFileSafe(L"a.b");
  }
  // Empty also means that no renamed .killme file was left behind.
  EXPECT_TRUE(fs::is_empty(dir.Path()));
  EXPECT_TRUE(log.Texts().empty());
  EXPECT_TRUE(sleep.Sleeps().empty());
}

TEST(KillFileSafeTest, ADeleteThatKeepsFailingGivesUpAndLeavesTheKillmeFile) {
  TempDir dir;
  dir.WriteFile("locked/stale.killme", "x");
  dir.WriteFile("locked/busy.dat", "x");
  const Immutable frozen((dir.Path() / "locked").string());
  if (!frozen.Ok()) GTEST_SKIP() << "cannot make a folder immutable here";
  FakeSleep sleep;
  {
    LogCapture log;
    KillFileSafe(dir.Wide("locked/stale.killme").c_str());
    const std::vector<std::wstring> lines = log.Texts();
    // Five retry lines and a closing one. A delete that keeps failing is given up without an
    // exception, since the file already carries its .killme name.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0].rfind(L"kill safe: delete: file=\"" + dir.Wide("locked/stale.killme") + L"\", what=\"", 0), 0u);
    EXPECT_NE(lines[4].find(L"(retry 5 of 5)"), std::wstring::npos);
    EXPECT_NE(lines[5].find(L"\" Giving up!"), std::wstring::npos);
    EXPECT_TRUE(fs::exists(dir.Path() / "locked/stale.killme"));
  }
  // The first capture ended with its block, so this one counts the lines of the second call alone.
  LogCapture log;
  // The rename step does throw when its retries run out: the file still has its own name, and the
  // caller must know that the name is not free.
  const SysFOException e = CatchFo([&] { KillFileSafe(dir.Wide("locked/busy.dat").c_str()); });
  EXPECT_EQ(e.GetOperation(), SYS_FO_RENAME_FILE);
  ASSERT_EQ(log.Texts().size(), 5u);
  EXPECT_EQ(log.Texts()[0].rfind(L"kill safe: rename: file=\"" + dir.Wide("locked/busy.dat") + L"\"", 0), 0u);
}

// Scripts the drawn unique values while it lives.
class ScriptedNames {
 public:
  explicit ScriptedNames(std::vector<std::uint32_t> values) : pvt_values(std::move(values)) {
    // The source captures this object, so it has to be unset before the object goes, which the
    // destructor does.
    UniqueNames::Instance().SetSourceForTesting([this] {
      // Beyond the end the last value repeats: 1, 1, 2 is followed by 2 again and again. The list
      // must hold at least one value.
      const std::uint32_t v = pvt_values[std::min(pvt_next, pvt_values.size() - 1)];
      ++pvt_next;
      return v;
    });
  }
  ~ScriptedNames() { UniqueNames::Instance().SetSourceForTesting(nullptr); }

 private:
  std::vector<std::uint32_t> pvt_values;
  std::size_t pvt_next = 0;
};

TEST(UniqueNameClashTest, ANameAnotherWriterHoldsIsDrawnAgainAndLeftAlone) {
  struct Case {
    const char* what;
    const char* clash;  // the name the first draw gives, already taken
    std::function<void(TempDir&)> run;
    // Null where the operation makes no file; the test then checks that k is gone.
    const char* result;  // the file the operation makes, and its content
    const char* content;
  } cases[] = {
      {"write safe", "t.00000001.temp", [](TempDir& d) { WriteFileSafe(d.Wide("t").c_str(), "new", 3); }, "t", "new"},
      {"copy", "c.00000001.temp",
       [](TempDir& d) { SysCopyFile(d.Wide("src").c_str(), d.Wide("c").c_str(), nullptr); }, "c", "source"},
      {"kill safe", "k.00000001.killme", [](TempDir& d) { KillFileSafe(d.Wide("k").c_str()); }, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    TempDir dir;
    dir.WriteFile("src", "source");
    dir.WriteFile("t", "old");
    dir.WriteFile("k", "doomed");
    dir.WriteFile(c.clash, "another writer's");
    FakeSleep sleep;
    LogCapture log;
    {
      // The first two draws both give the planted name ending in 00000001, and the third gives
      // 00000002. One redraw would not be enough, so this also proves that drawing is repeated.
      const ScriptedNames names({1, 1, 2});
      c.run(dir);
    }
    // The clashing file belongs to someone else, so it must be neither overwritten nor removed.
    EXPECT_EQ(dir.ReadFile(c.clash), "another writer's") << c.what;
    if (c.result) {
      EXPECT_EQ(dir.ReadFile(c.result), c.content) << c.what;
    } else {
      EXPECT_FALSE(fs::exists(dir.Path() / "k")) << c.what;
    }
    // A clash is settled by drawing again at once, not by waiting for a retry.
    EXPECT_TRUE(sleep.Sleeps().empty()) << c.what;
  }
}

TEST(KillPathIfExistsTest, FilesEmptyFoldersAndLinks) {
  TempDir dir;
  KillPathIfExists(dir.Wide("missing").c_str());
  dir.WriteFile("f", "x");
  fs::create_directory(dir.Path() / "empty");
  dir.WriteFile("outside/keep", "x");
  fs::create_directory(dir.Path() / "in");
  fs::create_directory_symlink(dir.Path() / "outside", dir.Path() / "in/link");
  KillPathIfExists(dir.Wide("f").c_str());
  KillPathIfExists(dir.Wide("empty").c_str());
  KillPathIfExists(dir.Wide("in/link").c_str());
  EXPECT_FALSE(fs::exists(dir.Path() / "f"));
  EXPECT_FALSE(fs::exists(dir.Path() / "empty"));
  // symlink_status looks at the entry itself instead of following it, so a link left behind would
  // be noticed even if its target were gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.Path() / "in/link")));
  EXPECT_TRUE(fs::exists(dir.Path() / "outside/keep"));
}

}  // namespace
