// What a difference file's decode needs, read from the file itself (every frame or
// window of it): the memory the decodes ahead count against their budget, the room
// the disk-full text asks for, and damage (a header that asks for more than the two
// files need, a frame beyond its declared size), skipped and logged as such.
#include <gtest/gtest.h>

#include "Actions/Install/BinDiffRebuilder.h"
#include "Actions/Install/DiffDecodeAhead.h"
#include "Base/qxLog.h"
#include "Base/qxUniqueNames.h"
#include "InstallTestSupport.h"
#include "Platform/Text.h"
#include "Support/ZstdFrameHeader.h"
#include "Support/ZstdFrames.h"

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

  // A bdiff file as other zstd encoders may write it: a 1 KiB frame that declares its
  // size, then four frames of about frameBytes that do not; returns its path and the
  // size of what it rebuilds.
  std::pair<fs::path, std::uint64_t> MultiFrame(const std::string& relative, std::size_t frameBytes) {
    const std::string oldBytes = Content(relative, 4096, 1);
    WriteBytes(game / relative, oldBytes);
    std::string rebuilt = Content(relative, 1024, 2);
    std::string frames = qx::test::PatchFromFrame(oldBytes, rebuilt);
    for (int f = 0; f < 4; ++f) {
      std::string part;
      for (int i = 0; part.size() < frameBytes; ++i) part += oldBytes.substr(i % 3 * 512, 2048) + std::to_string(f * i);
      frames += qx::test::PatchFromFrame(oldBytes, part, {.declareSize = false, .windowLog = 16});
      rebuilt += part;
    }
    const fs::path scratch = dir.Path() / "scratch.bin";
    WriteBytes(scratch, rebuilt);
    const fs::path diff = Patch() / (relative + "." + qx::test::Hex8(sample_game::FileAdler32(scratch)) + ".bdiff");
    fs::remove(scratch);
    WriteBytes(diff, frames);
    return {diff, rebuilt.size()};
  }

  // The amount the disk-full text names, in its unit; -1 when it names none.
  static double ToldAmount(const std::string& told, const std::string& unit) {
    const std::size_t end = told.find(" " + unit + " required.");
    if (end == std::string::npos) return -1;
    const std::size_t start = told.rfind('>', end);
    return std::stod(told.substr(start + 1, end - start - 1));
  }

  // The disk that takes the rebuilt files is full from the first byte on: the first
  // temporary file (its name drawn as 00f011ed) is a link to /dev/full.
  void RunOnAFullDisk(const std::string& first) {
    WriteBytes(Patch() / ".unpack", "");
    qx::utils::UniqueNames::Instance().SetSourceForTesting([] { return 0x00f011edu; });
    fs::create_directories(game / "UpdatesData/temp");
    fs::create_symlink("/dev/full", game / "UpdatesData/temp" / (first + ".00f011ed.temp"));
    auto action = MakeAction(L"client");
    action->SetDecodeThreadsForTesting(1);
    action->AddPatch(Patch().wstring());
    RunToEnd(*action);
    qx::utils::UniqueNames::Instance().SetSourceForTesting(nullptr);
    EXPECT_TRUE(action->IsFailed());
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

// Where the library cannot tell, a decode's memory and its work come from its
// method's engine row; an extension no engine has (a case other than the method's
// too) counts as a streaming decode.
TEST(InstallDecodeEstimates, ByTheMethodsEngine) {
  struct Case {
    const wchar_t* extension;
    std::uint64_t source;
    std::uint64_t memory;
    std::uint64_t work;  // of a 1000-byte rebuilt file
  };
  const Case cases[] = {
      {L".bdiff", 10 * kMiB, 30 * kMiB, 3000},
      {L".xdiff", 10 * kMiB, 26 * kMiB, 2000},
      {L".xdiff", 100 * kMiB, 80 * kMiB, 2000},
      {L".xdiff512", 100 * kMiB, 116 * kMiB, 2000},
      {L".xdiff512", 1024 * kMiB, 528 * kMiB, 2000},
      {L".rdiff", 100 * kMiB, 8 * kMiB, 1000},
      {L".rdiff8192", 100 * kMiB, 8 * kMiB, 1000},
      {L".BDIFF", 10 * kMiB, 8 * kMiB, 1000},
      {L"bdiff", 10 * kMiB, 8 * kMiB, 1000},
      {L".zdiff", 10 * kMiB, 8 * kMiB, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::wstring(c.extension)) + " " + std::to_string(c.source));
    EXPECT_EQ(BinDiffRebuilder::EstimatedDecodeMemory(c.extension, c.source), c.memory);
    EXPECT_EQ(BinDiffRebuilder::DecodeWork(c.extension, 1000), c.work);
  }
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

// One decode at a time: the two tasks of much work against the others run first, the
// longest first, and the one of little work last, while the outcomes still come in
// the tasks' order, each with its file's sum.
TEST_F(InstallDecodeNeedsTest, TheDecodesOfMostWorkStartFirstAndTheOutcomesComeInOrder) {
  const std::vector<std::pair<std::string, std::uint64_t>> files = {{"a.pak", 1}, {"b.pak", 3}, {"c.pak", 2}};
  constexpr std::size_t kGrown = 100000;
  std::vector<DiffDecodeAhead::Task> tasks;
  for (const auto& [relative, cost] : files) {
    DiffDecodeAhead::Task task;
    task.diff = String(Grow(relative, "bdiff", kGrown).wstring());
    task.source = String((game / relative).wstring());
    task.memory = kMiB;
    task.work = cost;
    tasks.push_back(task);
  }
  const auto rebuiltFiles = [this] {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(game / "UpdatesData/temp"))
      count += entry.is_regular_file() && entry.file_size() == 4096 + kGrown;
    return count;
  };
  DiffDecodeAhead ahead(Module(), tasks, 1, DiffDecodeAhead::kDefaultMemoryBudget, [] { return false; });
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].first);
    const auto outcome = ahead.TakeNext({});
    ASSERT_TRUE(outcome);
    // The first task's outcome comes last: the two of more work are rebuilt by then.
    if (i == 0) {
      EXPECT_EQ(rebuiltFiles(), files.size());
    }
    EXPECT_NE(std::wstring(outcome->temp).find(qx::platform::FromUtf8(files[i].first)), std::wstring::npos);
    ASSERT_TRUE(outcome->Usable());
    EXPECT_EQ(outcome->sum.value, sample_game::FileAdler32(fs::path(std::wstring(outcome->temp))));
  }
  EXPECT_FALSE(ahead.TakeNext({}));
}

