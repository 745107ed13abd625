// How encode chooses: which candidates run in each mode, the weighted choice
// between rsync and xdelta, and the full copy when the best diff is too large.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "Diff/Library/pnxdiffobj.h"
#include "Diff/Library/xDeltaWrapper.h"
#include "DiffTestSupport.h"
#include "Support/TempDir.h"

namespace {

using namespace qx::test::diff;

// The rsync diff loses when its size is above 1.6 times the xdelta diff's. The comparison is
// strict, so at 1000 against 625 both weigh 1000 and rsync stays. The answer is an index into the
// list given; an empty list has none, hence -1.
TEST(EncodeChoice, WeightedSizesPickTheWinner) {
  // The constant is 64 bits wide. Cut to 32 bits, 5 GiB would become 1 GiB and 4 GiB would become
  // 0, and 1 GiB > 0 would make xdelta the winner; at full width 5 > 6.4 is false and rsync stays.
  constexpr std::int64_t GiB = 1LL << 30;
  struct Case {
    std::vector<std::int64_t> sizes;  // rsync first, then xdelta
    int winner;
  };
  const Case cases[] = {
      {{1000, 700}, 0},          // 1000 > 700 * 1.6 is false: rsync stays
      {{1000, 600}, 1},          // 1000 > 960: xdelta wins
      {{1000, 625}, 0},          // equal weighted sizes: the earlier candidate stays
      {{1000, 624}, 1},
      {{500}, 0},                // a lone candidate has weight 1.0
      {{0, 0}, 0},
      {{3 * GiB, GiB}, 1},       // sizes beyond 32 bits compare as they are
      {{5 * GiB, 4 * GiB}, 0},
      {{}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.sizes));
    EXPECT_EQ(pnxdiff::ChooseEncodeWinner(c.sizes), c.winner);
  }
}

// The ratio is a fraction and the threshold a percentage, so 0.6 stands for 60 and is above 50.
// Meeting the threshold exactly is not too large: 0.0 passes at 0 percent while 0.01 does not. A
// ratio may exceed 1.0, as 3.0 does with 300 percent.
TEST(EncodeChoice, TooLargeMeansAboveTheThresholdPercent) {
  struct Case {
    double ratio;
    int percent;
    bool tooLarge;
  };
  const Case cases[] = {
      {0.6, 50, true}, {0.5, 50, false}, {0.49, 50, false}, {0.0, 0, false}, {0.01, 0, true}, {1.0, 100, false},
      {3.0, 250, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.ratio << " at " << c.percent);
    pnxdiff::xDeltaWrapper engine("-B67108864", L"xdiff");
    engine.setSizeRatio(c.ratio);
    EXPECT_EQ(engine.isTooLarge(c.percent), c.tooLarge);
  }
}

// Gives a test its own folder with an old file of 200000 bytes and a new one that differs in
// scattered places, close enough for the diff to stay under 50 percent. The base path has no
// extension: the library adds the method's, as in out.rdiff.
class EncodeFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string oldBytes = RandomBytes(200000, 21);
    oldPath = dir.WriteFile("old.bin", oldBytes);
    newPath = dir.WriteFile("new.bin", ScatteredEdits(oldBytes, 22, 10));
    base = dir.Wide("out");
  }
  // The files the encode left in the folder besides the two inputs.
  std::vector<std::string> Outputs() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
      const std::string name = entry.path().filename().string();
      if (name != "old.bin" && name != "new.bin") names.push_back(name);
    }
    // A directory is listed in no set order; sorting makes the list comparable.
    std::sort(names.begin(), names.end());
    return names;
  }

  qx::test::TempDir dir;
  std::wstring oldPath;
  std::wstring newPath;
  std::wstring base;
};

