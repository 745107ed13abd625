#pragma once
// The integrity check of one game part: fetches the check list the update service
// publishes for the installed version, compares every listed file with the
// installed one, and fetches the original of every missing or damaged file, by
// BitTorrent with the file's address as web seed or over HTTP. The action tells
// what happens as events to the run's sink (UpdateEvents), whose presenter words
// them for the page; it posts no alerts. It ends failed when it has told a
// failure, and finished without failing when the check ended quietly.
//
// Its owner polls it: each Run gives the current step one slice, and the steps
// follow in a fixed order: the update information, the check lists, the
// comparison, finding sources, BitTorrent, moving the BitTorrent downloads, HTTP,
// and the end. A step that gives the repair up leads straight to the end, which
// then resets the part's version.
#include <memory>

#include "Actions/Integrity/IntegrityCheckState.h"
#include "Actions/Integrity/IntegrityFile.h"
#include "Actions/Integrity/IntegrityStep.h"
#include "Actions/Run/Action.h"
#include "Base/qxString.h"
#include "Base/qxSync.h"

class ActionIntegrity : public Action {
 public:
  // The owner's stop value: 1 means the owner is stopping.
  using CancelFlag = IntegrityCheckState::CancelFlag;

  // The context's folders, service addresses and fetch settings serve the check; its
  // diffFolder's library names, by its decodable extensions, the leftover
  // difference files the comparison clears.
  ActionIntegrity(const qx::String& part, const CancelFlag* cancelFlag, const UpdateContext& context);
  ~ActionIntegrity() override;

  bool Start() override;
  void Stop() override;
  void OnRun() override;

  // Failures while getting the information or the check lists end the action
  // quietly: for a part that is not completed yet.
  void ClearQuietErrors() { pvt_state.ClearQuietErrors(); }
  bool IsCheckListReceived() const { return pvt_state.checkListReceived; }
  // Why the check failed, once the action has.
  UpdateError Failure() const { return pvt_state.Failure(); }

 private:
  enum class Stage { Idle, GetInfo, GetCheckLists, Compare, FindSources, Torrent, MoveDownloads, Http, Finish };

  void pvt_Reset();
  void pvt_Enter(Stage stage);
  // The stage after a finished one: the end once the repair is given up.
  Stage pvt_NextStage() const;
  std::unique_ptr<IntegrityStep> pvt_MakeStep(Stage stage);

  IntegrityCheckState pvt_state;
  Stage pvt_stage = Stage::Idle;
  std::unique_ptr<IntegrityStep> pvt_step;
};
