/*
 * Keeps the outcome of a check: failures, repaired files and byte counts are recorded here for the
 * steps and the owner to read. The Fail methods return Failed themselves, so a step can hand the
 * result straight on. pvt_Fail decides whether a failure is recorded or stays quiet; FailSaving
 * goes past that test.
 */
#include "Actions/Integrity/IntegrityCheckState.h"

#include "Actions/Run/UpdateEvents.h"
#include "Base/qxChecksum.h"
#include "Base/qxFileOps.h"
#include "Base/qxLog.h"

using qx::String;

IntegrityCheckState::IntegrityCheckState(const String& partName, const CancelFlag* stopFlag,
                                         const UpdateContext& runContext)
    : part(partName), cancelFlag(stopFlag), context(runContext), diffFolder(runContext.diffFolder) {}

// Destroys the listed files, so a step that still points at them must be gone before. The reports,
// the addresses and checkListReceived keep their values.
void IntegrityCheckState::Reset() {
  files.clear();
  totalBytes.Set(0);
  validBytes.Set(0);
  progress.Reset();
  resetVersion = false;
}

StepResult IntegrityCheckState::Fail(UpdateErrorCode code) {
  return pvt_Fail({.category = UpdateErrorCategory::Integrity, .code = code, .part = part});
}

StepResult IntegrityCheckState::pvt_Fail(UpdateError failure) {
  // Both conditions must hold for a failure to stay quiet; from the comparison on, even a quiet
  // check records it.
  if (!pvt_reportInfoErrors && pvt_infoPhase) return StepResult::Failed;
  pvt_failure = std::move(failure);
  return StepResult::Failed;
}

StepResult IntegrityCheckState::FailDiskFull(std::uint64_t stillToFetch) {
  const StepResult failed = pvt_Fail({.category = UpdateErrorCategory::Integrity,
                                      .code = UpdateErrorCode::DiskFull,
                                      .detail = context.patchFolder,
                                      .needed = stillToFetch,
                                      .part = part});
  Log(LOG_ERROR, String::Format(L"Not enough space on disk \"%s\".", qx::utils::GetDriveRoot(context.patchFolder)));
  return failed;
}

StepResult IntegrityCheckState::FailSaving(const qx::Exception& error) {
  pvt_failure = UpdateError{.category = UpdateErrorCategory::Integrity,
                            .code = UpdateErrorCode::NotSaved,
                            .detail = error.GetFile(),
                            .part = part};
  return StepResult::Failed;
}

bool IntegrityCheckState::HasListedChecksum(const String& path, const IntegrityFile& file, std::uint32_t* found) {
  const qx::utils::FileChecksum sum =
      qx::utils::GetFileChecksum(path, qx::utils::CHECKSUM_ADLER32, qx::utils::kGameFileChecksumChunkMiB);
  // An unreadable file reports 0 as its sum; Ok is tested as well, so such a file fails even
  // against a listed checksum of 0.
  if (found != nullptr) *found = sum.Ok() ? sum.value : 0;
  return sum.Ok() && sum.value == file.checksum;
}

void IntegrityCheckState::MarkRepaired(std::uint32_t size, bool countValid) {
  if (countValid) validBytes.Add(size);
  context.Events().Emit(event::IntegrityFileRepaired{size});
}

std::uint64_t IntegrityCheckState::StillToFetch(std::uint64_t doneBytes) const {
  const auto total = static_cast<std::uint64_t>(totalBytes.Get());
  // The unsigned difference would wrap, so it is clamped: a total of 100 with 30 done leaves 70,
  // with 120 done it leaves 0. validBytes is not taken off here; a caller that wants it left out
  // includes it in doneBytes.
  return total > doneBytes ? total - doneBytes : 0;
}

namespace integrity {

void LogAlertException(std::int32_t level, const qx::Exception& error) {
  Log(level, String::Format(L"%s: %s", error.GetName(), error.GetDetail()));
}

void LogRequestFailure(std::int32_t level, std::uint32_t id, const qx::Alert& alert) {
  Log(level, String::Format(L"http request(id = %u): what=\"%s\", msg=\"%s\"", id, alert.GetName(), alert.GetDetail()));
  Log(level, String::Format(L"http request(id = %u): FAIL", id));
}

}  // namespace integrity
