/*
 * Keeps the byte counts, the item records and the stop flag that the threads of an extraction
 * share, each accessor here taking the same mutex. Completed bytes pass through a pending balance
 * first, so that items extracted a second time don't raise the done size twice. Records queue up
 * until a caller takes them all or picks out those of given items.
 */
#include "Archive/ArchiveTypes.h"

namespace qx::archive {

void EXTRACT_ITEM_INFO::Reset() {
  String keep = std::move(temp_path);
  *this = EXTRACT_ITEM_INFO();
  temp_path = std::move(keep);
}

std::uint64_t ArchiveProcessingInfo::GetTotalSize() {
  std::lock_guard guard(pvt_lock);
  return pvt_totalSize;
}

void ArchiveProcessingInfo::SetTotalSize(std::uint64_t size) {
  std::lock_guard guard(pvt_lock);
  pvt_totalSize = size;
}

std::uint64_t ArchiveProcessingInfo::GetDoneSize() {
  std::lock_guard guard(pvt_lock);
  return pvt_doneSize;
}

void ArchiveProcessingInfo::AddDone(std::uint64_t bytes) {
  std::lock_guard guard(pvt_lock);
  // With 100 bytes pending, 30 completed bytes leave 70 pending and the done size unchanged; 90
  // more then clear the 70 and add 20 to the done size.
  if (bytes < pvt_pendingSize) {
    pvt_pendingSize -= bytes;
    return;
  }
  pvt_doneSize += bytes - pvt_pendingSize;
  pvt_pendingSize = 0;
}

void ArchiveProcessingInfo::AddPending(std::uint64_t bytes) {
  std::lock_guard guard(pvt_lock);
  pvt_pendingSize += bytes;
}

void ArchiveProcessingInfo::SettleGivenUp(std::uint64_t reported, std::uint64_t finished) {
  std::lock_guard guard(pvt_lock);
  if (reported >= finished) {
    // With 500 bytes reported and 300 finished, the 200 already in the done size become pending,
    // to be absorbed when they are reported again.
    pvt_pendingSize += reported - finished;
  } else {
    // Not absorbed by pending bytes: those belong to items extracted again.
    pvt_doneSize += finished - reported;
  }
}

std::uint64_t ArchiveProcessingInfo::GetPresentSize() {
  std::lock_guard guard(pvt_lock);
  return pvt_presentSize;
}

void ArchiveProcessingInfo::SetPresentSize(std::uint64_t size) {
  std::lock_guard guard(pvt_lock);
  pvt_presentSize = size;
}

std::vector<std::uint32_t> ArchiveProcessingInfo::GetIndices() {
  std::lock_guard guard(pvt_lock);
  return pvt_indices;
}

bool ArchiveProcessingInfo::IsSolid() {
  std::lock_guard guard(pvt_lock);
  return pvt_solid;
}

void ArchiveProcessingInfo::AddProcessed(const EXTRACT_ITEM_INFO& item) {
  std::lock_guard guard(pvt_lock);
  pvt_processed.push_back(item);
}

bool ArchiveProcessingInfo::TakeProcessed(std::deque<EXTRACT_ITEM_INFO>& records) {
  std::lock_guard guard(pvt_lock);
  records = std::move(pvt_processed);
  // A moved-from deque has no specified content, so it is emptied explicitly.
  pvt_processed.clear();
  return !records.empty();
}

void ArchiveProcessingInfo::TakeProcessedOf(const std::unordered_set<std::uint32_t>& indices,
                                            std::deque<EXTRACT_ITEM_INFO>& records) {
  std::lock_guard guard(pvt_lock);
  records.clear();
  std::deque<EXTRACT_ITEM_INFO> others;
  for (EXTRACT_ITEM_INFO& record : pvt_processed)
    (indices.count(record.index) ? records : others).push_back(std::move(record));
  pvt_processed = std::move(others);
}

bool ArchiveProcessingInfo::IsStopRequested() {
  std::lock_guard guard(pvt_lock);
  return pvt_stopRequested;
}

void ArchiveProcessingInfo::RequestStop() {
  std::lock_guard guard(pvt_lock);
  pvt_stopRequested = true;
}

}  // namespace qx::archive