// Damaged difference files: a header that asks for a window far beyond what the
// installed and the rebuilt file need, and a second frame that rebuilds more than its
// header declares. Each is skipped as any damaged difference file (the part marked for
// an integrity check, the installed file left as it was), with whatever number of
// decode threads; the log names the file and the damage besides the one result text.
TEST_F(InstallDecodeNeedsTest, ADamagedDifferenceFileIsSkippedAndItsDamageLogged) {
  struct Case {
    bool window;  // else the frame
    const wchar_t* reason;
  };
  const Case cases[] = {{true, L"a frame asks for a window beyond what the installed and the rebuilt file need"},
                        {false, L"a frame rebuilds more than its header declares"}};
  for (const Case& c : cases) {
    for (const unsigned threads : {1u, 4u}) {
      SCOPED_TRACE(::testing::Message() << qx::platform::ToUtf8(c.reason) << ", threads " << threads);
      ResetWorld();
      const fs::path diff = Grow("maps/huge.map", "bdiff", 100000);
      const std::string oldBytes = ReadBytes(game / "maps/huge.map");
      if (c.window) {
        WriteBytes(diff, qx::test::WithWindowLog(ReadBytes(diff), 31));
      } else {
        std::string second;
        for (int i = 0; second.size() < 100000; ++i) second += oldBytes.substr(i % 3 * 512, 2048) + std::to_string(i);
        const std::string frame = qx::test::PatchFromFrame(oldBytes, second, {.declareSize = true, .windowLog = 13});
        WriteBytes(diff, qx::test::PatchFromFrame(oldBytes, Content("maps/huge.map", 1024, 2)) +
                             qx::test::WithContentSize(frame, 2048));
      }
      Grow("maps/fine.map", "bdiff", 100000);
      WriteBytes(Patch() / ".unpack", "");

      auto action = MakeAction(L"client");
      action->SetDecodeThreadsForTesting(threads);
      action->AddPatch(Patch().wstring());
      RunToEnd(*action);

      EXPECT_FALSE(action->IsFailed());
      EXPECT_TRUE(IntegrityRequested(L"client"));
      EXPECT_EQ(log.Count(LOG_ERROR, L"bad magic number at start of stream"), 1u);
      const String reason = String::Format(L"apply bin-diffs. file=\"%s\", error=\"504\", reason: %s",
                                           String(diff.wstring()), c.reason);
      EXPECT_EQ(log.Count(LOG_ERROR, reason), 1u);
      EXPECT_TRUE(ReadBytes(game / "maps/huge.map") == oldBytes);
      EXPECT_EQ(fs::file_size(game / "maps/fine.map"), 4096u + 100000u);
      EXPECT_FALSE(fs::exists(diff));
    }
  }
}

