// What a difference file's decode needs, read from the file itself: the memory the
// decodes ahead count against their budget, the room the disk-full text asks for,
// and a header that asks for more than the two files need, refused as damage.
#include <gtest/gtest.h>

#include "Actions/Install/BinDiffRebuilder.h"
#include "Actions/Install/DiffDecodeAhead.h"
#include "Base/qxLog.h"
#include "Base/qxUniqueNames.h"
#include "InstallTestSupport.h"
#include "Platform/Text.h"
#include "Support/ZstdFrameHeader.h"

namespace {

using qx::String;
using qx::test::Content;
using qx::test::InstallTest;
using qx::test::ReadBytes;
using qx::test::WriteBytes;
namespace fs = std::filesystem;
constexpr std::uint64_t kMiB = 1 << 20;

class InstallDecodeNeedsTest : public InstallTest {
 protected:
  fs::path Patch() const { return work / "client_1_2"; }

  // An installed file of a few kilobytes and the difference file that makes it grow
  // by grown bytes; returns the difference file.
  fs::path Grow(const std::string& relative, const std::string& method, std::size_t grown) {
    const std::string oldBytes = Content(relative, 4096, 1);
    WriteBytes(game / relative, oldBytes);
    return MakeDiff(Patch(), relative, method, oldBytes, oldBytes + std::string(grown, 'g'));
  }

  static const pnxdiff::PnxdiffModule& Module() {
    static pnxdiff::PnxdiffModule module;
    if (!module.IsLoaded()) {
      EXPECT_TRUE(module.Load(fs::path(PNXDIFF_MODULE_DIR).wstring() + L"/"));
    }
    return module;
  }

  static BinDiffRebuilder::DecodeNeeds NeedsOf(const pnxdiff::PnxdiffModule& module, const fs::path& diff,
                                               const fs::path& installed) {
    return BinDiffRebuilder::NeedsOf(module, String(diff.wstring()), String(installed.wstring()),
                                     String(diff.extension().wstring()));
  }
};

// A file that grows to 24 MiB from 4 KiB: its decode holds a window over the whole
// rebuilt file, and the rebuilt file takes its size; a library that cannot tell
// leaves the estimate by the installed file.
TEST_F(InstallDecodeNeedsTest, TheDifferenceFileSaysWhatItsDecodeNeeds) {
  const fs::path diff = Grow("data/big.pak", "bdiff", 24 << 20);
  const std::uint64_t rebuilt = 4096 + (24 << 20);
  const BinDiffRebuilder::DecodeNeeds needs = NeedsOf(Module(), diff, game / "data/big.pak");
  EXPECT_GE(needs.memory, rebuilt);
  EXPECT_LE(needs.memory, rebuilt + 4 * kMiB);
  EXPECT_EQ(needs.disk, rebuilt);

  const pnxdiff::PnxdiffModule unloaded;
  const BinDiffRebuilder::DecodeNeeds guessed = NeedsOf(unloaded, diff, game / "data/big.pak");
  EXPECT_EQ(guessed.memory, BinDiffRebuilder::EstimatedDecodeMemory(L".bdiff", 4096));
  EXPECT_EQ(guessed.disk, std::max<std::uint64_t>(4096, fs::file_size(diff)));
}

// The budget counts each decode by its difference file: one that needs more than the
// budget runs alone (the most counted at once is its own figure), the others run
// beside each other within the budget, and every file is rebuilt.
TEST_F(InstallDecodeNeedsTest, ADecodeOverTheBudgetRunsAlone) {
  struct File {
    std::string relative;
    std::string method;
    std::size_t grown;
  };
  const std::vector<File> files = {{"a.pak", "rdiff", 1 << 20}, {"b.pak", "rdiff", 1 << 20},
                                   {"c.pak", "bdiff", 24 << 20}, {"d.pak", "rdiff", 1 << 20},
                                   {"e.pak", "rdiff", 1 << 20}};
  constexpr std::uint64_t kBudget = 20 * kMiB;  // two streaming decodes of 8 MiB fit, the large one alone does not
  std::vector<DiffDecodeAhead::Task> tasks;
  std::uint64_t largest = 0;
  for (const File& f : files) {
    const fs::path diff = Grow(f.relative, f.method, f.grown);
    DiffDecodeAhead::Task task;
    task.diff = String(diff.wstring());
    task.source = String((game / f.relative).wstring());
    task.memory = NeedsOf(Module(), diff, game / f.relative).memory;
    largest = std::max(largest, task.memory);
    tasks.push_back(task);
  }
  ASSERT_GT(largest, kBudget);
  DiffDecodeAhead ahead(Module(), tasks, 4, kBudget, [] { return false; });
  for (const File& f : files) {
    SCOPED_TRACE(f.relative);
    const auto outcome = ahead.TakeNext({});
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->Usable());
    EXPECT_EQ(fs::file_size(fs::path(static_cast<const std::wstring&>(outcome->temp))), 4096 + f.grown);
  }
  EXPECT_EQ(ahead.PeakMemoryInUse(), largest);
}

// A header that asks for a window far beyond what the installed and the rebuilt file
// need is damage: the file is skipped as any damaged difference file (the part marked
// for an integrity check), with whatever number of decode threads.
TEST_F(InstallDecodeNeedsTest, AWindowBeyondWhatTheFilesNeedIsRefusedAsDamage) {
  for (const unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    ResetWorld();
    const fs::path diff = Grow("maps/huge.map", "bdiff", 100000);
    Grow("maps/fine.map", "bdiff", 100000);
    WriteBytes(diff, qx::test::WithWindowLog(ReadBytes(diff), 31));
    WriteBytes(Patch() / ".unpack", "");

    auto action = MakeAction(L"client");
    action->SetDecodeThreadsForTesting(threads);
    action->AddPatch(Patch().wstring());
    RunToEnd(*action);

    EXPECT_FALSE(action->IsFailed());
    EXPECT_TRUE(IntegrityRequested(L"client"));
    EXPECT_EQ(log.Count(LOG_ERROR, L"bad magic number at start of stream"), 1u);
    EXPECT_TRUE(ReadBytes(game / "maps/huge.map") == Content("maps/huge.map", 4096, 1));
    EXPECT_EQ(fs::file_size(game / "maps/fine.map"), 4096u + 100000u);
    EXPECT_FALSE(fs::exists(diff));
  }
}

// The disk fills while the first of three growing files is rebuilt: the player is told
// the room the three rebuilt files take, as their difference files give it.
TEST_F(InstallDecodeNeedsTest, TheDiskFullAmountIsWhatTheRebuiltFilesTake) {
  for (const std::string name : {"a.pak", "b.pak", "c.pak"}) Grow(name, "bdiff", 600000);
  WriteBytes(Patch() / ".unpack", "");
  qx::utils::UniqueNames::Instance().SetSourceForTesting([] { return 0x00f011edu; });
  fs::create_directories(game / "UpdatesData/temp");
  fs::create_symlink("/dev/full", game / "UpdatesData/temp/a.pak.00f011ed.temp");

  auto action = MakeAction(L"client");
  action->SetDecodeThreadsForTesting(1);
  action->AddPatch(Patch().wstring());
  RunToEnd(*action);
  qx::utils::UniqueNames::Instance().SetSourceForTesting(nullptr);

  EXPECT_TRUE(action->IsFailed());
  ASSERT_EQ(posts.critical.size(), 1u);
  const std::string told = qx::platform::ToUtf8(posts.critical[0]);
  // 3 x 604096 bytes.
  EXPECT_NE(told.find("\".<BR>1.73 MB required."), std::string::npos) << told;
}

}  // namespace
