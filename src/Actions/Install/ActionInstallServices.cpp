/*
 * Carries what the install steps report into the action that owns them. Progress is written under
 * the action's lock, while alerts end in its PostAlert, with errors going to the log first. Stop
 * checks read the action's own flag, which Pause polls between short sleeps. Decode calls the
 * loaded diff library without holding the lock, and ErrorText turns a result code into words. A
 * step is set first, its items are then updated by index, and FinishStep turns it into done units.
 */
#include "Actions/Install/ActionInstallServices.h"

#include <algorithm>
#include <exception>
#include <string>

#include "Actions/Install/BinDiffRebuilder.h"
#include "Actions/Run/TargetIntegrityOption.h"
#include "Actions/Run/UpdateEvents.h"
#include "Actions/Run/qxAlertFamilies.h"
#include "Base/qxFileOps.h"
#include "Base/qxLog.h"
#include "Platform/Errors.h"
#include "Platform/Time.h"

using qx::String;

// The mean of the items' fractions by weight: weights 10 and 30 at 1.0 and 0.5 give (10 + 15) / 40
// = 0.625. A weight sum of zero gives 0 instead of a division by zero.
float install::StepProgress::Fraction() const {
  double sum = 0.0;
  std::int64_t weights = 0;
  for (const ProgressItem& item : items) {
    sum += static_cast<double>(item.fraction) * item.weight;
    weights += item.weight;
  }
  return weights == 0 ? 0.0f : static_cast<float>(sum / static_cast<double>(weights));
}

// --- progress -----------------------------------------------------------------

void ActionInstall::Services::SetSource(install::PROGRESS_SOURCE source) {
  std::lock_guard lock(pvt_owner.pvt_lock);
  pvt_owner.pvt_progressSource = source;
}

// Replaces the whole step, items included, so indexes passed to SetItem refer to the step set
// last.
void ActionInstall::Services::SetStep(const install::StepProgress& step) {
  std::lock_guard lock(pvt_owner.pvt_lock);
  pvt_owner.pvt_step = step;
}

void ActionInstall::Services::SetItem(unsigned index, float fraction) {
  std::lock_guard lock(pvt_owner.pvt_lock);
  StepProgress& step = pvt_owner.pvt_step;
  // An index past the current step's items is ignored, and a fraction outside 0 to 1 is cut to
  // that range before it enters the mean.
  if (index < step.items.size()) step.items[index].fraction = std::clamp(fraction, 0.0f, 1.0f);
}

void ActionInstall::Services::AddDoneUnits(std::int32_t units) {
  std::lock_guard lock(pvt_owner.pvt_lock);
  pvt_owner.pvt_doneInPatch += static_cast<float>(units);
}

void ActionInstall::Services::FinishStep() {
  std::lock_guard lock(pvt_owner.pvt_lock);
  // The step's weight is credited and the step cleared under one lock, so a reader holding it
  // can't see the step counted twice or dropped.
  pvt_owner.pvt_doneInPatch += static_cast<float>(pvt_owner.pvt_step.stepWeight);
  pvt_owner.pvt_step = StepProgress();
}

// --- alerts -------------------------------------------------------------------

void ActionInstall::Services::Post(const qx::Alert& alert) { pvt_owner.PostAlert(alert); }

void ActionInstall::Services::LogAndPost(const qx::Alert& alert) {
  Log(LOG_ERROR, String::Format(L"apply bin-diffs. what: %s. msg: %s", alert.GetName(), alert.GetDetail()).c_str());
  pvt_owner.PostAlert(alert);
}

void ActionInstall::Services::Forward(const qx::Alert& alert) {
  // Only errors of the updater family are logged here, with their context as the process id; other
  // alerts are posted without a log line.
  if (alert.GetCategory() == qx::ALERT_CATEGORY_ERROR && dynamic_cast<const qx::updater_alert*>(&alert) != nullptr) {
    Log(LOG_ERROR, String::Format(L"post-update process(id = %u). what: %s, msg: %s",
                                  static_cast<unsigned>(alert.GetContext()), alert.GetName(), alert.GetDetail())
                       .c_str());
  }
  pvt_owner.PostAlert(alert);
}

void ActionInstall::Services::ReportFailure(const qx::Exception& error, const String& path, std::uint64_t needed) {
  const auto* system = dynamic_cast<const qx::SysException*>(&error);
  // Only a system error can mean a full disk. Any other failure goes out unchanged, and the needed
  // size is then not used.
  const bool diskFull = system != nullptr && qx::platform::IsDiskFullError(system->GetCode());
  if (!diskFull) {
    LogAndPost(error);
    return;
  }
  // The file that could not be written names the disk that is full.
  const auto* fileError = dynamic_cast<const qx::utils::SysFOException*>(&error);
  // The disk is taken from the destination, then from the source, and last from the path the
  // caller gave, so the alert names a place even when the error isn't a file error.
  String disk = fileError != nullptr ? fileError->GetDestination() : String();
  if (disk.empty() && fileError != nullptr) disk = fileError->GetSource();
  if (disk.empty()) disk = path;
  LogAndPost(qx::install_patch_bindiff_not_enough_space_error(0, path.c_str(), error.GetDetail().c_str(), disk.c_str(),
                                                              needed));
}