// The disk fills while the first of three growing files is rebuilt: the player is told
// the room the three rebuilt files take, as their difference files give it.
TEST_F(InstallDecodeNeedsTest, TheDiskFullAmountIsWhatTheRebuiltFilesTake) {
  for (const std::string name : {"a.pak", "b.pak", "c.pak"}) Grow(name, "bdiff", 600000);
  RunOnAFullDisk("a.pak");

  ASSERT_EQ(posts.critical.size(), 1u);
  const std::string told = qx::platform::ToUtf8(posts.critical[0]);
  // 3 x 604096 bytes.
  EXPECT_NE(told.find("\".<BR>1.73 MB required."), std::string::npos) << told;
}

// Six bdiff files of several frames, the first of each declaring 1 KiB and the others
// no size: the disk-full text names the room all six rebuilt files take (every frame
// counted, 6 x 1 KiB was told before), and what the decodes ahead are counted for
// covers the frames' windows, not the first frame's alone.
TEST_F(InstallDecodeNeedsTest, TheDiskFullAmountCountsEveryFrame) {
  std::uint64_t rebuilt = 0;
  std::vector<fs::path> diffs;
  for (const std::string name : {"a.pak", "b.pak", "c.pak", "d.pak", "e.pak", "f.pak"}) {
    const auto [diff, size] = MultiFrame(name, 256 << 10);
    diffs.push_back(diff);
    rebuilt += size;
    const BinDiffRebuilder::DecodeNeeds needs = NeedsOf(Module(), diff, game / name);
    EXPECT_GE(needs.disk, size);
    EXPECT_LE(needs.disk, size + 4 * (64 << 10));
    EXPECT_GE(needs.memory, 4096u + (64 << 10));
  }
  RunOnAFullDisk("a.pak");

  ASSERT_EQ(posts.critical.size(), 1u);
  const std::string told = qx::platform::ToUtf8(posts.critical[0]);
  const double amount = ToldAmount(told, "MB");
  EXPECT_GE(amount, static_cast<double>(rebuilt) / kMiB - 0.005) << told;
  EXPECT_LE(amount, static_cast<double>(rebuilt + 6 * 4 * (64 << 10)) / kMiB) << told;
  for (const fs::path& diff : diffs) EXPECT_TRUE(fs::exists(diff));
}

// An xdelta3 rebuild that makes a 4 KiB file grow to 40 MiB, over windows of 16 MiB:
// the text names the 40 MiB, not the installed file's 4 KiB.
TEST_F(InstallDecodeNeedsTest, TheDiskFullAmountOfAnXdeltaRebuildThatGrows) {
  Grow("data/grown.pak", "xdiff", (40 << 20) - 4096);
  RunOnAFullDisk("grown.pak");

  ASSERT_EQ(posts.critical.size(), 1u);
  const std::string told = qx::platform::ToUtf8(posts.critical[0]);
  EXPECT_NE(told.find("\".<BR>40.00 MB required."), std::string::npos) << told;
}

}  // namespace
