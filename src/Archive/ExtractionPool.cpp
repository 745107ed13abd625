/*
 * Splits a package's items into chunks and extracts them on several threads, each working through
 * an archive handle that it leases for one chunk. ExtractParallel plans the chunks, opens the
 * handles, starts the workers and posts one task per worker; a task extracts one chunk and then
 * posts its successor. During a chunk the module calls back into ArchiveExtractCallback, which
 * writes each item to a temporary file and moves it into place. The pool's done flag, set when no
 * chunk remains or one fails, wakes ExtractParallel to stop and join the workers. The plan, the
 * handles and the active count must be in place before the first task is posted.
 */
#include "Archive/ExtractionPool.h"

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <cmath>
#include <map>
#include <set>
#include <thread>
#include <unordered_set>

#include "Archive/ArchiveStreams.h"
#include "Archive/ArchiveText.h"
#include "Base/qxAlert.h"
#include "Base/qxFileOps.h"
#include "Base/qxLog.h"
#include "Base/qxSystem.h"
#include "Base/qxTextHelpers.h"
#include "Platform/Errors.h"

namespace qx::archive {
namespace {

std::uint64_t ThreadIdNumber() { return std::hash<std::thread::id>()(std::this_thread::get_id()); }

// The target chunk size: ceil(S / threads), computed in floating point.
double TargetSize(const SizeIndex& sizes, std::int32_t threads) {
  // The planners that use this call Prepare first, so threads is at least 1 and the division is
  // defined. 10 bytes on 3 threads give 4.
  return std::ceil(static_cast<double>(sizes.Total()) / static_cast<double>(threads));
}

void LogTarget(double target) {
  if (GetExtractConfig().log_chunks)
    Log(LOG_INFO, String::Format(L"Target chunk %s: %lu", L"size", static_cast<std::uint32_t>(target)));
}

// Drops an earlier plan and raises a thread count below 1 to 1. The count is written back because
// PlanChunks passes the pool's own pvt_threads.
void Prepare(ChunkQueue& chunks, std::int32_t* threads) {
  chunks.clear();
  if (*threads < 1) *threads = 1;
}

// The callback of one handler call: creates each item's temporary file, moves it
// into place when the module has finished it, and reports progress. The module may
// call it from its own threads; one lock serialises the calls.
// Implements the module's interfaces, which have no virtual destructor (see
// SevenZipInterfaces.h); it is only ever released through its own reference count.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class ArchiveExtractCallback final : public sz::IArchiveExtractCallback,
                                     public sz::ICryptoGetTextPassword,
                                     private sz::RefCounted<ArchiveExtractCallback> {
 public:
  ~ArchiveExtractCallback() override { Release_(); }

  // The references are weak, so the callback keeps neither object alive. An info that is gone
  // counts as a stop request, and a handle that is gone makes GetStream fail.
  void Init(std::weak_ptr<Handle> handle, std::weak_ptr<ArchiveProcessingInfo> info) {
    std::lock_guard guard(pvt_lock);
    Release_();
    pvt_handle = std::move(handle);
    pvt_info = std::move(info);
    pvt_logStreams = GetExtractConfig().log_streams;
  }

  std::uint64_t GetLastCompleted() {
    std::lock_guard guard(pvt_lock);
    return pvt_lastCompleted;
  }

  // The two interfaces are separate base subobjects, so the pointer has to be cast to the
  // requested one before it is stored as void*. The caller receives a reference of its own.
  HRESULT QueryInterface(const sz::GUID& iid, void** object) override {
    if (iid == sz::IID_IUnknown || iid == sz::IID_IArchiveExtractCallback || iid == sz::IID_IProgress) {
      *object = static_cast<sz::IArchiveExtractCallback*>(this);
    } else if (iid == sz::IID_ICryptoGetTextPassword) {
      *object = static_cast<sz::ICryptoGetTextPassword*>(this);
    } else {
      *object = nullptr;
      return sz::E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  sz::ULONG AddRef() override { return pvt_AddRef(); }
  sz::ULONG Release() override { return pvt_Release(); }

  HRESULT SetTotal(sz::UInt64) override {
    std::lock_guard guard(pvt_lock);
    return Stopped() ? sz::E_ABORT : S_OK;
  }

  HRESULT SetCompleted(const sz::UInt64* value) override {
    std::lock_guard guard(pvt_lock);
    const auto info = pvt_info.lock();
    if (!info || info->IsStopRequested()) return sz::E_ABORT;
    // The module reports a running total for the call, so only the increase goes to AddDone:
    // reports of 100 and 250 add 100 and 150. A value below the last one is ignored, which keeps
    // the unsigned subtraction from wrapping.
    if (value && *value >= pvt_lastCompleted) {
      info->AddDone(*value - pvt_lastCompleted);
      pvt_lastCompleted = *value;
    }
    return S_OK;
  }

  HRESULT PrepareOperation(sz::Int32 askExtractMode) override {
    std::lock_guard guard(pvt_lock);
    if (Stopped()) return sz::E_ABORT;
    // SetOperationResult leaves early unless this is set, so an item the module merely skips or
    // tests gets no record.
    pvt_extractMode = askExtractMode == sz::kExtract;
    return S_OK;
  }

  // No password is available, so an archive that asks for one gets a failure.
  HRESULT CryptoGetTextPassword(sz::BSTR*) override { return E_FAIL; }

  // Starts one item: drops an output still open from the item before, copies the item's record,
  // creates its folders and gives the module a new file at the temporary path. A folder, or a mode
  // other than extract, returns S_OK with a null stream, so there is nothing to write.
  HRESULT GetStream(sz::UInt32 index, sz::ISequentialOutStream** outStream, sz::Int32 askExtractMode) override {
    std::lock_guard guard(pvt_lock);
    *outStream = nullptr;
    DropStream(true);
    pvt_current.Reset();
    if (pvt_logStreams)
      Log(LOG_INFO, String::Format(L"Query out stream - thr: %lu; file_id: %u; mode: %d", ThreadIdNumber(), index, askExtractMode));
    if (Stopped()) return sz::E_ABORT;
    if (askExtractMode != sz::kExtract) return S_OK;
    const auto handle = pvt_handle.lock();
    if (!handle || !handle->GetItems() || index >= handle->GetItems()->size() || !handle->GetTarget()) return E_FAIL;
    pvt_current = (*handle->GetItems())[index];
    const platform::ConfinedFolder& target = *handle->GetTarget();

    // The item's folders, created below the destination without following links.
    const std::size_t slash = pvt_current.name.find_last_of(L'/');
    if (slash != String::npos) target.CreateFolders(pvt_current.name.substr(0, slash));
    if (pvt_current.is_folder) {
      target.CreateFolders(pvt_current.name);
      return S_OK;
    }

    try {
      // Create makes the file exclusively and would fail on a leftover at the temporary path, so
      // that is deleted first.
      if (utils::SysPathExists(pvt_current.temp_path)) utils::KillFileSafe(pvt_current.temp_path);
    } catch (const SysException& e) {
      Log(LOG_ERROR, String::Format(L"patch extraction. can't delete file=\"%s\", what=\"%s\", msg=\"%s\" giving up...",
                                    pvt_current.temp_path, e.GetName(), e.GetDetail()));
      return static_cast<HRESULT>(e.GetCode());
    } catch (const Exception& e) {
      Log(LOG_ERROR, String::Format(L"patch extraction. can't delete file=\"%s\", what=\"%s\", msg=\"%s\" giving up...",
                                    pvt_current.temp_path, e.GetName(), e.GetDetail()));
      return E_FAIL;
    }

    if (pvt_logStreams)
      Log(LOG_INFO, String::Format(L"Creating out stream - thr: %lu; file_id: %u; path: %s", ThreadIdNumber(), index,
                                   pvt_current.temp_path));
    sz::ComPtr<OutFileStream> stream(new OutFileStream);
    if (!stream->Create(pvt_current.temp_path)) return static_cast<HRESULT>(platform::GetLastError());
    if (pvt_logStreams)
      Log(LOG_INFO, String::Format(L"Out stream created - thr: %lu; file_id: %u", ThreadIdNumber(), index));
    pvt_stream = stream;
    // pvt_stream keeps the file reachable for SetOperationResult, while this reference belongs to
    // the module, which releases it by itself.
    stream->AddRef();
    *outStream = stream.Get();
    return S_OK;
  }

  // Ends the item that GetStream started: finishes its file, moves it into place, records the
  // outcome and runs the hook. A failure to finish or move returns before AddProcessed, so such an
  // item leaves no record and RequeueChunk would count it as unfinished.
  HRESULT SetOperationResult(sz::Int32 operationResult) override {
    std::lock_guard guard(pvt_lock);
    if (Stopped()) {
      DropStream(true);
      return sz::E_ABORT;
    }
    if (!pvt_extractMode) return S_OK;
    if (pvt_logStreams)
      Log(LOG_INFO, String::Format(L"Setting result for file - thr: %lu; res: %u; path: %s", ThreadIdNumber(),
                                   static_cast<std::uint32_t>(operationResult), pvt_current.full_path));
    // Codes 0 to 3 match RESULT_OK to RESULT_CRC_ERROR; a code outside them, such as 5 or -1,
    // becomes RESULT_OTHER.
    pvt_current.result = operationResult >= 0 && operationResult <= 3 ? operationResult : EXTRACT_ITEM_INFO::RESULT_OTHER;
    // A folder has no stream and goes straight on to its record.
    if (pvt_stream) {
      if (pvt_current.result != EXTRACT_ITEM_INFO::RESULT_OK) {
        // A damaged item never reaches its final path.
        DropStream(true);
      } else {
        if (pvt_logStreams)
          Log(LOG_INFO, String::Format(L"Closing out stream - thr: %lu; path: %s", ThreadIdNumber(), pvt_current.temp_path));
        std::uint32_t permissions = 0;
        const bool hasPermissions = PermissionsOf(pvt_current, &permissions);
        // Time and permissions are set and the file is closed before the move, so that the final
        // path receives a file that is already complete.
        const bool finished = pvt_stream->Finish(pvt_current.has_mtime ? &pvt_current.mtime : nullptr,
                                                 hasPermissions ? &permissions : nullptr);
        // Read at once, because later calls such as RemoveTemp can overwrite the thread's last
        // error.
        const std::uint32_t finishError = finished ? 0 : platform::GetLastError();
        pvt_stream.Reset();
        if (!finished) {
          RemoveTemp();
          Log(LOG_ERROR, String::Format(L"patch extraction. can't move file \"%s\" to \"%s\", what=\"%s\", msg=\"%s\" giving up...",
                                        pvt_current.temp_path, pvt_current.full_path, L"system error",
                                        utils::GetSystemErrorText(finishError)));
          return static_cast<HRESULT>(finishError);
        }
        if (pvt_logStreams)
          Log(LOG_INFO, String::Format(L"Out stream closed, moving file to game dir - thr: %lu; path: %s", ThreadIdNumber(),
                                       pvt_current.full_path));
        const auto handle = pvt_handle.lock();
        if (!handle || !handle->GetTarget() || !handle->GetTarget()->MoveFileIn(pvt_current.temp_path, pvt_current.name)) {
          const std::uint32_t error = handle ? platform::GetLastError() : platform::ERROR_INVALID_HANDLE;
          RemoveTemp();
          Log(LOG_ERROR, String::Format(L"patch extraction. can't move file \"%s\" to \"%s\", what=\"%s\", msg=\"%s\" giving up...",
                                        pvt_current.temp_path, pvt_current.full_path, L"system error",
                                        utils::GetSystemErrorText(error)));
          // A code of 0 would read as S_OK and hide the failed move, so it is replaced by a
          // general failure.
          return static_cast<HRESULT>(error == 0 ? platform::ERROR_GEN_FAILURE : error);
        }
        if (pvt_logStreams) {
          Log(LOG_INFO, String::Format(L"File moved to game dir, setting attrs - thr: %lu; path: %s", ThreadIdNumber(),
                                       pvt_current.full_path));
          Log(LOG_INFO, String::Format(L"File post proc finished - thr: %lu; path: %s", ThreadIdNumber(), pvt_current.full_path));
        }
      }
    }
    if (const auto info = pvt_info.lock()) {
      // Recorded before the hook runs: the file is already in place, so the item must count as
      // finished even if the hook ends the call with an error. A folder reaches the hook too.
      info->AddProcessed(pvt_current);
      if (pvt_current.result == EXTRACT_ITEM_INFO::RESULT_OK) {
        if (const HRESULT hooked = info->OnItemDone(pvt_current); hooked != S_OK) return hooked;
      }
    }
    // A damaged item is recorded with its result first, and then its failure is returned to the
    // module.
    return pvt_current.result != EXTRACT_ITEM_INFO::RESULT_OK ? E_FAIL : S_OK;
  }

 private:
  friend class sz::RefCounted<ArchiveExtractCallback>;

  bool Stopped() {
    const auto info = pvt_info.lock();
    return !info || info->IsStopRequested();
  }

  // The Unix permission bits the archive keeps, or read-only from the Windows attribute.
  static bool PermissionsOf(const EXTRACT_ITEM_INFO& item, std::uint32_t* permissions) {
    // The Unix bits win over the read-only flag when both are present. Their mode sits in the
    // upper 16 bits: an upper half of 0x81ED, octal 100755, gives 0755. On false, Finish gets a
    // null pointer in place of permissions.
    if (!item.has_attributes) return false;
    if (item.attributes & sz::kAttribUnixExtension) {
      *permissions = (item.attributes >> 16) & 0777;
      return true;
    }
    if (item.attributes & sz::kAttribReadOnly) {
      *permissions = 0444;
      return true;
    }
    return false;
  }

  // Also runs from the destructor, by way of Release_ and DropStream, where an escaping exception
  // would end the process.
  void RemoveTemp() {
    try {
      if (utils::SysPathExists(pvt_current.temp_path)) utils::SysDeleteFile(pvt_current.temp_path, nullptr);
    } catch (const Exception&) {
      // A leftover temporary file is cleared with the other temporary files.
    }
  }

  // Closes an open output; an unfinished file is removed.
  void DropStream(bool removeTemp) {
    if (!pvt_stream) return;
    pvt_stream->Close();
    pvt_stream.Reset();
    if (removeTemp) RemoveTemp();
  }

  // Takes no lock of its own: Init already holds pvt_lock, which is not recursive.
  void Release_() {
    pvt_extractMode = false;
    DropStream(true);
    pvt_current.Reset();
    pvt_handle.reset();
    pvt_info.reset();
  }

  std::mutex pvt_lock;
  std::weak_ptr<ArchiveProcessingInfo> pvt_info;
  std::weak_ptr<Handle> pvt_handle;
  bool pvt_extractMode = false;
  bool pvt_logStreams = false;
  // A copy of the item's record, valid from GetStream to SetOperationResult. The result is written
  // to the copy, which leaves the handle's item list unchanged.
  EXTRACT_ITEM_INFO pvt_current;
  sz::ComPtr<OutFileStream> pvt_stream;
  std::uint64_t pvt_lastCompleted = 0;
};
#pragma GCC diagnostic pop

const std::vector<ChunkStrategy>& Strategies() {
  // ExtractConfig's strategy is a position in this list, so a new planner belongs at the end;
  // inserting one earlier changes what the existing numbers select.
  static const std::vector<ChunkStrategy> strategies = {PlanChunksByCount, PlanChunksBySizeRun, PlanChunksNearestFit,
                                                        PlanChunksRoundRobin, PlanChunksLargestFirst};
  return strategies;
}

}  // namespace

std::int32_t ComputeExtractThreads(std::int32_t processors, std::int32_t maxConcurrency) {
  // 8 processors with a limit of 4 give 4 threads; a count or limit of 0 or less still gives 1.
  return std::max(std::min(processors, maxConcurrency), 1);
}

const ExtractConfig& GetExtractConfig() {
  static const ExtractConfig config;
  return config;
}

SizeIndex::SizeIndex(std::shared_ptr<ItemList> items, std::vector<std::uint32_t> indices)
    : pvt_items(std::move(items)), pvt_indices(std::move(indices)) {
  // The total covers just the listed indices, and one listed twice counts twice. LogPlan and
  // RequeueChunk pass an empty list because they need Size alone.
  for (std::uint32_t index : pvt_indices) pvt_total += Size(index);
}

std::uint64_t SizeIndex::Size(std::uint32_t index) const {
  // An index outside the item list, or a missing list, counts as 0 bytes.
  return pvt_items && index < pvt_items->size() ? (*pvt_items)[index].size : 0;
}

// Cuts the list into runs of equal length, ignoring sizes. A run holds ceil(n / t) items but at
// least t: 100 items on 4 threads give four runs of 25, while 10 items give runs of 4, 4 and 2,
// one fewer than the threads. An empty list gives no chunk.
void PlanChunksByCount(const std::vector<std::uint32_t>& indices, const Handle&, ChunkQueue& chunks, std::int32_t* threads) {
  Prepare(chunks, threads);
  const std::size_t n = indices.size();
  const std::size_t t = static_cast<std::size_t>(*threads);
  const std::size_t perChunk = std::max<std::size_t>((n + t - 1) / t, t);
  Chunk chunk;
  for (std::uint32_t index : indices) {
    chunk.push_back(index);
    if (chunk.size() == perChunk) {
      chunks.push_back(std::move(chunk));
      chunk.clear();
    }
  }
  if (!chunk.empty()) chunks.push_back(std::move(chunk));
}

// Walks the items in order and closes a chunk as soon as its size reaches the target, so a chunk
// can exceed it by part of its last item. Sizes 3, 9, 4, 4 on 2 threads have a target of 10 and
// give {3, 9} and {4, 4}. If every size is 0 the target is 0 too, and each item becomes a chunk of
// its own.
void PlanChunksBySizeRun(const std::vector<std::uint32_t>& indices, const Handle& first, ChunkQueue& chunks,
                         std::int32_t* threads) {
  Prepare(chunks, threads);
  const SizeIndex sizes(first.GetItems(), indices);
  const double target = TargetSize(sizes, *threads);
  LogTarget(target);
  Chunk chunk;
  double size = 0;
  for (std::uint32_t index : indices) {
    chunk.push_back(index);
    size += static_cast<double>(sizes.Size(index));
    if (size >= target) {
      chunks.push_back(std::move(chunk));
      chunk.clear();
      size = 0;
    }
  }
  if (!chunk.empty()) chunks.push_back(std::move(chunk));
}

// Walks the items in order like PlanChunksBySizeRun, but decides before adding an item whether the
// chunk would end nearer the target with it or without it. The chunks can therefore outnumber the
// threads: sizes 6, 6, 6 on 2 threads have a target of 9 and give three chunks.
void PlanChunksNearestFit(const std::vector<std::uint32_t>& indices, const Handle& first, ChunkQueue& chunks,
                          std::int32_t* threads) {
  Prepare(chunks, threads);
  const SizeIndex sizes(first.GetItems(), indices);
  const double target = TargetSize(sizes, *threads);
  LogTarget(target);
  Chunk chunk;
  double current = 0;
  for (std::uint32_t index : indices) {
    const double s = static_cast<double>(sizes.Size(index));
    // An empty chunk takes any item, even one above the target, so an empty chunk is never queued.
    bool add = chunk.empty() || current + s <= target;
    // Adds the item if the overshoot is smaller than the present gap. With a target of 10, a chunk
    // at 6 takes a 5 (1 over against 4 short), but a chunk at 8 refuses a 6 (4 over against 2
    // short). A tie starts a new chunk.
    if (!add && current < target) add = current + s - target < target - current;
    if (!add) {
      chunks.push_back(std::move(chunk));
      chunk.clear();
      current = 0;
    }
    chunk.push_back(index);
    current += s;
  }
  if (!chunk.empty()) chunks.push_back(std::move(chunk));
}

// Deals the items in turn to one bin per thread and retires a bin once its sum passes the target.
// Sizes 8, 1, 1, 2 on 2 threads have a target of 6: the 8 closes its bin at once, and the other
// bin takes the rest.
void PlanChunksRoundRobin(const std::vector<std::uint32_t>& indices, const Handle& first, ChunkQueue& chunks,
                          std::int32_t* threads) {
  Prepare(chunks, threads);
  const SizeIndex sizes(first.GetItems(), indices);
  const double target = TargetSize(sizes, *threads);
  LogTarget(target);
  struct Bin {
    Chunk chunk;
    std::uint64_t sum = 0;
  };
  std::vector<Bin> bins(static_cast<std::size_t>(*threads));
  std::size_t cursor = 0;
  for (std::uint32_t index : indices) {
    if (cursor >= bins.size()) cursor = 0;
    Bin& bin = bins[cursor];
    bin.chunk.push_back(index);
    bin.sum += sizes.Size(index);
    // The last bin stays open whatever its sum, so that later items still have a place to go.
    if (static_cast<double>(bin.sum) <= target || bins.size() < 2) {
      ++cursor;
    } else {
      chunks.push_back(std::move(bin.chunk));
      // Erasing moves the next bin into this position, so the cursor must not advance here. If the
      // erased bin was the last one, the check at the top of the loop wraps the cursor to 0.
      bins.erase(bins.begin() + static_cast<std::ptrdiff_t>(cursor));
    }
  }
  // Bins without items are queued as well, which makes the plan one chunk per thread;
  // Handle::Extract takes an empty chunk as a count of 0.
  for (Bin& bin : bins) chunks.push_back(std::move(bin.chunk));
}

// Gives each item, in the order set by SizeIndex::Larger, to the bin with the smallest load so
// far. Sizes taken as 7, 5, 4, 3 on 2 threads fill the bins with 7 + 3 and 5 + 4. As in
// PlanChunksRoundRobin, there is one chunk per thread and some may be empty.
void PlanChunksLargestFirst(const std::vector<std::uint32_t>& indices, const Handle& first, ChunkQueue& chunks,
                            std::int32_t* threads) {
  Prepare(chunks, threads);
  const SizeIndex sizes(first.GetItems(), indices);
  std::vector<std::uint32_t> sorted = indices;
  std::stable_sort(sorted.begin(), sorted.end(), [&](std::uint32_t a, std::uint32_t b) { return sizes.Larger(a, b); });
  std::vector<Chunk> bins(static_cast<std::size_t>(*threads));
  // By load; equal loads keep their insertion order.
  std::multimap<std::uint64_t, std::size_t> byLoad;
  for (std::size_t i = 0; i < bins.size(); ++i) byLoad.emplace(0, i);
  for (std::uint32_t index : sorted) {
    auto lightest = byLoad.begin();
    const std::uint64_t load = lightest->first + sizes.Size(index);
    const std::size_t bin = lightest->second;
    // The load is the map's key and can't be changed in place, so the entry is removed and
    // inserted again. Load and bin are read beforehand because erasing invalidates the iterator.
    byLoad.erase(lightest);
    bins[bin].push_back(index);
    byLoad.emplace(load, bin);
  }
  for (Chunk& bin : bins) {
    // The module expects item indices in ascending order, which the ordering by size has undone.
    std::sort(bin.begin(), bin.end());
    chunks.push_back(std::move(bin));
  }
}

const ChunkStrategy& GetChunkStrategy(std::int32_t index) {
  const auto& strategies = Strategies();
  // A number outside the list, such as -1 or 5, selects PlanChunksNearestFit.
  if (index < 0 || static_cast<std::size_t>(index) >= strategies.size()) return strategies[2];
  return strategies[static_cast<std::size_t>(index)];
}

// Runs the module on one chunk and returns when it is through, with a new callback each time so
// that the byte count starts at 0. The handle must be owned by a shared_ptr; otherwise
// weak_from_this is empty and GetStream fails.
HRESULT Handle::Extract(const Chunk& chunk, const std::shared_ptr<ArchiveProcessingInfo>& info) {
  if (!pvt_items || !pvt_archive) {
    LogInternalError(L"extract called when info or archive is empty");
    return E_FAIL;
  }
  sz::ComPtr<ArchiveExtractCallback> callback(new ArchiveExtractCallback);
  callback->Init(weak_from_this(), info);
  const HRESULT hr = pvt_archive->Extract(chunk.empty() ? nullptr : chunk.data(), static_cast<sz::UInt32>(chunk.size()),
                                          0, callback.Get());
  // Stored after a failure too, since RequeueChunk settles the progress with it.
  pvt_reportedBytes = callback->GetLastCompleted();
  return hr;
}

// A handle taken from the pool's queue for one task; it goes back when still valid.
class ExtractionPool::HandleLease {
 public:
  // Takes the pool's lock, so it must not be created while that is held. With no handle queued the
  // lease stays empty and tests false.
  explicit HandleLease(ExtractionPool& pool) : pvt_pool(pool) {
    std::lock_guard guard(pool.pvt_lock);
    if (!pool.pvt_handles.empty()) {
      pvt_handle = std::move(pool.pvt_handles.front());
      pool.pvt_handles.pop_front();
    }
  }
  ~HandleLease() { Return(); }
  void Return() {
    if (!pvt_handle) return;
    std::lock_guard guard(pvt_pool.pvt_lock);
    if (pvt_handle->IsValid()) pvt_pool.pvt_handles.push_back(std::move(pvt_handle));
    // Emptied in either case, so the destructor's second Return does nothing.
    pvt_handle.reset();
  }
  Handle* operator->() const { return pvt_handle.get(); }
  Handle& operator*() const { return *pvt_handle; }
  explicit operator bool() const { return pvt_handle != nullptr; }

 private:
  ExtractionPool& pvt_pool;
  std::shared_ptr<Handle> pvt_handle;
};

ExtractionPool::ExtractionPool(std::shared_ptr<ArchiveProcessingInfo> info, boost::asio::io_context& service)
    : pvt_info(std::move(info)), pvt_service(service) {}

void ExtractionPool::PlanChunks(const Handle& first, const ExtractConfig& config, std::int32_t threads) {
  const std::vector<std::uint32_t> indices = pvt_info->GetIndices();
  std::lock_guard guard(pvt_lock);
  if (pvt_info->IsSolid()) {
    // A solid archive is decoded in one run.
    pvt_threads = 1;
    pvt_chunks.clear();
    pvt_chunks.push_back(indices);
  } else {
    pvt_threads = threads;
    // The planner may change pvt_threads through the pointer.
    GetChunkStrategy(config.strategy)(indices, first, pvt_chunks, &pvt_threads);
  }
  // Counts chunks not yet finished, not chunks still queued. RunTask lowers it after a success,
  // and a chunk put back by RequeueChunk is not counted again.
  pvt_remaining = static_cast<std::int32_t>(pvt_chunks.size());
}

void ExtractionPool::LogPlan(const Handle& first) {
  std::lock_guard guard(pvt_lock);
  const SizeIndex sizes(first.GetItems(), {});
  std::size_t number = 0;
  for (const Chunk& chunk : pvt_chunks) {
    ++number;
    std::uint64_t total = 0;
    String details;
    for (std::uint32_t index : chunk) {
      total += sizes.Size(index);
      const String name = first.GetItems() && index < first.GetItems()->size() ? (*first.GetItems())[index].name : String();
      details += String::Format(L"%s id:%u sz:%I64u; ", name, index, sizes.Size(index));
    }
    Log(LOG_INFO, String::Format(L"Chunk %u -> files: %u; total size: %I64u", static_cast<std::uint32_t>(number),
                                 static_cast<std::uint32_t>(chunk.size()), total));
    Log(LOG_INFO, String::Format(L"Chunk %u -> details: %s", static_cast<std::uint32_t>(number), details));
  }
}

void ExtractionPool::AddHandle(std::shared_ptr<Handle> handle) {
  std::lock_guard guard(pvt_lock);
  pvt_handles.push_back(std::move(handle));
}

void ExtractionPool::SetActive(std::int32_t active) {
  std::lock_guard guard(pvt_lock);
  pvt_active = active;
}

std::size_t ExtractionPool::GetHandleCount() {
  std::lock_guard guard(pvt_lock);
  return pvt_handles.size();
}

void ExtractionPool::Post() {
  // The task holds a bare pointer to the pool, so the pool must outlive the workers;
  // ExtractParallel joins them before it returns.
  boost::asio::post(pvt_service, [this] { RunTask(); });
}

// Does one step of the work and posts the next. A task that finds no handle or no chunk just ends,
// because chunks still running elsewhere post tasks of their own when they finish. The task that
// sees no chunk remaining calls Finish, which also ends an empty plan at once.
void ExtractionPool::RunTask() {
  if (pvt_service.stopped()) return;
  bool allDone;
  {
    std::lock_guard guard(pvt_lock);
    allDone = pvt_remaining == 0;
  }
  if (allDone) {
    Finish();
    return;
  }
  // Leased before a chunk is taken, so a task without a handle leaves the queue as it was.
  HandleLease lease(*this);
  if (!lease) return;
  Chunk chunk;
  {
    std::lock_guard guard(pvt_lock);
    if (pvt_chunks.empty()) return;
    chunk = std::move(pvt_chunks.front());
    pvt_chunks.pop_front();
  }
  const HRESULT result = lease->Extract(chunk, pvt_info);
  if (result == S_OK) {
    {
      std::lock_guard guard(pvt_lock);
      --pvt_remaining;
    }
    // Returned before posting: another worker may run the new task at once, and without this
    // handle in the queue it could find none and end.
    lease.Return();
    Post();
  } else if (SuppressThread(result)) {
    RequeueChunk(chunk, *lease);
    lease.Return();
    Post();
  } else {
    Fail(result);
  }
}

void ExtractionPool::Finish() {
  {
    std::lock_guard guard(pvt_lock);
    pvt_done = true;
  }
  pvt_doneChanged.notify_all();
}

void ExtractionPool::Fail(HRESULT result) {
  // An abort that nobody requested is a failure, and must not look like a requested stop.
  if (result == sz::E_ABORT && !pvt_info->IsStopRequested()) result = E_FAIL;
  {
    std::lock_guard guard(pvt_lock);
    pvt_done = true;
    // The first result is kept. RequestStop comes after it, because it makes the other threads'
    // calls end with E_ABORT, which must not replace the real cause.
    if (pvt_result == S_OK) pvt_result = result;
  }
  pvt_doneChanged.notify_all();
  pvt_info->RequestStop();
}

// Answers an out-of-memory failure by going on with one thread fewer. The last active thread is
// never given up: starting from 3, two failures are absorbed and the third ends the extraction
// through Fail. A solid package has a single chunk and thread, so it fails at once.
bool ExtractionPool::SuppressThread(HRESULT result) {
  if (result != sz::E_OUTOFMEMORY || pvt_info->IsSolid()) return false;
  std::int32_t active;
  {
    std::lock_guard guard(pvt_lock);
    if (pvt_active < 2) return false;
    active = --pvt_active;
  }
  Log(LOG_WARNING, String::Format(L"patch extraction. %s Suppressing thread, active: %d",
                                  utils::GetSystemErrorText(static_cast<std::uint32_t>(result)), active));
  return true;
}

// Puts back the unfinished part of a chunk whose call ran out of memory. If item 4 of the chunk 4,
// 5, 6 has an OK record, 5 and 6 are queued again, and SettleGivenUp corrects the progress for
// bytes reported beyond item 4.
void ExtractionPool::RequeueChunk(const Chunk& chunk, Handle& handle) {
  // Only this chunk's records: the other threads' records stay for the result.
  std::deque<EXTRACT_ITEM_INFO> records;
  pvt_info->TakeProcessedOf(std::unordered_set<std::uint32_t>(chunk.begin(), chunk.end()), records);
  std::unordered_set<std::uint32_t> finished;
  for (const EXTRACT_ITEM_INFO& record : records)
    if (record.result == EXTRACT_ITEM_INFO::RESULT_OK) finished.insert(record.index);
  const SizeIndex sizes(handle.GetItems(), {});
  Chunk rest;
  std::uint64_t finishedBytes = 0;
  for (std::uint32_t index : chunk) {
    if (finished.count(index)) {
      finishedBytes += sizes.Size(index);
    } else {
      rest.push_back(index);
    }
  }
  pvt_info->SettleGivenUp(handle.GetReportedBytes(), finishedBytes);
  // The lease returns only a valid handle, so closing this one takes it out of use along with its
  // thread's share of the work.
  handle.Close();
  std::lock_guard guard(pvt_lock);
  // Queued even when nothing is left in it, since pvt_remaining still counts this chunk and falls
  // only when a task completes it.
  pvt_chunks.push_back(std::move(rest));
}

void ExtractionPool::WaitDone() {
  std::unique_lock guard(pvt_lock);
  // The flag is tested before waiting too, so a Finish or Fail that came earlier is not missed.
  pvt_doneChanged.wait(guard, [this] { return pvt_done; });
}

HRESULT ExtractionPool::GetResult() {
  std::lock_guard guard(pvt_lock);
  return pvt_result;
}

HRESULT ExtractParallel(const std::vector<String>& volumes, const String& destination,
                        const std::shared_ptr<ArchiveProcessingInfo>& info, const std::shared_ptr<Handle>& first,
                        std::int32_t threads) {
  if (volumes.empty() || destination.empty() || !info || !first) {
    LogInternalError(L"Decompression requested for invalid params");
    return E_FAIL;
  }
  const ExtractConfig& config = GetExtractConfig();
  const String packageText = FormatVolumeList(volumes);
  boost::asio::io_context service;
  // Keeps run() from returning while the queue is empty, as it is when the workers start and
  // whenever the tasks run out.
  auto work = boost::asio::make_work_guard(service);
  std::vector<std::thread> workers;
  if (config.log_chunks) Log(LOG_INFO, String::Format(L"configuring chunks for: %s", packageText));

  ExtractionPool pool(info, service);
  pool.PlanChunks(*first, config, threads);
  if (config.log_chunks) pool.LogPlan(*first);
  if (info->IsStopRequested()) return sz::E_ABORT;

  // Every thread has an archive object of its own: the module's objects are not
  // shared between threads.
  pool.AddHandle(first);
  // Starts at 1 because the first handle already serves one thread.
  for (std::int32_t i = 1; i < pool.GetThreads(); ++i) {
    auto handle = std::make_shared<Handle>();
    if (handle->Open(volumes, destination, nullptr) != S_OK || handle->ReadItems(first.get()) != S_OK) {
      // Goes on with the handles opened so far: if 4 are wanted and the third fails to open, 2
      // threads share the chunks, whose plan stays as it is.
      pool.SetThreads(static_cast<std::int32_t>(pool.GetHandleCount()));
      Log(LOG_ERROR, String::Format(L"Failed opening additional archive handle for %s, threading %d", packageText,
                                    pool.GetThreads()));
      break;
    }
    handle->SetTarget(first->GetTarget());
    pool.AddHandle(std::move(handle));
    // No worker has been started yet, so there is no thread to join on this return.
    if (info->IsStopRequested()) return sz::E_ABORT;
  }
  // SuppressThread counts down from this value, so it is set before a task can run.
  pool.SetActive(static_cast<std::int32_t>(pool.GetHandleCount()));
  Log(LOG_INFO, String::Format(L"extracting patch file. name=\"%s\", threading=%d ", packageText, pool.GetThreads()));

  for (std::int32_t i = 0; i < pool.GetThreads(); ++i) workers.emplace_back([&service] { service.run(); });
  for (std::int32_t i = 0; i < pool.GetThreads(); ++i) pool.Post();
  pool.WaitDone();
  // Tasks still queued no longer run, but a worker inside Extract completes its current task
  // first. The joins wait for that, which keeps the pool and the service alive for as long as a
  // task uses them.
  service.stop();
  work.reset();
  for (std::thread& worker : workers) worker.join();
  return pool.GetResult();
}

}  // namespace qx::archive
