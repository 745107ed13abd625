// The unpack action on packages made by the 7z program: packages unpacked one after
// another with their completion alerts and outcomes and progress, packages already
// unpacked, unusable packages, a full disk, and an action deleted in the middle of
// its work.
#include "Actions/Install/ActionUnpack.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>

#include "Actions/Run/qxAlertFamilies.h"
#include "Archive/ExtractionPool.h"
#include "Base/qxPathVariables.h"
#include "Support/ScopedPathVariables.h"
#include "Support/SevenZipPackages.h"
#include "Support/TempDir.h"
#include "Support/WaitFor.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qx::PatchInfo;
using qx::test::FileTree;

// With the 500000 that Package hands to MakePackage, this tree of 1,600,000 bytes has to give at
// least three volumes, as the first test asserts. The damage cases rely on that: their v[1] is
// then neither the first volume nor the last. The empty file adds nothing to the sizes.
const FileTree kFirst = {{"a.bin", 600000}, {"sub/b.bin", 800000}, {"sub/c/d.bin", 200000}, {"e.txt", 0}};
const FileTree kSecond = {{"x.bin", 300000}, {"y/z.bin", 400000}};

// Gives the unpacked size that GetPackageSize and the progress are held against: 600000 + 800000 +
// 200000 + 0 = 1600000 for kFirst and 700000 for kSecond. The totals differ, so two packages mixed
// up would show.
std::uint64_t TreeSize(const FileTree& files) {
  std::uint64_t total = 0;
  for (const auto& [name, size] : files) total += size;
  return total;
}

using Outcome = ActionUnpack::Outcome;

