/*
 * Unpacks packages one at a time through a single extractor, driven step by step by the owner
 * while each extraction runs on a thread of its own. AddPackage opens a package just to measure
 * it; OnRun later starts the next pending one, samples the extractor's state and sizes, and moves
 * on once it reads extracted. The unpack thread reports a failed extraction itself, while OnRun
 * reports a finished one; both go through pvt_Post, whose queue is under a lock. The state and
 * sizes in a package record are written on the owner's side only, and the unpack thread must be
 * joined before the records go.
 */
#include "Actions/Install/ActionUnpack.h"

#include <cmath>
#include <system_error>

#include "Actions/Run/qxAlertFamilies.h"
#include "Archive/Extractor.h"
#include "Base/qxFolderOps.h"
#include "Base/qxLog.h"
#include "Base/qxTextHelpers.h"
#include "Platform/Errors.h"

namespace {

// An extraction that ends with this code gets no outcome and no alert from ExtractThread, though
// it still sets the failed flag.
constexpr qx::HRESULT kAbort = static_cast<qx::HRESULT>(0x80004004u);

// The codes a full disk comes back as: the plain system errors of a file operation
// and their HRESULT forms from the archive module's writes.
bool IsDiskFull(qx::HRESULT code) {
  const auto value = static_cast<std::uint32_t>(code);
  return qx::platform::IsDiskFullError(value) || code == qx::HResultFromWin32(qx::platform::ERROR_DISK_FULL) ||
         code == qx::HResultFromWin32(qx::platform::ERROR_HANDLE_DISK_FULL);
}

// The code is the extractor's kind of failure, not the HRESULT that IsDiskFull looks at.
ActionUnpack::Outcome FailureOf(const qx::Alert& alert, std::int32_t package, std::int32_t code) {
  return {.kind = ActionUnpack::Outcome::Kind::Failed,
          .package = package,
          .code = code,
          .what = alert.GetName(),
          .detail = alert.GetDetail()};
}

}  // namespace

ActionUnpack::ActionUnpack(const qx::String& name, const UpdateContext& context)
    : Action(name),
      pvt_patchFolder(context.patchFolder),
      pvt_threads(context.unpackThreads),
      pvt_events(context.Events()),
      pvt_extractor(std::make_unique<qx::archive::Extractor>()) {
  pvt_events.Emit(event::UnpackStarted{});
}

// Destroying a std::thread that is still joinable terminates the process, so the extraction is
// stopped and joined before the members go.
ActionUnpack::~ActionUnpack() { Clear(); }

std::int32_t ActionUnpack::AddPackage(const qx::PatchInfo::ArchivePtr& archive,
                                      const qx::String& targetFolder, bool alreadyUnpacked) {
  auto record = std::make_unique<PKG_INFO>();
  // The record lives on the heap, so this reference stays valid when the pointer moves into the
  // map below.
  PKG_INFO& package = *record;
  package.id = pvt_nextId++;
  package.name = archive->GetName();
  package.first_volume = archive->GetVolumes().empty() ? qx::String() : archive->GetVolumes().front()->name;
  package.packed_size = archive->GetSize();
  package.volume_paths = archive->GetVolumePathsIn(pvt_patchFolder);
  package.target_folder = targetFolder;
  pvt_packages.emplace(package.id, std::move(record));

  // Opening yields the sizes; the same extractor is opened again when the package's turn comes. A
  // call during a running extraction would take the extractor away from it.
  const qx::archive::ExtractorResult opened =
      pvt_extractor->Open(package.volume_paths, package.target_folder, alreadyUnpacked);
  if (alreadyUnpacked) {
    // Not extracted again; volumes that cannot be opened any more leave its sizes to
    // the estimate of the first step.
    package.state.store(PackageState::Finished);
    if (opened.code == 0) {
      package.total_size = pvt_extractor->GetTotalSize();
      package.done_size = package.total_size;
    }
  } else if (opened.code != 0) {
    pvt_extractor->Stop();
    const qx::unpack_extractor_error error(opened.kind, static_cast<qx::AlertContext>(package.id), package.name);
    pvt_Post(FailureOf(error, package.id, opened.kind), error);
    return -1;
  } else {
    package.total_size = pvt_extractor->GetTotalSize();
    package.done_size = pvt_extractor->GetDoneSize();
  }
  pvt_extractor->Stop();
  return package.id;
}

