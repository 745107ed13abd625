/*
 * Takes one package at a time from opening through extraction to closing, as a small state machine
 * whose fields are guarded by one mutex. Open reads the item list, works out which files must
 * still be extracted and stores the result; Extract creates the folders and then runs the thread
 * pool on what Open stored. Both claim their state under the lock, do the slow work without it,
 * and leave through a StateGuard that sets the final state. Stop relies on that guard: it waits
 * until the state becomes STATE_STOPPED before it clears the fields.
 */
#include "Archive/Extractor.h"

#include <set>

#include "Archive/ArchiveText.h"
#include "Archive/ExtractionPool.h"
#include "Base/qxChecksum.h"
#include "Base/qxFolderOps.h"
#include "Base/qxLog.h"
#include "Base/qxTextHelpers.h"
#include "Base/qxUniqueNames.h"
#include "Platform/Errors.h"

namespace qx::archive {
namespace {

ExtractorResult Result(HRESULT code, std::int32_t kind) {
  ExtractorResult result;
  result.code = code;
  result.kind = kind;
  return result;
}

// A file in the work folder is trusted only whole: same size and same checksum.
bool NeedsExtraction(const platform::ConfinedFolder& disk, const EXTRACT_ITEM_INFO& item, ArchiveProcessingInfo& info) {
  // With no folder open at the destination nothing can be in place, so every item counts as
  // needed.
  if (!disk.IsOpen()) return true;
  const platform::EntryInfo entry = disk.Lookup(item.name);
  if (item.is_folder) return entry.kind != platform::EntryKind::Folder;
  if (entry.kind != platform::EntryKind::File || entry.size != item.size) return true;
  // The sizes already match here, so an empty file is complete even when the archive lists no
  // checksum for it.
  if (item.size == 0) return false;
  // Equal size alone does not prove the content, so a file without a listed checksum is extracted
  // again.
  if (!item.has_crc) return true;
  // Once a stop is requested the checksum result no longer matters, because Open tests the stop
  // flag again before it uses the index list.
  const auto goOn = [&info](float) { return !info.IsStopRequested(); };
  const utils::FileChecksum sum = utils::GetFileChecksum(item.full_path, utils::CHECKSUM_CRC32, 4, goOn);
  return !sum.Ok() || sum.value != item.crc;
}

// "a/b/c.bin" gives "a/b"; a name without a slash gives an empty string, which CreateFolders takes
// as the destination itself and skips.
String ParentOf(const String& name) {
  const std::size_t slash = name.find_last_of(L'/');
  return slash == String::npos ? String() : String(name.substr(0, slash));
}

}  // namespace

// A waiting stop wins over the operation's own value, even after success. The destructor takes
// pvt_lock, which is not recursive, so a guard must never go out of scope while its thread holds
// that lock.
Extractor::StateGuard::~StateGuard() {
  {
    std::lock_guard guard(pvt_owner.pvt_lock);
    pvt_owner.pvt_state = pvt_owner.pvt_state == STATE_STOPPING ? STATE_STOPPED : pvt_value;
  }
  pvt_owner.pvt_stateChanged.notify_all();
}

Extractor::Extractor() : pvt_info(std::make_shared<ArchiveProcessingInfo>()) {}

Extractor::~Extractor() { Stop(); }

// The caller must hold pvt_lock.
void Extractor::pvt_SetState(std::int32_t state) {
  pvt_state = state;
  pvt_stateChanged.notify_all();
}

// The caller must hold pvt_lock. The info object is replaced rather than cleared, so a thread that
// still holds the old one keeps a valid object. The item hook survives a reset.
void Extractor::pvt_Reset() {
  pvt_handle.reset();
  pvt_state = STATE_IDLE;
  pvt_volumes.clear();
  pvt_destination.clear();
  pvt_info = std::make_shared<ArchiveProcessingInfo>();
}

// Unlike Stop, this neither flags a running operation nor waits for it.
void Extractor::Reset() {
  std::lock_guard guard(pvt_lock);
  pvt_Reset();
}

void Extractor::SetItemDoneHookForTesting(ItemDoneHook hook) {
  std::lock_guard guard(pvt_lock);
  pvt_itemDone = std::move(hook);
}

// Copies the pointer under the lock, so the size getters can read the counters without it while
// Open or Stop puts another object in place.
std::shared_ptr<ArchiveProcessingInfo> Extractor::pvt_Info() {
  std::lock_guard guard(pvt_lock);
  return pvt_info;
}

std::int32_t Extractor::GetState() {
  std::lock_guard guard(pvt_lock);
  return pvt_state;
}

std::uint64_t Extractor::GetTotalSize() {
  const auto info = pvt_Info();
  return info ? info->GetTotalSize() : 0;
}

std::uint64_t Extractor::GetDoneSize() {
  const auto info = pvt_Info();
  return info ? info->GetDoneSize() + info->GetPresentSize() : 0;
}

ExtractorResult Extractor::Open(const std::vector<String>& volumes, const String& destination, bool alreadyUnpacked) {
  if (volumes.empty() || destination.empty()) {
    LogInternalError(L"Invalid input parameters for extractor opening");
    return Result(sz::E_ABORT, ExtractorResult::KIND_CALL);
  }
  std::shared_ptr<ArchiveProcessingInfo> info;
  {
    std::lock_guard guard(pvt_lock);
    if (pvt_state != STATE_IDLE) {
      LogInternalError(L"Insufficient state for extractor opening");
      return Result(sz::E_ABORT, ExtractorResult::KIND_CALL);
    }
    pvt_Reset();
    pvt_SetState(STATE_OPENING);
    info = pvt_info;
  }
  // From here on every early return puts the state back to STATE_IDLE, so a failed Open can be
  // tried again.
  StateGuard stateGuard(*this);

  auto handle = std::make_shared<Handle>();
  std::int32_t kind = ExtractorResult::KIND_FILE_SYSTEM;
  HRESULT hr = handle->Open(volumes, destination, &kind);
  if (hr != S_OK) return Result(hr, kind);
  if (info->IsStopRequested()) return Result(sz::E_ABORT, ExtractorResult::KIND_NONE);
  hr = handle->ReadItems(nullptr);
  if (hr != S_OK) return Result(hr, ExtractorResult::KIND_ARCHIVE);
  bool solid = false;
  {
    PropertyValue value;
    hr = handle->GetArchive()->GetArchiveProperty(sz::kpidSolid, &value);
    if (hr != S_OK) return Result(hr, ExtractorResult::KIND_ARCHIVE);
    // A property that is missing or of another type counts as not solid.
    solid = value->vt == sz::VT_BOOL && value->boolVal != 0;
  }

  std::vector<std::uint32_t> indices;
  std::uint64_t total = 0;
  std::uint64_t present = 0;
  platform::ConfinedFolder disk;
  if (!alreadyUnpacked) disk = platform::ConfinedFolder::Open(handle->GetDestination());
  for (const EXTRACT_ITEM_INFO& item : *handle->GetItems()) {
    if (info->IsStopRequested()) return Result(sz::E_ABORT, ExtractorResult::KIND_NONE);
    if (alreadyUnpacked) {
      if (!item.is_folder) {
        total += item.size;
        present += item.size;
      }
      continue;
    }
    const bool needed = NeedsExtraction(disk, item, *info);
    if (!needed) NotifyInterrupted();
    // Folders add no size and are never queued; Extract creates them from the item list.
    if (item.is_folder) continue;
    total += item.size;
    if (needed) {
      indices.push_back(item.index);
    } else {
      present += item.size;
    }
  }
  if (info->IsStopRequested()) return Result(sz::E_ABORT, ExtractorResult::KIND_NONE);

  // For files of 100 and 50 bytes with only the second in place, the total is 150, the present
  // size 50, and the index list holds just the first.
  auto measured = std::make_shared<ArchiveProcessingInfo>(std::move(indices), solid);
  measured->SetTotalSize(total);
  if (!solid) measured->SetPresentSize(present);
  {
    // The new info, volumes, destination and handle are stored under one lock, so no other thread
    // sees a mix of old and new.
    std::lock_guard guard(pvt_lock);
    measured->SetItemDoneHook(pvt_itemDone);
    pvt_info = std::move(measured);
    pvt_volumes = volumes;
    pvt_destination = destination;
    pvt_handle = std::move(handle);
  }
  stateGuard.SetValue(STATE_OPENED);
  return Result(S_OK, ExtractorResult::KIND_NONE);
}

HRESULT Extractor::CreateFolders(const ItemList& items, const String& destination, ArchiveProcessingInfo& info,
                                 std::shared_ptr<platform::ConfinedFolder>* target) {
  // The set drops duplicates: "data/a.bin", "data/b.bin" and "c.bin" leave only "data" and the
  // empty name.
  std::set<String> folders;
  for (const EXTRACT_ITEM_INFO& item : items) {
    folders.insert(item.is_folder ? item.name : ParentOf(item.name));
    if (info.IsStopRequested()) return sz::E_ABORT;
  }
  std::uint32_t error = 0;
  String text;
  try {
    utils::CreateDirectorySafe(destination);
    // The items' temporary files go to the launcher's temporary folder.
    if (!items.empty()) utils::CreateDirectorySafe(ParentOf(utils::MakeTempFilePath(items.front().full_path)));
  } catch (const SysException& e) {
    error = e.GetCode();
    text = e.GetDetail();
  }
  if (error == 0) {
    // Opened only after the destination has been created, as the folders below it are made through
    // this object.
    auto opened = std::make_shared<platform::ConfinedFolder>(platform::ConfinedFolder::Open(destination));
    if (!opened->IsOpen()) {
      // The error code is read before any other call can overwrite it.
      error = platform::GetLastError();
      text = utils::GetSystemErrorText(error);
    } else {
      for (const String& folder : folders) {
        if (!folder.empty() && !opened->CreateFolders(folder)) {
          error = platform::GetLastError();
          text = utils::GetSystemErrorText(error);
          break;
        }
        // A stop here returns before *target is assigned, so the caller's pointer stays as it was.
        if (info.IsStopRequested()) return sz::E_ABORT;
      }
    }
    *target = std::move(opened);
  }
  if (error != 0) {
    Log(LOG_ERROR, String::Format(L"patch extraction. Error occured while creation patch folder structure: %s, error code: %d",
                                  text, static_cast<std::int32_t>(error)));
    return HResultFromWin32(error);
  }
  return S_OK;
}

ExtractorResult Extractor::Extract(std::int32_t threads) {
  ExtractorResult result;
  std::shared_ptr<ArchiveProcessingInfo> info;
  std::shared_ptr<Handle> handle;
  std::vector<String> volumes;
  String destination;
  {
    std::unique_lock guard(pvt_lock);
    if (pvt_state != STATE_OPENED) {
      if (pvt_state != STATE_IDLE) LogInternalError(L"Insufficient state for performing extract");
      // An operation running on another thread keeps its state.
      if (pvt_state == STATE_EXTRACTED) pvt_SetState(STATE_IDLE);
      return Result(sz::E_ABORT, ExtractorResult::KIND_CALL);
    }
    info = pvt_info;
    handle = pvt_handle;
    volumes = pvt_volumes;
    destination = pvt_destination;
    if (!info || !handle || volumes.empty() || destination.empty()) {
      LogInternalError(L"Internal error while performing extract - insufficient members values while state is correct");
      pvt_SetState(STATE_IDLE);
      return Result(sz::E_ABORT, ExtractorResult::KIND_CALL);
    }
    // Set under the same lock as the check above, so two threads cannot both start extracting.
    pvt_SetState(STATE_EXTRACTING);
  }
  StateGuard stateGuard(*this);

  std::shared_ptr<platform::ConfinedFolder> target;
  HRESULT hr = CreateFolders(*handle->GetItems(), destination, *info, &target);
  if (hr != S_OK) return Result(hr, hr == sz::E_ABORT ? ExtractorResult::KIND_NONE : ExtractorResult::KIND_FILE_SYSTEM);
  handle->SetTarget(target);

  hr = ExtractParallel(volumes, destination, info, handle, threads);
  result.code = hr;
  if (hr != S_OK && hr != sz::E_ABORT) {
    std::deque<EXTRACT_ITEM_INFO> records;
    info->TakeProcessed(records);
    // The first record that is not OK names the file in the result; if there is none, the file
    // name stays empty in the log line.
    for (const EXTRACT_ITEM_INFO& record : records) {
      if (record.result == EXTRACT_ITEM_INFO::RESULT_OK) continue;
      // Whatever the module found wrong with an item's data makes the package unusable.
      result.file = record.name;
      result.kind = ExtractorResult::KIND_ARCHIVE;
      break;
    }
    Log(LOG_ERROR, String::Format(L"patch extraction. failed archive extraction. (0x%08lx) %s occurred during extraction \"%s\" from \"%s\" to \"%s\"",
                                  static_cast<std::uint32_t>(hr), utils::GetSystemErrorText(static_cast<std::uint32_t>(hr)),
                                  result.file, FormatVolumeList(volumes), destination));
  }
  if (hr == S_OK) stateGuard.SetValue(STATE_EXTRACTED);
  return result;
}

ExtractorResult Extractor::Stop() {
  std::unique_lock guard(pvt_lock);
  if (pvt_state == STATE_IDLE) return ExtractorResult();
  // Another thread is already waiting in Stop and will do the reset, so a second call is refused.
  if (pvt_state == STATE_STOPPING || pvt_state == STATE_STOPPED) {
    LogInternalError(L"Multiple stopping called");
    return Result(sz::E_ABORT, ExtractorResult::KIND_CALL);
  }
  const bool running = pvt_state == STATE_OPENING || pvt_state == STATE_EXTRACTING;
  pvt_SetState(STATE_STOPPING);
  if (pvt_info) pvt_info->RequestStop();
  // Waiting releases the lock, which lets the operation's StateGuard take it and set
  // STATE_STOPPED. Called from the thread that runs the operation, this would wait forever.
  if (running) pvt_stateChanged.wait(guard, [this] { return pvt_state == STATE_STOPPED; });
  pvt_Reset();
  return ExtractorResult();
}

}  // namespace qx::archive