// An outcome as the tests compare it.
struct Told {
  Outcome::Kind kind;
  std::int32_t package;
  std::int32_t code;
  bool operator==(const Told&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Told.
// Without it a failed comparison would print raw bytes.
void PrintTo(const Told& told, std::ostream* out) {
  *out << "{kind " << static_cast<int>(told.kind) << ", package " << told.package << ", code " << told.code << "}";
}

// Leaves out the texts of the outcome, what and detail; the tests that care compare those with the
// alert's own words.
Told TellOf(const Outcome& outcome) { return {outcome.kind, outcome.package, outcome.code}; }

// Owns what an action handed out during a run, in the order it came.
struct Posted {
  std::vector<std::unique_ptr<qx::Alert>> alerts;
  std::vector<Outcome> outcomes;
  std::vector<Told> Tells() const {
    std::vector<Told> told;
    for (const Outcome& outcome : outcomes) told.push_back(TellOf(outcome));
    return told;
  }
  // Picks the alerts that are a T or derived from it, in their order. The pointers are borrowed
  // and hold only as long as the Posted that owns the alerts. A null entry casts to null and is
  // passed over.
  template <typename T>
  std::vector<const T*> Of() const {
    std::vector<const T*> found;
    for (const auto& alert : alerts)
      if (const T* typed = dynamic_cast<const T*>(alert.get())) found.push_back(typed);
    return found;
  }
};

class ActionUnpackTest : public ::testing::Test {
 protected:
  // Members are built in the order of their declaration: dir has to come before game and patches,
  // which are derived from it, and savedPaths is in place before this body changes the
  // process-wide PathVariables.
  ActionUnpackTest() : game(dir.Path() / "game"), patches(dir.Path() / "patches") {
    fs::create_directories(game);
    auto& paths = qx::utils::PathVariables::Instance();
    paths.SetWorkingDirUnc(game.wstring().c_str());
    paths.SetPatchPath(patches.wstring().c_str());
    context.patchFolder = patches.wstring();
    context.unpackThreads = 4;
  }

  // The package "<name>.qxpkg" of the tree, described as the update answer describes it.
  std::shared_ptr<PatchInfo::PatchArchive> Package(const std::string& name, const FileTree& files, bool solid = false) {
    // Each name gets a source folder of its own, so packages that live side by side in a test need
    // different names.
    const fs::path source = dir.Path() / ("source_" + name);
    qx::test::WriteTree(source, files);
    auto archive = std::make_shared<PatchInfo::PatchArchive>(qx::String(name.c_str()));
    for (const fs::path& path : qx::test::MakePackage(source, patches, name, 500000, solid)) {
      auto volume = std::make_shared<PatchInfo::ArchiveVolumeFile>();
      // The number runs on from one package to the next, so no two volumes of a test share an
      // index.
      volume->index = nextIndex++;
      volume->name = path.filename().wstring();
      // Taken from the file as packed. A test that damages a volume afterwards leaves this
      // declared size as it was, and that mismatch is what some of the damage cases are about.
      volume->size = fs::file_size(path);
      volume->patchid = archive->GetPatchId();
      archive->AddVolume(volume);
    }
    return archive;
  }

  // In spite of its extension this is the folder the tree is unpacked into. Its last part, such as
  // "first.qxpkg", is what the alerts give as their item.
  qx::String Work(const std::string& name) const { return (game / "UpdatesData" / "client" / (name + ".qxpkg")).wstring(); }
  fs::path WorkPath(const std::string& name) const { return fs::path(static_cast<const std::wstring&>(Work(name))); }

  // Plays the owner of the action: one Run per turn, then both queues emptied. Emptying after Run,
  // in the same turn, also collects what the finishing Run posts. IsFailed is expected to stay
  // false even when a package is bad, because such a failure is told by alert and outcome.
  static Posted RunToEnd(ActionUnpack& action) {
    Posted posted;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!action.IsFinished() && std::chrono::steady_clock::now() < deadline) {
      action.Run();
      while (auto alert = action.PopAlert()) posted.alerts.push_back(std::move(alert));
      while (auto outcome = action.TakeOutcome()) posted.outcomes.push_back(std::move(*outcome));
      std::this_thread::yield();
    }
    // EXPECT and not ASSERT, as GoogleTest's fatal assertions cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(action.IsFinished());
    EXPECT_FALSE(action.IsFailed());
    return posted;
  }

  qx::test::TempDir dir;
  fs::path game;
  fs::path patches;
  qx::test::ScopedPathVariables savedPaths;  // the folders set above go with the test
  UpdateContext context;
  std::int32_t nextIndex = 0;
};

TEST_F(ActionUnpackTest, PackagesAreUnpackedInTurnWithProgressAndCompletionAlerts) {
  const auto first = Package("first", kFirst);
  const auto second = Package("second", kSecond, true);
  ASSERT_GE(first->GetVolumes().size(), 3u);
  ActionUnpack action(L"client", context);
  // The ids count from 1 in the order of adding, and the completion alerts carry them as their
  // context.
  EXPECT_EQ(action.AddPackage(first, Work("first"), false), 1);
  EXPECT_EQ(action.AddPackage(second, Work("second"), false), 2);
  EXPECT_EQ(action.GetPackageSize(1), TreeSize(kFirst));
  EXPECT_EQ(action.GetPackageSize(2), TreeSize(kSecond));
  // An id that was not given out has size zero.
  EXPECT_EQ(action.GetPackageSize(3), 0u);
  EXPECT_EQ(action.GetProgress(), 0.0);

  const Posted posted = RunToEnd(action);
  const auto completed = posted.Of<qx::unpack_complete_alert>();
  ASSERT_EQ(completed.size(), 2u);
  // The total matches the number of completion alerts, so no alert of another type slipped in.
  ASSERT_EQ(posted.alerts.size(), 2u);
  EXPECT_EQ(completed[0]->GetContext(), 1u);
  EXPECT_EQ(completed[0]->GetItem(), L"first.qxpkg");
  EXPECT_EQ(completed[1]->GetContext(), 2u);
  EXPECT_EQ(completed[1]->GetItem(), L"second.qxpkg");
  EXPECT_EQ(posted.Tells(), (std::vector<Told>{{Outcome::Kind::Unpacked, 1, 0}, {Outcome::Kind::Unpacked, 2, 0}}));
  EXPECT_EQ(action.GetProgress(), 1.0);
  qx::test::ExpectTree(WorkPath("first"), kFirst);
  qx::test::ExpectTree(WorkPath("second"), kSecond);
}

TEST_F(ActionUnpackTest, PackagesAlreadyUnpackedAreNotExtractedAndCountFully) {
  const auto done = Package("done", kFirst);
  const auto gone = Package("gone", kSecond);
  const auto pending = Package("pending", kSecond);
  // Only the files go; the description still lists the volumes and their sizes, which the estimate
  // at the end of the test needs.
  for (const qx::String& path : gone->GetVolumePathsIn(context.patchFolder)) {
    fs::remove(fs::path(static_cast<const std::wstring&>(path)));
  }

  ActionUnpack action(L"client", context);
  ASSERT_EQ(action.AddPackage(done, Work("done"), true), 1);
  ASSERT_EQ(action.AddPackage(gone, Work("gone"), true), 2);  // its volumes cannot be opened: no error
  ASSERT_EQ(action.AddPackage(pending, Work("pending"), false), 3);
  EXPECT_EQ(action.PopAlert(), nullptr);
  EXPECT_FALSE(action.TakeOutcome());
  EXPECT_EQ(action.GetPackageSize(1), TreeSize(kFirst));
  EXPECT_EQ(action.GetPackageSize(2), 0u);
  // The finished package counts in full, the one without volumes not yet at all: 1600000 /
  // (1600000 + 700000), about 0.70.
  EXPECT_DOUBLE_EQ(action.GetProgress(),
                   static_cast<double>(TreeSize(kFirst)) / static_cast<double>(TreeSize(kFirst) + TreeSize(kSecond)));

  const Posted posted = RunToEnd(action);
  const auto completed = posted.Of<qx::unpack_complete_alert>();
  ASSERT_EQ(completed.size(), 1u);
  EXPECT_EQ(completed[0]->GetContext(), 3u);
  EXPECT_EQ(posted.Tells(), (std::vector<Told>{{Outcome::Kind::Unpacked, 3, 0}}));
  // The test did not create this folder, so its absence shows that nothing was extracted for a
  // package added as unpacked.
  EXPECT_FALSE(fs::exists(WorkPath("done")));
  EXPECT_FALSE(fs::exists(WorkPath("gone")));
  qx::test::ExpectTree(WorkPath("pending"), kSecond);
  // The package whose volumes are gone is sized by the others' unpacked-to-packed ratio.
  const double ratio = static_cast<double>(TreeSize(kFirst) + TreeSize(kSecond)) /
                       static_cast<double>(done->GetSize() + pending->GetSize());
  // The size was zero before the run and is an estimate now. The fraction is dropped, so the floor
  // has to be here as well.
  EXPECT_EQ(action.GetPackageSize(2), static_cast<std::uint64_t>(std::floor(static_cast<double>(gone->GetSize()) * ratio)));
  EXPECT_EQ(action.GetProgress(), 1.0);
}

TEST_F(ActionUnpackTest, UnusablePackagesAreReportedAsTheArchivesFault) {
  // Changes one bit at offset 300000 and keeps the length, so sizes alone cannot give the damage
  // away. The volume must be longer than that offset. The second seek is needed because get()
  // moved on by one byte, and because a file stream wants a seek between reading and writing.
  const auto flip = [](const qx::String& volume) {
    std::fstream file(fs::path(static_cast<const std::wstring&>(volume)), std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(300000);
    const char c = static_cast<char>(file.get());
    file.seekp(300000);
    file.put(static_cast<char>(c ^ 0x40));
  };
  // The first three cases change a volume's length or remove it, and AddPackage refuses them at
  // once. The flipped byte leaves names and sizes as declared, so it comes to light only in the
  // extraction.
  const struct {
    const char* what;
    std::function<void(const std::vector<qx::String>&)> damage;
    bool opens;        // AddPackage accepts it; the extraction finds the damage
    std::int32_t kind;  // the alert's number
  } cases[] = {
      {"volumes longer than the declared size",
       [](const auto& v) { std::ofstream(fs::path(static_cast<const std::wstring&>(v.back())), std::ios::app) << "xx"; },
       false, 1},
      {"a truncated volume",
       [](const auto& v) {
         const fs::path path(static_cast<const std::wstring&>(v[1]));
         fs::resize_file(path, fs::file_size(path) / 2);
       },
       false, 1},
      {"a missing volume", [](const auto& v) { fs::remove(fs::path(static_cast<const std::wstring&>(v[1]))); }, false, 2},
      {"a flipped byte", [&](const auto& v) { flip(v[0]); }, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Files unpacked in the case before would otherwise be taken for this one's.
    fs::remove_all(game / "UpdatesData");
    const auto bad = Package("bad", kFirst);
    const auto next = Package("next", kSecond);
    // Damage comes after Package, which reads the sizes from the volumes on disk.
    c.damage(bad->GetVolumePathsIn(context.patchFolder));

    ActionUnpack action(L"client", context);
    const std::int32_t id = action.AddPackage(bad, Work("bad"), false);
    Posted posted;
    if (c.opens) {
      ASSERT_EQ(id, 1);
      ASSERT_EQ(action.AddPackage(next, Work("next"), false), 2);
      posted = RunToEnd(action);
      const auto errors = posted.Of<qx::unpack_file_extract_error>();
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0]->GetErrorValue(), c.kind);
      EXPECT_EQ(errors[0]->GetContext(), 1u);
      EXPECT_EQ(errors[0]->GetItem(), L"bad.qxpkg");
      EXPECT_FALSE(errors[0]->GetFile().empty());
      // The outcome tells the step what the alert tells the log, in its words.
      ASSERT_EQ(posted.Tells(), (std::vector<Told>{{Outcome::Kind::Failed, 1, c.kind}}));
      EXPECT_EQ(posted.outcomes[0].what, qx::String(errors[0]->GetName()));
      EXPECT_EQ(posted.outcomes[0].detail, errors[0]->GetDetail());
      // The failure ends the action: the next package is not started.
      EXPECT_FALSE(fs::exists(WorkPath("next")));
    } else {
      EXPECT_EQ(id, -1);
      // No Run is needed here: the refusal has posted its alert by the time AddPackage returns.
      // Should there be none, a null goes into the list, Of skips it and the count below fails
      // without a crash.
      posted.alerts.push_back(action.PopAlert());
      while (auto outcome = action.TakeOutcome()) posted.outcomes.push_back(std::move(*outcome));
      const auto errors = posted.Of<qx::unpack_extractor_error>();
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0]->GetErrorValue(), c.kind);
      // The refused package is still told as number 1, though AddPackage returned -1.
      EXPECT_EQ(errors[0]->GetContext(), 1u);
      EXPECT_EQ(errors[0]->GetItem(), L"bad.qxpkg");
      ASSERT_EQ(posted.Tells(), (std::vector<Told>{{Outcome::Kind::Failed, 1, c.kind}}));
      EXPECT_EQ(posted.outcomes[0].what, qx::String(errors[0]->GetName()));
      EXPECT_EQ(posted.outcomes[0].detail, errors[0]->GetDetail());
    }
    EXPECT_TRUE(posted.Of<qx::unpack_complete_alert>().empty());
    qx::test::ExpectOnlyWholeFiles(WorkPath("bad"), kFirst);
  }
}