void ActionUnpack::SetItemDoneHookForTesting(qx::archive::ItemDoneHook hook) {
  pvt_extractor->SetItemDoneHookForTesting(std::move(hook));
}

std::optional<ActionUnpack::Outcome> ActionUnpack::TakeOutcome() {
  std::lock_guard lock(pvt_outcomesLock);
  if (pvt_outcomes.empty()) return std::nullopt;
  Outcome outcome = std::move(pvt_outcomes.front());
  pvt_outcomes.pop_front();
  return outcome;
}

void ActionUnpack::pvt_Post(Outcome outcome, const qx::Alert& alert) {
  {
    // The lock ends before the alert goes out: a receiver that took the outcome straight away
    // would otherwise block on it.
    std::lock_guard lock(pvt_outcomesLock);
    pvt_outcomes.push_back(std::move(outcome));
  }
  PostAlert(alert);
}

// After the first step this can be an estimate from EstimateMissingSizes.
std::uint64_t ActionUnpack::GetPackageSize(std::int32_t id) const {
  const auto it = pvt_packages.find(id);
  return it == pvt_packages.end() ? 0 : it->second->total_size;
}

// Packages of 100 and 300 bytes with 100 and 60 done give 160 / 400 = 0.4; summing first lets a
// large package count for more.
double ActionUnpack::GetProgress() {
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  for (const auto& [id, package] : pvt_packages) {
    done += package->done_size;
    total += package->total_size;
  }
  return total == 0 ? 0.0 : static_cast<double>(done) / static_cast<double>(total);
}

// One step of the owner's loop. It handles at most one unfinished package and does not wait for a
// running extraction, so it has to be called until SetFinished.
void ActionUnpack::OnRun() {
  bool done = true;
  if (!pvt_initialised) {
    EstimateMissingSizes();
    pvt_initialised = true;
  }
  // Ids rise with registration and the map is ordered by them, so packages are unpacked in the
  // order they were added.
  for (auto& [id, record] : pvt_packages) {
    PKG_INFO& package = *record;
    PackageState state = package.state.load();
    if (state == PackageState::Pending) {
      pvt_events.Emit(event::PackageUnpackStarted{package.first_volume});
      // A package that cannot be started ends the whole action: those before it have finished, so
      // done is still true, and those behind it are not started.
      if (!pvt_StartExtractor(package)) {
        package.state.store(PackageState::Finished);
        break;
      }
      package.state.store(PackageState::Extracting);
      state = PackageState::Extracting;
    }
    if (state == PackageState::Extracting) {
      done = false;
      // The state first: once it reads extracted, the sizes read after it are the final ones.
      const std::int32_t extractorState = pvt_extractor->GetState();
      const std::uint64_t total = pvt_extractor->GetTotalSize();
      const std::uint64_t doneSize = pvt_extractor->GetDoneSize();
      if (extractorState == qx::archive::Extractor::STATE_IDLE) {
        // Failed or stopped: the unpack thread has posted what there was to post.
        JoinExtraction();
        package.state.store(PackageState::Finished);
        // An extraction that ended idle finishes the action as well. The join above has waited for
        // the unpack thread, so the failed flag it sets is in place before it is read below.
        done = true;
      }
      // The sizes of an idle extractor are not taken; the last sample stays.
      if (extractorState == qx::archive::Extractor::STATE_EXTRACTING ||
          extractorState == qx::archive::Extractor::STATE_EXTRACTED) {
        package.done_size = doneSize;
        package.total_size = total;
      }
      if (extractorState == qx::archive::Extractor::STATE_EXTRACTED) {
        // done stays false here, so one more step follows: it starts the next package, or finds
        // them all finished and ends the action.
        pvt_Post({.kind = Outcome::Kind::Unpacked, .package = package.id},
                 qx::unpack_complete_alert(static_cast<qx::AlertContext>(package.id), package.name));
        package.state.store(PackageState::Finished);
        JoinExtraction();
        pvt_events.Emit(event::PackageUnpacked{package.first_volume});
      }
      break;
    }
  }
  if (done) {
    const bool succeeded = pvt_failed.Load() == 0;
    pvt_events.Emit(event::UnpackFinished{succeeded});
    SetFinished();
  }
}

