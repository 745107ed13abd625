#pragma once
// Opens, measures, extracts and stops one package at a time. Open and Extract run
// on the caller's thread; Stop may come from any other thread at any time: it flags
// the running operation, which then ends with E_ABORT, and waits for it.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Archive/ArchiveHandle.h"
#include "Archive/ArchiveTypes.h"
#include "Base/qxString.h"

namespace qx::archive {

class Extractor {
 public:
  enum : std::int32_t {
    STATE_IDLE = 0,
    STATE_OPENING = 1,
    STATE_OPENED = 2,
    STATE_EXTRACTING = 3,
    STATE_EXTRACTED = 4,
    STATE_STOPPING = 5,
    STATE_STOPPED = 6,
  };

  Extractor();
  ~Extractor();
  Extractor(const Extractor&) = delete;
  Extractor& operator=(const Extractor&) = delete;

  // Opens the package and finds what must be extracted into destination: files
  // already there whole (same size and checksum) are not extracted again. With
  // alreadyUnpacked nothing on disk is looked at and every file counts as done.
  ExtractorResult Open(const std::vector<String>& volumes, const String& destination, bool alreadyUnpacked);
  // Extracts the opened package on the given number of threads (one for a solid package).
  ExtractorResult Extract(std::int32_t threads);
  // Ends a running operation (waiting for it) and closes the package.
  ExtractorResult Stop();

  std::int32_t GetState();
  std::uint64_t GetTotalSize();
  // Done bytes, files found in place included.
  std::uint64_t GetDoneSize();
  void Reset();
  // Tests hold or fail this extractor's next extractions at an item (see ItemDoneHook).
  void SetItemDoneHookForTesting(ItemDoneHook hook);

  // Creates the folders every item needs below the destination.
  static HRESULT CreateFolders(const ItemList& items, const String& destination, ArchiveProcessingInfo& info,
                               std::shared_ptr<platform::ConfinedFolder>* target);

 private:
  // Sets the state when an operation ends, however it ends: STATE_STOPPED when a stop
  // waits, otherwise its value.
  class StateGuard {
   public:
    explicit StateGuard(Extractor& owner) : pvt_owner(owner) {}
    ~StateGuard();
    void SetValue(std::int32_t value) { pvt_value = value; }

   private:
    Extractor& pvt_owner;
    std::int32_t pvt_value = STATE_IDLE;
  };

  void pvt_Reset();
  void pvt_SetState(std::int32_t state);
  std::shared_ptr<ArchiveProcessingInfo> pvt_Info();

  std::shared_ptr<ArchiveProcessingInfo> pvt_info;
  std::shared_ptr<Handle> pvt_handle;
  std::mutex pvt_lock;
  std::condition_variable pvt_stateChanged;
  std::vector<String> pvt_volumes;
  String pvt_destination;
  std::int32_t pvt_state = STATE_IDLE;
  ItemDoneHook pvt_itemDone;
};

}  // namespace qx::archive
