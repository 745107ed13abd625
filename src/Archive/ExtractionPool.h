#pragma once
// Parallel extraction of one opened package: the item list is cut into chunks by a
// planning strategy, and worker threads, each with an archive object of its own on
// the same volumes, hand one chunk at a time to the module. Every file is written to
// a temporary file and moved into the destination only once it is complete.
#include <boost/asio/io_context.hpp>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Archive/ArchiveHandle.h"
#include "Archive/ArchiveTypes.h"
#include "Base/qxString.h"

namespace qx::archive {

// How packages are planned and what is logged; the same for every extraction.
struct ExtractConfig {
  std::int32_t strategy = 2;  // index into the strategy table
  bool log_chunks = false;
  bool log_streams = false;
};

// The extraction threads for a package: max(min(processors, maxConcurrency), 1).
// The caller decides (from the max_concurrency preference); nothing here reads it.
std::int32_t ComputeExtractThreads(std::int32_t processors, std::int32_t maxConcurrency);
const ExtractConfig& GetExtractConfig();

using Chunk = std::vector<std::uint32_t>;
using ChunkQueue = std::deque<Chunk>;

// The sizes of the listed items of a package.
class SizeIndex {
 public:
  SizeIndex(std::shared_ptr<ItemList> items, std::vector<std::uint32_t> indices);
  std::uint64_t Size(std::uint32_t index) const;
  std::uint64_t Total() const { return pvt_total; }
  const std::vector<std::uint32_t>& Indices() const { return pvt_indices; }
  // Larger first.
  bool Larger(std::uint32_t a, std::uint32_t b) const { return Size(a) > Size(b); }

 private:
  std::shared_ptr<ItemList> pvt_items;
  std::vector<std::uint32_t> pvt_indices;
  std::uint64_t pvt_total = 0;
};

// A planning function: empties the queue, raises *threads to at least 1 and queues
// the chunks of the indices.
using ChunkStrategy =
    std::function<void(const std::vector<std::uint32_t>& indices, const Handle& first, ChunkQueue& chunks, std::int32_t* threads)>;

void PlanChunksByCount(const std::vector<std::uint32_t>& indices, const Handle& first, ChunkQueue& chunks, std::int32_t* threads);
void PlanChunksBySizeRun(const std::vector<std::uint32_t>& indices, const Handle& first, ChunkQueue& chunks, std::int32_t* threads);
void PlanChunksNearestFit(const std::vector<std::uint32_t>& indices, const Handle& first, ChunkQueue& chunks, std::int32_t* threads);
void PlanChunksRoundRobin(const std::vector<std::uint32_t>& indices, const Handle& first, ChunkQueue& chunks, std::int32_t* threads);
void PlanChunksLargestFirst(const std::vector<std::uint32_t>& indices, const Handle& first, ChunkQueue& chunks, std::int32_t* threads);
// The five strategies in table order; an index out of range gives the default (2).
const ChunkStrategy& GetChunkStrategy(std::int32_t index);

// The pool of one extraction call.
class ExtractionPool {
 public:
  ExtractionPool(std::shared_ptr<ArchiveProcessingInfo> info, boost::asio::io_context& service);

  // Plans the chunks of the info's index list for the threads (one chunk on one
  // thread for a solid archive).
  void PlanChunks(const Handle& first, const ExtractConfig& config, std::int32_t threads);
  void LogPlan(const Handle& first);
  void AddHandle(std::shared_ptr<Handle> handle);
  void SetActive(std::int32_t active);
  std::int32_t GetThreads() const { return pvt_threads; }
  void SetThreads(std::int32_t threads) { pvt_threads = threads; }
  std::size_t GetHandleCount();

  void Post();
  void RunTask();
  void WaitDone();
  HRESULT GetResult();

 private:
  class HandleLease;

  void Finish();
  void Fail(HRESULT result);
  bool SuppressThread(HRESULT result);
  void RequeueChunk(const Chunk& chunk, Handle& handle);

  std::shared_ptr<ArchiveProcessingInfo> pvt_info;
  boost::asio::io_context& pvt_service;
  std::int32_t pvt_threads = 1;
  ChunkQueue pvt_chunks;
  std::deque<std::shared_ptr<Handle>> pvt_handles;
  std::int32_t pvt_remaining = 0;
  std::int32_t pvt_active = 0;
  std::mutex pvt_lock;
  bool pvt_done = false;
  std::condition_variable pvt_doneChanged;
  HRESULT pvt_result = S_OK;
};

// The pool run: extracts the info's items on the given number of threads (at least
// one), the first handle and one more handle per further thread.
HRESULT ExtractParallel(const std::vector<String>& volumes, const String& destination,
                        const std::shared_ptr<ArchiveProcessingInfo>& info, const std::shared_ptr<Handle>& first,
                        std::int32_t threads);

}  // namespace qx::archive
