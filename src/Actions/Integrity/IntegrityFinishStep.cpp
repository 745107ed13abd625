#include "Actions/Integrity/IntegrityFinishStep.h"

#include "Actions/Run/PreferencesWriter.h"
#include "Actions/Run/UpdateEvents.h"
#include "Base/qxLog.h"

using qx::String;

StepResult IntegrityFinishStep::Run() {
  const String& part = pvt_state.part;
  const bool resetVersion = pvt_state.resetVersion;
  Log(LOG_INFO, String::Format(resetVersion ? L"Integrity check skipped for target %s"
                                            : L"Integrity check complete for target %s",
                               part));
  try {
    pvt_state.context.Writer().FinishIntegrity(part, resetVersion);
  } catch (const qx::Exception& error) {
    return pvt_state.FailSaving(error);
  }
  const auto repaired = static_cast<std::uint64_t>(pvt_state.validBytes.Get());
  // A check that gave up is no success: the part is installed anew next, and the
  // update shows its own states.
  pvt_state.context.Events().Emit(event::IntegrityFinished{.repairedBytes = repaired, .shownComplete = !resetVersion});
  return StepResult::Done;
}