// False means that the outcome is already posted and OnRun has to end the action. A thread that
// cannot be created is reported by an exception instead, after the extractor is stopped.
bool ActionUnpack::pvt_StartExtractor(PKG_INFO& package) {
  try {
    qx::utils::SysCreateComplexFolder(package.target_folder, nullptr);
  } catch (const qx::Exception& e) {
    Log(LOG_ERROR, qx::String::Format(L"install: can't create dir=\"%s\", what=\"%s\", msg=\"%s\"", package.target_folder,
                                      e.GetName(), e.GetDetail()));
    const qx::unpack_extractor_error error(qx::archive::ExtractorResult::KIND_FILE_SYSTEM,
                                           static_cast<qx::AlertContext>(package.id), package.name);
    pvt_Post(FailureOf(error, package.id, qx::archive::ExtractorResult::KIND_FILE_SYSTEM), error);
    return false;
  }
  const qx::archive::ExtractorResult opened = pvt_extractor->Open(package.volume_paths, package.target_folder, false);
  if (opened.code != 0) {
    const qx::unpack_extractor_error error(opened.kind, static_cast<qx::AlertContext>(package.id), package.name);
    pvt_Post(FailureOf(error, package.id, opened.kind), error);
    return false;
  }
  try {
    // The thread keeps a reference into the record, which holds because Clear joins before it
    // empties the map.
    pvt_thread = std::thread([this, &package] { ExtractThread(package); });
  } catch (const std::system_error& e) {
    pvt_extractor->Stop();
    throw qx::SysException(static_cast<std::uint32_t>(qx::platform::ErrorFromErrno(e.code().value())), QX_SITE);
  }
  return true;
}

// Runs on the unpack thread and only reads the package's id, name and folder; its state and sizes
// are left to OnRun.
void ActionUnpack::ExtractThread(PKG_INFO& package) {
  const qx::String name = package.name;
  const qx::String target = package.target_folder;
  const auto context = static_cast<qx::AlertContext>(package.id);
  const qx::archive::ExtractorResult result = pvt_extractor->Extract(pvt_threads);
  const qx::HRESULT code = result.code;
  if (code == 0) {
    // The owner looks at the package's state now, not on its next progress sample.
    WakeOwner();
    return;
  }
  pvt_events.Emit(event::UnpackInterrupted{});
  if (IsDiskFull(code)) {
    const qx::file_disk_full_error error(static_cast<std::uint32_t>(code));
    pvt_Post({.kind = Outcome::Kind::DiskFull, .what = error.GetName(), .detail = error.GetDetail()}, error);
  } else if (code != kAbort) {
    const qx::unpack_file_extract_error error(result.kind, context, name, result.file, target,
                                              qx::utils::GetSystemErrorText(static_cast<std::uint32_t>(code)));
    pvt_Post(FailureOf(error, package.id, result.kind), error);
  }
  pvt_failed.Set(1);
  WakeOwner();
}

// Gives a package with just one size known an unpacked size from the ratio of the measured ones.
// With 100 packed and 250 unpacked bytes measured the ratio is 2.5, so a package of 40 packed
// bytes counts as 100, all of it done. With nothing measured the ratio is 1.
void ActionUnpack::EstimateMissingSizes() {
  std::uint64_t unpacked = 0;
  std::uint64_t packed = 0;
  for (const auto& [id, package] : pvt_packages) {
    if (!package->HasConsistentSizes()) continue;
    unpacked += package->total_size;
    packed += package->packed_size;
  }
  const double ratio = packed == 0 ? 1.0 : static_cast<double>(unpacked) / static_cast<double>(packed);
  // A second loop, because an estimate written during the first would be mixed into the ratio.
  for (const auto& [id, package] : pvt_packages) {
    if (package->HasConsistentSizes()) continue;
    const double estimate = std::floor(static_cast<double>(package->packed_size) * ratio);
    package->total_size = estimate > 0 ? static_cast<std::uint64_t>(estimate) : 0;
    package->done_size = package->total_size;
  }
}

// Stop comes first: without it the join would wait for the rest of the package. The joinable check
// allows a call with no thread started, or a second one.
void ActionUnpack::JoinExtraction() {
  pvt_extractor->Stop();
  if (pvt_thread.joinable()) pvt_thread.join();
}

void ActionUnpack::Clear() {
  JoinExtraction();
  pvt_packages.clear();
  pvt_initialised = false;
  pvt_failed.Set(0);
}
