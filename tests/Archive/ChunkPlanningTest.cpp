// The five ways of cutting a package's items into chunks for the extraction threads.
#include <gtest/gtest.h>

#include <numeric>

#include "Archive/ExtractionPool.h"

namespace {

using namespace qx::archive;

// A handle whose items have the given sizes; the indices list every item.
struct Items {
  // Each item's index equals its position in sizes, so the numbers in a chunk can be read as
  // positions in that list.
  explicit Items(const std::vector<std::uint64_t>& sizes) {
    auto list = std::make_shared<ItemList>(sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      (*list)[i].size = sizes[i];
      (*list)[i].index = static_cast<std::uint32_t>(i);
      indices.push_back(static_cast<std::uint32_t>(i));
    }
    handle.SetItems(list);
  }
  Handle handle;
  std::vector<std::uint32_t> indices;
};

// The thread count goes in by pointer and may be changed by the strategy; a count of 0 must come
// back as at least 1.
std::vector<Chunk> Plan(std::int32_t strategy, const std::vector<std::uint64_t>& sizes, std::int32_t threads) {
  Items items(sizes);
  ChunkQueue queue = {{99}};  // a leftover the planning must drop
  GetChunkStrategy(strategy)(items.indices, items.handle, queue, &threads);
  EXPECT_GE(threads, 1);
  return {queue.begin(), queue.end()};
}

TEST(ChunkPlanningTest, StrategyTable) {
  const std::vector<std::uint64_t> hundred(100, 10);
  std::vector<Chunk> fourOf25;
  for (std::uint32_t c = 0; c < 4; ++c) {
    Chunk chunk(25);
    std::iota(chunk.begin(), chunk.end(), c * 25);
    fourOf25.push_back(chunk);
  }
  // For the size strategies the target is the total divided by the threads: 60, 30, 30 and 90 make
  // 210, so 105 each for two. The size run adds up 60, 90, 120 and closes at 120. Nearest fit
  // stops at 90, because 90 and 120 are both 15 away; its next chunk takes the 90 after the 30, as
  // 120 is nearer to 105 than 30 is.
  const struct {
    const char* what;
    std::int32_t strategy;
    std::vector<std::uint64_t> sizes;
    std::int32_t threads;
    std::vector<Chunk> chunks;
  } cases[] = {
      {"by count: 100 items on 4 threads", 0, hundred, 4, fourOf25},
      {"by count: a chunk holds at least as many items as threads", 0, {1, 1, 1}, 4, {{0, 1, 2}}},
      {"by count: no threads means one", 0, {1, 1}, 0, {{0, 1}}},
      {"size run: a chunk closes once it reaches the target", 1, {60, 30, 30, 90}, 2, {{0, 1, 2}, {3}}},
      {"nearest fit: a tie closes the chunk, a nearer overshoot joins", 2, {60, 30, 30, 90}, 2, {{0, 1}, {2, 3}}},
      {"nearest fit: an item over the target stands alone", 2, {10, 500, 10}, 2, {{0}, {1}, {2}}},
      {"round robin: full bins leave, empty ones stay", 3, {100, 1, 1}, 3, {{0}, {1}, {2}}},
      {"round robin: one bin per thread, even empty", 3, {5}, 3, {{0}, {}, {}}},
      {"largest first: balanced by load, each bin in index order", 4, {10, 40, 30, 20}, 2, {{1, 0}, {2, 3}}},
      {"largest first: one bin per thread, even empty", 4, {5}, 2, {{0}, {}}},
      {"nothing to extract plans nothing", 2, {}, 4, {}},
  };
  for (const auto& c : cases) {
    auto chunks = Plan(c.strategy, c.sizes, c.threads);
    // Largest-first bins are sorted by index; compare in that form.
    if (c.strategy == 4)
      for (Chunk& chunk : chunks) std::sort(chunk.begin(), chunk.end());
    // The largest-first row lists items as the bins receive them: 40 to the first, 30 and then 20
    // to the second, and 10 to the first, for 50 each. Hence {1, 0}, which needs sorting before it
    // can be compared.
    std::vector<Chunk> expected = c.chunks;
    if (c.strategy == 4)
      for (Chunk& chunk : expected) std::sort(chunk.begin(), chunk.end());
    EXPECT_EQ(chunks, expected) << c.what;
  }
}

TEST(ChunkPlanningTest, EveryStrategyPlansEachItemOnce) {
  // The sizes mix a zero, equal values and two far above the rest, and the 8 threads come close to
  // the 11 items.
  const std::vector<std::uint64_t> sizes = {7, 900, 3, 3, 120, 55, 0, 64, 64, 1000, 2};
  for (std::int32_t strategy = 0; strategy < 5; ++strategy) {
    for (std::int32_t threads : {1, 2, 3, 8}) {
      std::vector<std::uint32_t> seen;
      for (const Chunk& chunk : Plan(strategy, sizes, threads)) {
        EXPECT_TRUE(std::is_sorted(chunk.begin(), chunk.end())) << strategy;
        seen.insert(seen.end(), chunk.begin(), chunk.end());
      }
      std::sort(seen.begin(), seen.end());
      std::vector<std::uint32_t> all(sizes.size());
      std::iota(all.begin(), all.end(), 0u);
      // Equality with 0 to 10 catches an item that was left out as well as one planned twice.
      EXPECT_EQ(seen, all) << "strategy " << strategy << ", threads " << threads;
    }
  }
}

TEST(ProgressAccountingTest, BytesExtractedAgainAreNotCountedTwice) {
  ArchiveProcessingInfo info;
  info.AddDone(100);
  info.AddPending(60);  // 60 of those bytes belong to items extracted again
  info.AddDone(40);
  EXPECT_EQ(info.GetDoneSize(), 100u);
  // The 40 done above used up part of the pending 60 and left 20. Of these 50 bytes 20 are
  // absorbed and 30 count, which gives 130.
  info.AddDone(50);
  EXPECT_EQ(info.GetDoneSize(), 130u);
}

}  // namespace