TEST_F(ActionUnpackTest, AFullDiskIsReportedAsSuch) {
  // This style starts the test program anew for the child and does not merely fork, which matters
  // where threads may be running. The child repeats the test up to EXPECT_EXIT and so makes a
  // package of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto package = Package("big", kFirst);
  // In a child whose file size limit plays the full disk: exit 7 for the disk-full
  // alert and nothing else, 1 for anything other.
  const auto child = [&] {
    // By default this signal ends the process; ignored, it lets the write fail with an error the
    // action can report.
    std::signal(SIGXFSZ, SIG_IGN);
    // Below the 200000 bytes of the smallest file with content, so none of those can be written
    // whole. It is set after the package is made, whose volumes would run into it too.
    const rlimit limit{100000, 100000};
    setrlimit(RLIMIT_FSIZE, &limit);
    ActionUnpack action(L"client", context);
    if (action.AddPackage(package, Work("big"), false) != 1) std::_Exit(2);
    const Posted posted = RunToEnd(action);
    const auto full = posted.Of<qx::file_disk_full_error>();
    // A full disk is told with package 0, not with the id of the package at work. The comparison
    // comes first, so outcomes[0] is read only when there is exactly one outcome.
    const bool toldAsFull = posted.Tells() == std::vector<Told>{{Outcome::Kind::DiskFull, 0, 0}} &&
                            posted.outcomes[0].what == qx::String(full.empty() ? L"" : full[0]->GetName());
    const bool onlyDiskFull =
        toldAsFull && full.size() == 1 && posted.alerts.size() == 1 && !fs::exists(WorkPath("big") / "a.bin");
    std::_Exit(onlyDiskFull ? 7 : 1);
  };
  // The child's own folders go with this one.
  const qx::test::TempRootForChildren childFolders;
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(7), "");
}

