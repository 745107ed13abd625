// Real packages made by the 7z program, opened and extracted through the archive
// module: byte-identical trees on one and several threads, damaged packages that
// leave nothing partial, entries that would leave the work folder, a stop, a thread
// out of memory and a second archive object that cannot open.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>

#include "Archive/ArchiveText.h"
#include "Archive/Extractor.h"
#include "Archive/ExtractionPool.h"
#include "Archive/SevenZipLibrary.h"
#include "Base/qxPathVariables.h"
#include "Support/LogCapture.h"
#include "Support/ScopedPathVariables.h"
#include "Support/SevenZipPackages.h"
#include "Support/TempDir.h"
#include "Support/WaitFor.h"

namespace {

namespace fs = std::filesystem;
using namespace qx::archive;
using namespace std::chrono_literals;
using qx::test::FileTree;

// The standard E_ABORT code. The tests expect it from Extract after a stop and from Open when a
// package is already open.
constexpr qx::HRESULT kAbort = static_cast<qx::HRESULT>(0x80004004u);

// 3,150,000 bytes in all. The empty file, the name with blanks and the two folder levels are there
// for their edge cases. Tests name single entries and sizes, so a change here must be carried over
// to them.
const FileTree kTree = {
    {"a.bin", 700000},           {"sub/b.bin", 900000}, {"sub/deeper/c.bin", 300000},
    {"d.bin", 1200000},          {"empty.txt", 0},      {"name with blanks.dat", 50000},
};
// At 1,200,000 bytes a volume, the 3,150,000 bytes of kTree need three volumes as long as packing
// does not bring them to 2,400,000 or less. The damage cases rely on that when they index v[1] and
// v[2].
constexpr std::size_t kVolumeSize = 1200000;

std::uint64_t TreeSize(const FileTree& files) {
  std::uint64_t total = 0;
  for (const auto& [name, size] : files) total += size;
  return total;
}

// Gives each test its own game folder with the work folder below it. A test makes volumes with
// Package, opens them into Work and passes extractThreads to Extract itself.
class ExtractorTest : public ::testing::Test {
 protected:
  ExtractorTest() : game(dir.Path() / "game"), work(game / "UpdatesData" / "client" / "pkg.qxpkg") {
    fs::create_directories(game);
    // PathVariables is one object for the whole process. This runs in the constructor body, when
    // savedPaths already exists, so the value from before the test can still be put back.
    qx::utils::PathVariables::Instance().SetWorkingDirUnc(game.wstring().c_str());
  }

  void UseThreads(std::int32_t threads) { extractThreads = threads; }

  // Makes the volumes anew on each call and returns their paths in the order MakePackage gives
  // them. Paths from an earlier call then name deleted or rewritten files.
  std::vector<qx::String> Package(const FileTree& files, bool solid = false, std::size_t volumeSize = kVolumeSize) {
    // Files left from an earlier call would otherwise be packed along with the new tree.
    fs::remove_all(dir.Path() / "source");
    fs::remove_all(dir.Path() / "patches");
    qx::test::WriteTree(dir.Path() / "source", files);
    std::vector<qx::String> volumes;
    for (const auto& path : qx::test::MakePackage(dir.Path() / "source", dir.Path() / "patches", "pkg", volumeSize, solid))
      volumes.push_back(path.wstring());
    return volumes;
  }

  qx::String Work() const { return work.wstring(); }

  // A temp folder that was not created counts as empty. The check therefore means something only
  // while this path is the one the extractor uses under the working folder set in the constructor.
  bool TempFolderEmpty() const {
    const fs::path temp = game / "UpdatesData" / "temp";
    return !fs::exists(temp) || fs::is_empty(temp);
  }

