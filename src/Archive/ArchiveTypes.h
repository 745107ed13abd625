#pragma once
// The records that an opened package shares with its extraction.
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "Archive/SevenZipInterfaces.h"
#include "Base/qxString.h"

namespace qx::archive {

// The outcome of every extractor operation.
struct ExtractorResult {
  enum : std::int32_t { KIND_NONE = 0, KIND_ARCHIVE = 1, KIND_FILE_SYSTEM = 2, KIND_CALL = 3 };
  std::int32_t code = 0;  // 0, an HRESULT, or a plain system error code of a file operation
  std::int32_t kind = KIND_NONE;
  String file;  // the item whose extraction failed, when known
};

// One item of a package.
struct EXTRACT_ITEM_INFO {
  enum : std::int32_t { RESULT_OK = 0, RESULT_UNSUPPORTED = 1, RESULT_DATA_ERROR = 2, RESULT_CRC_ERROR = 3, RESULT_OTHER = 4 };

  std::int32_t result = RESULT_OTHER;
  String name;       // its path inside the archive, with "/" separators
  String full_path;  // destination + name
  String temp_path;  // where it is written first
  bool is_folder = false;
  bool has_attributes = false;
  bool has_mtime = false;
  bool has_crc = false;
  std::uint32_t attributes = 0;
  sz::FILETIME mtime{};
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  std::uint32_t index = 0;

  // Everything back to the start but temp_path.
  void Reset();
};

using ItemList = std::vector<EXTRACT_ITEM_INFO>;

class ArchiveProcessingInfo;

// Lets a test stop or fail an extraction at a known point: it runs on the extracting
// thread each time an item has been moved into place (with that item), and an answer
// other than S_OK ends the module's call with that code, as the module's own failure
// would (out of memory, say).
using ItemDoneHook = std::function<HRESULT(ArchiveProcessingInfo& info, const EXTRACT_ITEM_INFO& item)>;

// What one opened package shares with its extraction's threads, each field under
// the record's own lock.
class ArchiveProcessingInfo {
 public:
  ArchiveProcessingInfo() = default;
  ArchiveProcessingInfo(std::vector<std::uint32_t> indices, bool solid)
      : pvt_indices(std::move(indices)), pvt_solid(solid) {}

  std::uint64_t GetTotalSize();
  void SetTotalSize(std::uint64_t size);
  std::uint64_t GetDoneSize();
  // Completed bytes: first absorbed by the pending bytes of items extracted again.
  void AddDone(std::uint64_t bytes);
  void AddPending(std::uint64_t bytes);
  // Settles a handler call that was given up: of the bytes it reported, those beyond
  // its finished items are pending (its unfinished items are extracted again);
  // finished bytes it never reported (the module reports after the item's result)
  // are done.
  void SettleGivenUp(std::uint64_t reported, std::uint64_t finished);
  std::uint64_t GetPresentSize();
  void SetPresentSize(std::uint64_t size);
  std::vector<std::uint32_t> GetIndices();
  bool IsSolid();
  void AddProcessed(const EXTRACT_ITEM_INFO& item);
  // Takes every processed record; false when there were none.
  bool TakeProcessed(std::deque<EXTRACT_ITEM_INFO>& records);
  // Takes the processed records of the given items only; the others stay.
  void TakeProcessedOf(const std::unordered_set<std::uint32_t>& indices, std::deque<EXTRACT_ITEM_INFO>& records);
  bool IsStopRequested();
  void RequestStop();
  // The extraction's item-done hook (none: every item goes on); set before it starts.
  void SetItemDoneHook(ItemDoneHook hook) { pvt_itemDone = std::move(hook); }
  HRESULT OnItemDone(const EXTRACT_ITEM_INFO& item) { return pvt_itemDone ? pvt_itemDone(*this, item) : S_OK; }

 private:
  std::mutex pvt_lock;
  std::vector<std::uint32_t> pvt_indices;
  std::uint64_t pvt_totalSize = 0;
  std::uint64_t pvt_doneSize = 0;
  std::uint64_t pvt_presentSize = 0;
  std::uint64_t pvt_pendingSize = 0;
  std::deque<EXTRACT_ITEM_INFO> pvt_processed;
  bool pvt_solid = false;
  bool pvt_stopRequested = false;
  ItemDoneHook pvt_itemDone;
};

}  // namespace qx::archive