TEST_F(ActionUnpackTest, DeletingTheActionMidWayStopsItAndARerunCompletes) {
  context.unpackThreads = 1;
  FileTree tree = kFirst;
  // Were the empty file the first one done, the rerun could start with zero bytes to its credit,
  // and the check for progress above zero would fail.
  tree.erase("e.txt");
  const auto package = Package("pkg", tree);
  std::atomic<bool> reached{false};
  {
    auto action = std::make_unique<ActionUnpack>(L"client", context);
    // Holds the extraction at a finished item until a stop is requested, so the deletion surely
    // falls in the middle of the work. The hook writes to reached, which is therefore declared
    // outside the block of the action.
    action->SetItemDoneHookForTesting([&](qx::archive::ArchiveProcessingInfo& info, const qx::archive::EXTRACT_ITEM_INFO&) {
      reached = true;
      qx::test::WaitFor([&] { return info.IsStopRequested(); });
      return qx::S_OK;
    });
    ASSERT_EQ(action->AddPackage(package, Work("pkg"), false), 1);
    action->Run();  // starts the unpack thread
    ASSERT_TRUE(qx::test::WaitFor([&] { return reached.load(); }));
    action->Run();
    EXPECT_FALSE(action->IsFinished());
    EXPECT_EQ(action->PopAlert(), nullptr);
    EXPECT_FALSE(action->TakeOutcome());
    // Deleted on another thread so that the wait can be timed. The future is declared after the
    // action and its destructor waits for the task, so the pointer outlives its use there.
    auto deletion = std::async(std::launch::async, [&] { action.reset(); });
    ASSERT_EQ(deletion.wait_for(30s), std::future_status::ready);
  }
  qx::test::ExpectOnlyWholeFiles(WorkPath("pkg"), tree);
  EXPECT_TRUE(!fs::exists(game / "UpdatesData" / "temp") || fs::is_empty(game / "UpdatesData" / "temp"));

  ActionUnpack rerun(L"client", context);
  ASSERT_EQ(rerun.AddPackage(package, Work("pkg"), false), 1);
  // Above zero before the first Run: AddPackage already counts what the interrupted action left in
  // the work folder.
  EXPECT_GT(rerun.GetProgress(), 0.0);
  const Posted posted = RunToEnd(rerun);
  EXPECT_EQ(posted.Of<qx::unpack_complete_alert>().size(), 1u);
  EXPECT_EQ(posted.Tells(), (std::vector<Told>{{Outcome::Kind::Unpacked, 1, 0}}));
  qx::test::ExpectTree(WorkPath("pkg"), tree);
}

}  // namespace