  // The order of these members matters: game is built from dir and work from game, and members are
  // initialized in the order they are declared. Going down in reverse, savedPaths ends before the
  // folder is deleted.
  qx::test::TempDir dir;
  fs::path game;
  fs::path work;
  qx::test::ScopedPathVariables savedPaths;  // the game folder set above goes with the test
  std::int32_t extractThreads = 2;  // as the unpack action passes them
};

TEST_F(ExtractorTest, ThreeVolumesUnpackByteIdenticallyOnOneAndFourThreads) {
  const auto volumes = Package(kTree);
  ASSERT_EQ(volumes.size(), 3u);
  for (std::int32_t threads : {1, 4}) {
    // Both rounds use the same volumes. Without this the second round would find whole files in
    // place, and its done size after Open would not be 0.
    fs::remove_all(work);
    UseThreads(threads);
    qx::test::LogCapture log;
    Extractor extractor;
    ExtractorResult result = extractor.Open(volumes, Work(), false);
    ASSERT_EQ(result.code, 0);
    EXPECT_EQ(extractor.GetState(), Extractor::STATE_OPENED);
    EXPECT_EQ(extractor.GetTotalSize(), TreeSize(kTree));
    EXPECT_EQ(extractor.GetDoneSize(), 0u);

    result = extractor.Extract(extractThreads);
    EXPECT_EQ(result.code, 0) << threads;
    EXPECT_EQ(extractor.GetState(), Extractor::STATE_EXTRACTED);
    EXPECT_EQ(extractor.GetDoneSize(), extractor.GetTotalSize());
    qx::test::ExpectTree(work, kTree);
    EXPECT_TRUE(TempFolderEmpty());
    // The blank after the number keeps threading=1 from also matching a number such as 12.
    EXPECT_EQ(log.Count(0, qx::String::Format(L"threading=%d ", threads)), 1u) << threads;

    EXPECT_EQ(extractor.Stop().code, 0);
    EXPECT_EQ(extractor.GetState(), Extractor::STATE_IDLE);
    // Stopping an idle extractor succeeds as well and changes nothing, so callers may stop twice.
    EXPECT_EQ(extractor.Stop().code, 0);
  }
}

// In a solid 7z archive files share one compressed stream, so reaching a file means decoding what
// comes before it. Four threads are asked for, and the log must still show one.
TEST_F(ExtractorTest, ASolidPackageIsDecodedByOneThread) {
  const auto volumes = Package(kTree, true);
  UseThreads(4);
  qx::test::LogCapture log;
  Extractor extractor;
  ASSERT_EQ(extractor.Open(volumes, Work(), false).code, 0);
  EXPECT_EQ(extractor.Extract(extractThreads).code, 0);
  qx::test::ExpectTree(work, kTree);
  EXPECT_EQ(log.Count(0, L"threading=1 "), 1u);
}

TEST_F(ExtractorTest, WholeFilesInPlaceAreTrustedOnlyByTheirChecksum) {
  const auto volumes = Package(kTree);
  UseThreads(2);
  {
    // The inner block ends this extractor, and with it its hold on the package, before the file on
    // disk is changed.
    Extractor extractor;
    ASSERT_EQ(extractor.Open(volumes, Work(), false).code, 0);
    ASSERT_EQ(extractor.Extract(extractThreads).code, 0);
  }
  // Same size, one byte changed: only its checksum tells.
  {
    // Opening for both reading and writing keeps the content and the size; writing alone would cut
    // the file to nothing.
    std::fstream file(work / "sub" / "b.bin", std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(1000);
    // XOR with a value other than zero cannot give the old byte back, so the file differs whatever
    // the pattern holds at offset 1000.
    file.put('\x5a' ^ qx::test::PatternFileBytes("sub/b.bin", 900000)[1000]);
  }
  Extractor extractor;
  ASSERT_EQ(extractor.Open(volumes, Work(), false).code, 0);
  // Open already compares the checksums: 3,150,000 - 900,000 leaves 2,250,000 bytes done, and only
  // sub/b.bin has to be extracted again.
  EXPECT_EQ(extractor.GetDoneSize(), TreeSize(kTree) - 900000);
  ASSERT_EQ(extractor.Extract(extractThreads).code, 0);
  qx::test::ExpectTree(work, kTree);

  // Registered as already unpacked: nothing on disk is looked at, everything is done.
  extractor.Stop();
  // With the folder gone, any look at the disk would give a done size of 0, so the full size below
  // can come only from the flag.
  fs::remove_all(work);
  ASSERT_EQ(extractor.Open(volumes, Work(), true).code, 0);
  EXPECT_EQ(extractor.GetDoneSize(), TreeSize(kTree));
  EXPECT_EQ(extractor.GetTotalSize(), TreeSize(kTree));
}

TEST_F(ExtractorTest, DamagedPackagesAreUnusableAndLeaveNothingPartial) {
  const struct {
    const char* what;
    std::function<void(const std::vector<qx::String>&)> damage;
    // The expected ExtractorResult kind as a plain number. The 2 of the missing volume is
    // KIND_FILE_SYSTEM, which the next test checks by name for the same removed volume.
    std::int32_t kind;
    // Null where the case checks no log line.
    const wchar_t* log;
  } cases[] = {
      {"a truncated middle volume",
       [](const auto& v) { fs::resize_file(fs::path(static_cast<const std::wstring&>(v[1])), fs::file_size(fs::path(static_cast<const std::wstring&>(v[1]))) - 5000); }, 1, nullptr},
      {"a truncated last volume",
       [](const auto& v) { fs::resize_file(fs::path(static_cast<const std::wstring&>(v[2])), fs::file_size(fs::path(static_cast<const std::wstring&>(v[2]))) - 100); }, 1, nullptr},
      {"volumes longer than the declared size",
       [](const auto& v) { std::ofstream(fs::path(static_cast<const std::wstring&>(v[2])), std::ios::app | std::ios::binary) << "trailing bytes"; }, 1,
       L"declared physical size"},
      {"a flipped byte in the packed data",
       [](const auto& v) {
         // Offset 400000 lies well inside the first volume of 1,200,000 bytes.
         std::fstream file(fs::path(static_cast<const std::wstring&>(v[0])), std::ios::in | std::ios::out | std::ios::binary);
         file.seekg(400000);
         const char c = static_cast<char>(file.get());
         // Reading moved the position on to 400001. The seek goes back to the same byte, and a
         // file stream also needs one between a read and a write.
         file.seekp(400000);
         file.put(static_cast<char>(c ^ 0x01));
       },
       1, L"failed archive extraction"},
      {"a missing volume", [](const auto& v) { fs::remove(fs::path(static_cast<const std::wstring&>(v[1]))); }, 2, L"error reading volume"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(work);
    // Packed again for each case, because the damage changes the volumes on disk.
    const auto volumes = Package(kTree);
    c.damage(volumes);
    UseThreads(2);
    qx::test::LogCapture log;
    Extractor extractor;
    ExtractorResult result = extractor.Open(volumes, Work(), false);
    // Some damage shows on opening and some only while decoding. The case does not fix which call
    // fails, only the kind and the state that come out of it.
    if (result.code == 0) result = extractor.Extract(extractThreads);
    EXPECT_NE(result.code, 0);
    EXPECT_EQ(result.kind, c.kind);
    EXPECT_EQ(extractor.GetState(), Extractor::STATE_IDLE);
    if (c.log) {
      EXPECT_EQ(log.Count(2, c.log), 1u);
    }
    // How many files were finished before the damage was met may vary, so no particular set is
    // expected here.
    qx::test::ExpectOnlyWholeFiles(work, kTree);
    EXPECT_TRUE(TempFolderEmpty());
  }
}

TEST_F(ExtractorTest, AMissingVolumeNamesTheFileNotFoundError) {
  const auto volumes = Package(kTree);
  fs::remove(fs::path(static_cast<const std::wstring&>(volumes[1])));
  Extractor extractor;
  const ExtractorResult result = extractor.Open(volumes, Work(), false);
  // 0x80070002 is the Windows error 2, file not found, wrapped as an HRESULT. The cast avoids
  // comparing a signed code with an unsigned number.
  EXPECT_EQ(static_cast<std::uint32_t>(result.code), 0x80070002u);
  EXPECT_EQ(result.kind, ExtractorResult::KIND_FILE_SYSTEM);
}

// One small package whose only entry is renamed (or is a link).
class EntryNameTest : public ExtractorTest {
 protected:
  // Only the name of the entry changes. Its content stays the 100 pattern bytes written for a.txt,
  // which the backslash test compares against.
  std::vector<qx::String> RenamedPackage(const std::string& entry) {
    fs::remove_all(dir.Path() / "source");
    fs::remove_all(dir.Path() / "patches");
    qx::test::WriteTree(dir.Path() / "source", {{"a.txt", 100}});
    fs::create_directories(dir.Path() / "patches");
    // The 7z program renames entries only in an archive that is not split.
    const fs::path single = dir.Path() / "patches" / "pkg.7z";
    // EXPECT rather than ASSERT, as the fatal checks of GoogleTest can be used only in functions
    // that return void.
    EXPECT_TRUE(qx::test::Run7z(dir.Path() / "source", {"a", "-t7z", single.string(), "a.txt"}));
    EXPECT_TRUE(qx::test::Run7z(dir.Path() / "patches", {"rn", single.string(), "a.txt", entry}));
    const fs::path volume = dir.Path() / "patches" / "pkg.qxpkg.001";
    fs::rename(single, volume);
    return {volume.wstring()};
  }
  std::vector<qx::String> LinkPackage() {
    fs::remove_all(dir.Path() / "source");
    fs::remove_all(dir.Path() / "patches");
    fs::create_directories(dir.Path() / "source");
    fs::create_directory_symlink(dir.Path() / "outside", dir.Path() / "source" / "link");
    fs::create_directories(dir.Path() / "patches");
    const fs::path archive = dir.Path() / "patches" / "pkg.qxpkg.001";
    // The -snl switch stores the link itself; without it the program would pack what the link
    // points to.
    EXPECT_TRUE(qx::test::Run7z(dir.Path() / "source", {"a", "-t7z", "-snl", archive.string(), "link"}));
    return {archive.wstring()};
  }
};

TEST_F(EntryNameTest, EntriesThatWouldLeaveTheWorkFolderAreRefused) {
  // The folder must exist before the loop: is_empty throws on a missing path, and the link case
  // points here.
  fs::create_directories(dir.Path() / "outside");
  const struct {
    const char* what;
    std::function<std::vector<qx::String>()> make;
  } cases[] = {
      {"a parent step", [&] { return RenamedPackage("../x"); }},
      {"a deeper parent step", [&] { return RenamedPackage("sub/../../x"); }},
      {"an absolute path", [&] { return RenamedPackage((dir.Path() / "outside" / "y").string()); }},
      {"a symbolic link", [&] { return LinkPackage(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(work);
    const auto volumes = c.make();
    qx::test::LogCapture log;
    Extractor extractor;
    // The refusal has to come from Open, before anything is extracted, so Extract is not called
    // here.
    const ExtractorResult result = extractor.Open(volumes, Work(), false);
    EXPECT_NE(result.code, 0);
    EXPECT_EQ(result.kind, ExtractorResult::KIND_ARCHIVE);
    EXPECT_EQ(log.Count(2, L"refused"), 1u);
    EXPECT_TRUE(fs::is_empty(dir.Path() / "outside"));
    // Both parent cases aim at this path: from client/pkg.qxpkg, ../x gives client/x, and
    // sub/../../x goes into sub and two steps up to client/x again.
    EXPECT_FALSE(fs::exists(work.parent_path() / "x"));
  }
}

// On Linux a backslash is an ordinary character in a file name. Unless it is converted, the result
// would be one file called sub\win.txt instead of win.txt in the folder sub.
TEST_F(EntryNameTest, BackslashesSeparateFolders) {
  const auto volumes = RenamedPackage("sub\\win.txt");
  Extractor extractor;
  ASSERT_EQ(extractor.Open(volumes, Work(), false).code, 0);
  ASSERT_EQ(extractor.Extract(extractThreads).code, 0);
  EXPECT_EQ(qx::test::ReadWhole(work / "sub" / "win.txt"), qx::test::PatternFileBytes("a.txt", 100));
}

// kTree has sub/b.bin and sub/deeper/c.bin, so a write that followed the planted link would land
// in outside.
TEST_F(EntryNameTest, ALinkInTheWorkFolderNeverRedirectsAWrite) {
  const auto volumes = Package(kTree);
  fs::create_directories(dir.Path() / "outside");
  const struct {
    const char* what;
    bool plantBeforeOpen;
  } cases[] = {{"planted before the check", true}, {"planted after the check", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(work);
    fs::create_directories(work);
    if (c.plantBeforeOpen) fs::create_directory_symlink(dir.Path() / "outside", work / "sub");
    Extractor extractor;
    ExtractorResult result = extractor.Open(volumes, Work(), false);
    // Checking the folder in Open alone would miss this link, so the extraction has to notice it
    // too. The call also relies on Open not having created work/sub, since making a link over an
    // existing folder throws.
    if (!c.plantBeforeOpen) fs::create_directory_symlink(dir.Path() / "outside", work / "sub");
    if (result.code == 0) result = extractor.Extract(extractThreads);
    EXPECT_NE(result.code, 0);
    EXPECT_TRUE(fs::is_empty(dir.Path() / "outside"));
    EXPECT_TRUE(TempFolderEmpty());
  }
}

TEST_F(ExtractorTest, AStopMidWayLeavesWholeFilesAndARerunCompletes) {
  FileTree tree = kTree;
  tree.erase("empty.txt");  // the first file done must count in the rerun's done size
  const auto volumes = Package(tree);
  // With one thread, holding the hook holds the whole extraction.
  UseThreads(1);
  // Written on the extraction thread and read here, hence atomic. It is declared before the
  // extractor, whose hook refers to it.
  std::atomic<bool> reached{false};
  Extractor extractor;
  extractor.SetItemDoneHookForTesting([&](ArchiveProcessingInfo& info, const EXTRACT_ITEM_INFO&) {
    reached = true;
    // Holds the extraction after its first file until the stop has been asked for.
    qx::test::WaitFor([&] { return info.IsStopRequested(); });
    return qx::S_OK;
  });
  ASSERT_EQ(extractor.Open(volumes, Work(), false).code, 0);
  // Extract blocks until it ends, so it needs its own thread for Stop to be called meanwhile. A
  // deferred launch would not start before get.
  auto extraction = std::async(std::launch::async, [&] { return extractor.Extract(extractThreads); });
  ASSERT_TRUE(qx::test::WaitFor([&] { return reached.load(); }));
  qx::test::LogCapture log;
  EXPECT_EQ(extractor.Stop().code, 0);
  // The time limit turns a stop that is not obeyed into a failed test.
  ASSERT_EQ(extraction.wait_for(30s), std::future_status::ready);
  const ExtractorResult result = extraction.get();
  // A stop is told apart from a failure: the code is kAbort, but the kind is none and no failure
  // is logged.
  EXPECT_EQ(result.code, kAbort);
  EXPECT_EQ(result.kind, ExtractorResult::KIND_NONE);
  EXPECT_EQ(log.Count(2, L"failed archive extraction"), 0u);
  EXPECT_EQ(extractor.GetState(), Extractor::STATE_IDLE);
  EXPECT_FALSE(qx::test::ReadTree(work).empty());
  qx::test::ExpectOnlyWholeFiles(work, tree);
  EXPECT_TRUE(TempFolderEmpty());

  // Left in place, the hook would make the rerun wait after its files for a stop that does not
  // come.
  extractor.SetItemDoneHookForTesting(nullptr);
  ASSERT_EQ(extractor.Open(volumes, Work(), false).code, 0);
  // The file finished before the stop is recognized on opening. It has bytes, as empty.txt was
  // taken out, so the done size is above 0.
  EXPECT_GT(extractor.GetDoneSize(), 0u);
  ASSERT_EQ(extractor.Extract(extractThreads).code, 0);
  qx::test::ExpectTree(work, tree);
}

// The module runs out of memory on one of two threads: that thread is given up and
// the rest of its chunk goes to the other, which extracts every file without
// counting any byte twice. Out of memory again, on the last thread, fails.
TEST_F(ExtractorTest, AThreadOutOfMemoryIsGivenUpAndTheOtherFinishes) {
  const auto volumes = Package(kTree);
  // The thread is given up right after the named file (any file: empty) is in place;
  // the module has not reported that file's last bytes yet, and they must still count.
  const struct {
    const wchar_t* at;
    int failures;
    qx::HRESULT code;
  } cases[] = {{L"", 1, qx::S_OK},
               {L"empty.txt", 1, qx::S_OK},
               {L"name with blanks.dat", 1, qx::S_OK},
               {L"a.bin", 1, qx::S_OK},
               {L"d.bin", 1, qx::S_OK},
               {L"", 2, sz::E_OUTOFMEMORY}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.failures << " at " << qx::String(c.at).ToUtf8());
    fs::remove_all(work);
    std::atomic<int> left{c.failures};
    UseThreads(2);
    qx::test::LogCapture log;
    Extractor extractor;
    extractor.SetItemDoneHookForTesting([&](ArchiveProcessingInfo&, const EXTRACT_ITEM_INFO& item) {
      if (*c.at != L'\0' && item.name != qx::String(c.at)) return qx::S_OK;
      // fetch_sub returns the value before the subtraction. With 1 failure the first call sees 1
      // and fails, and the next sees 0 and passes; with 2, the first two calls fail. Being atomic,
      // it cannot give the same failure to both threads.
      return left.fetch_sub(1) > 0 ? sz::E_OUTOFMEMORY : qx::S_OK;
    });
    ASSERT_EQ(extractor.Open(volumes, Work(), false).code, 0);
    const ExtractorResult result = extractor.Extract(extractThreads);

    EXPECT_EQ(result.code, c.code);
    // Together the two counts say that one thread was given up and one stayed. With two failures
    // the second adds no such line, as the last thread ends the extraction with the error instead.
    EXPECT_EQ(log.Count(1, L"Suppressing thread, active: "), 1u);
    EXPECT_EQ(log.Count(1, L"Suppressing thread, active: 1"), 1u);
    if (c.code == qx::S_OK) {
      qx::test::ExpectTree(work, kTree);
      EXPECT_EQ(extractor.GetDoneSize(), extractor.GetTotalSize());
    } else {
      qx::test::ExpectOnlyWholeFiles(work, kTree);
    }
    EXPECT_TRUE(TempFolderEmpty());
  }
}

// A second archive object that cannot open the package (its volumes are gone; the
// first holds them open) leaves the extraction to the first one, on one thread.
TEST_F(ExtractorTest, ASecondHandleThatCannotOpenLeavesTheExtractionToTheFirst) {
  const auto volumes = Package(kTree);
  UseThreads(2);
  Extractor extractor;
  ASSERT_EQ(extractor.Open(volumes, Work(), false).code, 0);
  // On Linux this removes only the names. The first handle reads on through its open files, while
  // a second one has to open by path and fails.
  for (const qx::String& volume : volumes) fs::remove(fs::path(static_cast<const std::wstring&>(volume)));
  qx::test::LogCapture log;
  const ExtractorResult result = extractor.Extract(extractThreads);

  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(log.Count(2, L"Failed opening additional archive handle for "), 1u);
  EXPECT_EQ(log.Count(2, L", threading 1"), 1u);
  EXPECT_EQ(log.Count(0, L"threading=1 "), 1u);
  qx::test::ExpectTree(work, kTree);
  EXPECT_EQ(extractor.GetDoneSize(), extractor.GetTotalSize());
}

TEST_F(ExtractorTest, OpenIsRefusedUntilThePackageIsClosed) {
  const auto volumes = Package({{"a.bin", 1000}});
  Extractor extractor;
  ASSERT_EQ(extractor.Open(volumes, Work(), false).code, 0);
  qx::test::LogCapture log;
  const ExtractorResult again = extractor.Open(volumes, Work(), false);
  EXPECT_EQ(again.code, kAbort);
  EXPECT_EQ(again.kind, ExtractorResult::KIND_CALL);
  EXPECT_EQ(extractor.GetState(), Extractor::STATE_OPENED);
  // An empty volume list is refused as a wrong call as well, but not with the state message, which
  // is why the count below stays at 1.
  EXPECT_EQ(extractor.Open({}, Work(), false).kind, ExtractorResult::KIND_CALL);
  EXPECT_EQ(log.Count(1, L"Internal extraction error: Insufficient state for extractor opening"), 1u);
}

TEST(SevenZipLibraryTest, AModuleOfAnotherLayoutIsRefused) {
  SevenZipLibrary& library = SevenZipLibrary::Instance();
  // The library is one object for the process and may be loaded by an earlier test. Unloading
  // gives a known start, in which CreateObject must fail.
  library.Unload();
  void* object = nullptr;
  EXPECT_EQ(library.CreateObject(qx::archive::sz::CLSID_Format7z, qx::archive::sz::IID_IInArchive, &object), qx::E_FAIL);

  library.SetFallbackFolderForTesting(fs::path(QX_FAKE_7Z_FOLDER).wstring());
  qx::test::LogCapture log;
  Handle handle;
  std::int32_t kind = 0;
  // These paths need not exist: the module is refused before any volume is opened, and the failure
  // is reported as a file system one.
  EXPECT_EQ(handle.Open({L"/nowhere/p.qxpkg.001"}, L"/nowhere/work", &kind), qx::E_FAIL);
  EXPECT_EQ(kind, ExtractorResult::KIND_FILE_SYSTEM);
  EXPECT_EQ(log.Count(2, L"patch extraction. failed 7z.dll library loading"), 1u);
  EXPECT_FALSE(library.IsLoaded());

  // The folder setting outlives the test, so the real module is put back for those that run after
  // it. The second Load shows that loading a loaded module succeeds.
  library.SetFallbackFolderForTesting(L"/usr/lib/p7zip/");
  EXPECT_TRUE(library.Load(L"7z.dll"));
  EXPECT_TRUE(library.Load(L"7z.dll"));
  EXPECT_TRUE(library.IsLoaded());
}

}  // namespace