// The result tells whether the marking went through without an exception, not whether it changed
// anything: the event is sent only when the option call returns true. The caller's alert is posted
// on both paths, ahead of the marking error if there is one.
bool ActionInstall::Services::MarkForIntegrity(const qx::Alert& alert) {
  try {
    // A failed save puts the preferences back as they were.
    if (SetTargetIntegrityOption(pvt_owner.pvt_runContext.Writer(), pvt_owner.GetName(),
                                 true, true)) {
      pvt_owner.pvt_runContext.Events().Emit(event::IntegrityRequestAdded{});
    }
  } catch (const qx::Exception& e) {
    // The file that could not be written names the failure best.
    const auto* fileError = dynamic_cast<const qx::utils::SysFOException*>(&e);
    String text =
        fileError != nullptr && !fileError->GetSource().empty() ? fileError->GetSource() : String(e.GetFile());
    text.TrimLeft(L"\\?");
    LogAndPost(alert);
    LogAndPost(qx::install_patch_bindiff_mark_integrity_error(0, text.c_str()));
    return false;
  }
  LogAndPost(alert);
  return true;
}

void ActionInstall::Services::UpdatersRan() { pvt_owner.pvt_updatersRan = true; }

// --- the stop -----------------------------------------------------------------

bool ActionInstall::Services::Requested() const { return pvt_owner.IsStopRequested(); }

// Sleeps in slices of at most 50 ms so that a stop cuts a long wait short: 120 ms runs as 50, 50
// and 20. True means a stop was requested; a wait of 0 only asks.
bool ActionInstall::Services::Pause(std::uint32_t milliseconds) const {
  constexpr std::uint32_t kStep = 50;
  while (milliseconds > 0 && !Requested()) {
    const std::uint32_t step = std::min(milliseconds, kStep);
    qx::platform::Sleep(step);
    milliseconds -= step;
  }
  return Requested();
}

// --- the decode ---------------------------------------------------------------

std::int32_t ActionInstall::Services::Decode(const String& source, const String& target, const String& diff,
                                             std::optional<std::uint32_t>& sum) {
  {
    // The lock covers just the flag, so other threads can take it during a long decode.
    std::lock_guard lock(pvt_owner.pvt_lock);
    pvt_owner.pvt_decoding = true;
  }
  // Cleared first, so a failed decode can't leave the caller with the checksum of an earlier file.
  sum.reset();
  // This value stays when the library throws, so the caller gets an error code and no exception.
  std::int32_t code = pnxdiff::RESULT_INTERNAL_ERROR;
  try {
    pnxdiff::DecodeChecksum summed{sizeof(pnxdiff::DecodeChecksum), 0, 0};
    code = pvt_owner.pvt_diffModule.decodeWithChecksum(pvt_owner.pvt_context.diff, source.c_str(), target.c_str(),
                                                       diff.c_str(), &summed);
    if (code == 0 && summed.known != 0) sum = summed.adler32;
  } catch (const std::exception& e) {
    Log(LOG_ERROR, String::Format(L"apply bin-diffs. file=\"%s\", decode failed: %s", diff, e.what()).c_str());
  } catch (...) {
    Log(LOG_ERROR, String::Format(L"apply bin-diffs. file=\"%s\", decode failed: Unknown error", diff).c_str());
  }
  {
    // Both handlers above swallow their exception, so the flag is lowered after a failed decode
    // too.
    std::lock_guard lock(pvt_owner.pvt_lock);
    pvt_owner.pvt_decoding = false;
  }
  // One result code stands for several kinds of damage: the log tells which.
  if (code != 0) {
    const std::wstring reason = pvt_owner.pvt_diffModule.getDecodeFailureReason(pvt_owner.pvt_context.diff);
    if (!reason.empty()) {
      Log(LOG_ERROR,
          String::Format(L"apply bin-diffs. file=\"%s\", error=\"%d\", reason: %s", diff, code, String(reason)).c_str());
    }
  }
  return code;
}

// The order decides: an IO error reads the same for every extension, a full copy then gets its
// fixed text whatever the code, and only the rest is put to the library.
String ActionInstall::Services::ErrorText(const String& extension, std::int32_t code) {
  if (code == pnxdiff::RESULT_IO_ERROR) return L"IO error";
  if (extension == BinDiffRebuilder::kFullCopyExtension) return L"IO error - failed pnxfc file rename";
  pnxdiff::pnxdiffInterface* diff = pvt_owner.pvt_context.diff;
  if (diff == nullptr) return String();
  int length = 0;
  // Asked twice: without a buffer for the length, then again to fill a buffer of that size.
  // Building the result from c_str() ends it at the first null character.
  diff->getErrorText(code, nullptr, &length);
  if (length <= 0) return String();
  std::wstring buffer(static_cast<std::size_t>(length), L'\0');
  diff->getErrorText(code, buffer.data(), &length);
  return String(buffer.c_str());
}

const pnxdiff::PnxdiffModule& ActionInstall::Services::Module() const { return pvt_owner.pvt_diffModule; }

unsigned ActionInstall::Services::Threads() const { return pvt_owner.pvt_decodeThreads; }