// Modes 0 and 1 run rsync alone and xdelta alone, whatever the count says. Mode 2 runs the first
// count candidates out of rsync and xdelta, so 5 does no more than 2. A count of 0 leaves none to
// run and gives 509, just as mode 3 does.
TEST_F(EncodeFiles, ModesRunTheirCandidates) {
  struct Case {
    unsigned mode;
    unsigned count;
    int result;
    std::vector<std::string> created;  // engines made, in order
  };
  const Case cases[] = {
      {0, 0, 0, {"rdiff"}},
      {1, 7, 0, {"xdiff"}},
      {2, 1, 0, {"rdiff"}},
      {2, 2, 0, {"rdiff", "xdiff"}},
      {2, 5, 0, {"rdiff", "xdiff"}},
      // No candidate runs: nothing is written, and that is no full copy.
      {2, 0, 509, {}},
      {3, 1, 509, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " count " << c.count);
    // Clears what the case before left, or its diff would be counted for this one.
    for (const auto& name : Outputs()) std::filesystem::remove(dir.Path() / name);
    Library library;
    ::testing::internal::CaptureStdout();
    const int result = library->encode(oldPath.c_str(), newPath.c_str(), base.c_str(), c.mode, c.count, 2, 50);
    const std::string said = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, c.result);

    // The losing candidate's diff is gone when encode returns, so the printed lines are what tells
    // which engines were made. The list is filled in the order of this loop, not in the order of
    // the lines.
    std::vector<std::string> created;
    for (const char* method : {"rdiff", "xdiff"})
      if (said.find(std::string(" Created ") + method + " encoding method...") != std::string::npos)
        created.push_back(method);
    EXPECT_EQ(created, c.created);
    if (c.result == 0) {
      // Only the winner's diff is left, no signature.
      ASSERT_EQ(Outputs().size(), 1u);
      const std::string kept = Outputs().front();
      EXPECT_TRUE(kept == "out.rdiff" || kept == "out.xdiff") << kept;
      EXPECT_NE(said.find(" Encoding process finished."), std::string::npos);
    } else {
      EXPECT_TRUE(Outputs().empty());
    }
  }
}

// Random bytes share nothing with the old file, so either diff has to carry about the whole new
// file: above 50 percent, yet below 400. At 400 the diff is kept, and it is rsync's, because
// xdelta's does not get below 1/1.6, or 62.5 percent, of its size.
TEST_F(EncodeFiles, TooLargeDiffBecomesAFullCopy) {
  const std::string unrelated = RandomBytes(60000, 99);
  const std::wstring target = dir.WriteFile("new.bin", unrelated);
  struct Case {
    int threshold;
    int result;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {50, -1, {"out.pnxfc"}},
      {-7, -1, {"out.pnxfc"}},  // a negative threshold is 50
      {0, -1, {"out.pnxfc"}},
      {400, 0, {"out.rdiff"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.threshold);
    for (const auto& name : Outputs()) std::filesystem::remove(dir.Path() / name);
    Library library;
    EXPECT_EQ(library->encode(oldPath.c_str(), target.c_str(), base.c_str(), 2, 2, 0, c.threshold), c.result);
    EXPECT_EQ(Outputs(), c.left);
    if (c.result == -1) {
      EXPECT_TRUE(dir.ReadFile("out.pnxfc") == unrelated);
    }
  }
}

TEST_F(EncodeFiles, EncodeDefaultChoosesAmongBoth) {
  Library library;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(library->encodeDefault(oldPath.c_str(), newPath.c_str(), base.c_str()), 0);
  const std::string said = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(said, " Started encoding process...\n Encoding process finished.\n");
  EXPECT_EQ(Outputs().size(), 1u);
}

// A missing rsync module ends the whole encode with 511: mode 2 does not fall back to xdelta,
// although xdelta works with the same empty folder, as the last call shows.
TEST_F(EncodeFiles, MissingEngineModuleGivesItsCodeAndLeavesNothing) {
  qx::test::TempDir empty;
  Library library;
  library->setEngineFolder((empty.Wide() + L"/").c_str());
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(library->encode(oldPath.c_str(), newPath.c_str(), base.c_str(), 2, 2, 0, 50), 511);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "librsync.dll was not found\n");
  EXPECT_TRUE(Outputs().empty());
  // xdelta needs no module.
  EXPECT_EQ(library->encode(oldPath.c_str(), newPath.c_str(), base.c_str(), 1, 0, 0, 50), 0);
}

// With rsync, a file that cannot be opened gives a base plus the errno: 200 for the old file or
// 300 for the new one, plus 2 for no such file. xdelta gives a plain 100 that does not tell which
// file failed. The empty file has no errno to add, hence 200.
TEST_F(EncodeFiles, FailedMakeLeavesNoFiles) {
  Library library;
  const std::wstring missing = dir.Wide("missing.bin");
  EXPECT_EQ(library->encode(missing.c_str(), newPath.c_str(), base.c_str(), 0, 1, 0, 50), 202);
  EXPECT_EQ(library->encode(oldPath.c_str(), missing.c_str(), base.c_str(), 0, 1, 0, 50), 302);
  EXPECT_EQ(library->encode(missing.c_str(), newPath.c_str(), base.c_str(), 1, 1, 0, 50), 100);
  // An empty source counts as one that could not be read.
  const std::wstring empty = dir.WriteFile("empty.bin", "");
  EXPECT_EQ(library->encode(empty.c_str(), newPath.c_str(), base.c_str(), 0, 1, 0, 50), 200);
  EXPECT_TRUE(Outputs() == std::vector<std::string>{"empty.bin"});
}

}  // namespace
