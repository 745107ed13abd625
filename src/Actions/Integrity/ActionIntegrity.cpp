/*
 * Drives one integrity check as a chain of steps, with one step alive at a time. Start builds the
 * first step, OnRun gives the current one a slice, and a step that reports Done is replaced by its
 * successor, which starts on the following turn. The steps are built from pvt_state alone, so what
 * one finds must be stored there for the next.
 */
#include "Actions/Integrity/ActionIntegrity.h"

#include <algorithm>
#include <array>

#include "Actions/Integrity/IntegrityCheckListStep.h"
#include "Actions/Integrity/IntegrityCompareStep.h"
#include "Actions/Integrity/IntegrityFinishStep.h"
#include "Actions/Integrity/IntegrityHttpStep.h"
#include "Actions/Integrity/IntegrityInfoStep.h"
#include "Actions/Integrity/IntegrityMoveStep.h"
#include "Actions/Integrity/IntegritySourceStep.h"
#include "Actions/Integrity/IntegrityTorrentStep.h"
#include "Actions/Run/PreferencesWriter.h"
#include "Actions/Run/UpdateEvents.h"
#include "Base/qxLog.h"

using qx::String;

ActionIntegrity::ActionIntegrity(const String& part, const CancelFlag* cancelFlag, const UpdateContext& context)
    : Action(part), pvt_state(part, cancelFlag, context) {}

ActionIntegrity::~ActionIntegrity() { pvt_Reset(); }

bool ActionIntegrity::Start() {
  Log(LOG_INFO, String::Format(L"Start verify integrity process for target %s", GetName()));
  pvt_Reset();
  // Reset keeps the last failure, the reports and the addresses, so a new run clears or refills
  // them here; a leftover failure would end the action on its first turn.
  pvt_state.ForgetFailure();
  pvt_state.reports.clear();
  pvt_state.patchInfoUrls = pvt_state.context.serviceUrls;
  pvt_Enter(Stage::GetInfo);
  pvt_state.context.Events().Emit(event::IntegrityRequested{});

  // The options of the part this check was made for.
  const String& part = pvt_state.part;
  try {
    // By now the info phase is on, so a quiet check would swallow an error given to Fail;
    // FailSaving records it regardless.
    pvt_state.context.Writer().StartIntegrity(part);
    return true;
  } catch (const qx::Exception& error) {
    // The check ends at once, failed, on its first turn.
    pvt_state.FailSaving(error);
    return true;
  }
}

void ActionIntegrity::Stop() {
  Log(LOG_INFO, L"Stop verify integrity process");
  pvt_Reset();
}

void ActionIntegrity::pvt_Reset() {
  // The step first: its downloads end before the files they fill are forgotten.
  pvt_step.reset();
  pvt_stage = Stage::Idle;
  pvt_state.Reset();
}

void ActionIntegrity::OnRun() {
  if (pvt_state.HasFailed()) {
    SetFailed();
    SetFinished();
    return;
  }
  // After Stop there is no step, and with no failure on record the action ends without counting as
  // failed.
  if (!pvt_step) {
    SetFinished();
    return;
  }
  switch (pvt_step->Run()) {
    case StepResult::Continue:
      return;
    case StepResult::Failed:
      // A quiet check can return Failed with nothing recorded; it then finishes without being
      // marked as failed.
      if (pvt_state.HasFailed()) SetFailed();
      SetFinished();
      return;
    case StepResult::Done:
      if (pvt_stage == Stage::Finish) {
        SetFinished();
        return;
      }
      // The next step runs on the next turn.
      pvt_Enter(pvt_NextStage());
      return;
  }
}

ActionIntegrity::Stage ActionIntegrity::pvt_NextStage() const {
  static constexpr std::array kOrder = {Stage::GetInfo,       Stage::GetCheckLists, Stage::Compare,
                                        Stage::FindSources,   Stage::Torrent,       Stage::MoveDownloads,
                                        Stage::Http,          Stage::Finish};
  // A step that set resetVersion skips the rest of the repair: from Compare the chain goes to
  // Finish instead of FindSources.
  if (pvt_state.resetVersion) return Stage::Finish;
  const auto at = std::find(kOrder.begin(), kOrder.end(), pvt_stage);
  return at == kOrder.end() || at + 1 == kOrder.end() ? Stage::Finish : *(at + 1);
}

void ActionIntegrity::pvt_Enter(Stage stage) {
  // The old step goes first, so two steps never hold the shared state at once. OnRun calls this
  // only after the step's Run has returned, since the step is destroyed here.
  pvt_step.reset();
  pvt_stage = stage;
  // Failures while the information and the lists are fetched may be quiet.
  pvt_state.SetInfoPhase(stage == Stage::GetInfo || stage == Stage::GetCheckLists);
  pvt_step = pvt_MakeStep(stage);
}

std::unique_ptr<IntegrityStep> ActionIntegrity::pvt_MakeStep(Stage stage) {
  switch (stage) {
    case Stage::GetInfo:
      return std::make_unique<IntegrityInfoStep>(pvt_state);
    case Stage::GetCheckLists:
      return std::make_unique<IntegrityCheckListStep>(pvt_state);
    case Stage::Compare:
      return std::make_unique<IntegrityCompareStep>(pvt_state);
    case Stage::FindSources:
      return std::make_unique<IntegritySourceStep>(pvt_state);
    case Stage::Torrent:
      return std::make_unique<IntegrityTorrentStep>(pvt_state);
    case Stage::MoveDownloads:
      return std::make_unique<IntegrityMoveStep>(pvt_state);
    case Stage::Http:
      return std::make_unique<IntegrityHttpStep>(pvt_state);
    case Stage::Finish:
      return std::make_unique<IntegrityFinishStep>(pvt_state);
    case Stage::Idle:
      break;
  }
  return nullptr;
}
