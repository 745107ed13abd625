#pragma once
// Finding a source for every damaged file: its torrent file, or a look at the
// file itself over HTTP when the transport is HTTP or the torrent is missing.
// Once a torrent file runs out of time, the origin is taken as too slow for the
// others: they are looked at over HTTP at once, so a slow origin holds the
// check for one deadline, not one per file. The looks at the files share one
// deadline too, from the first on: one that its time is over for is not sent,
// and its file stays unrepaired, as when a look fails.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>

#include "Actions/ActionHttpDataRequests.h"
#include "Actions/FetchDeadline.h"
#include "Actions/IntegrityCheckState.h"
#include "Actions/IntegrityStep.h"

class IntegritySourceStep : public IntegrityStep {
 public:
  explicit IntegritySourceStep(IntegrityCheckState& state) : pvt_state(state) {}

  StepResult Run() override;

 private:
  // How the answers read so far leave the search.
  enum class Answers {
    Pending,   // all usable so far
    NotFound,  // the service does not have a file: the repair is given up
    Refused,   // a torrent that cannot be had, and no other way is allowed
  };

  // Queues the damaged files; false when there is none.
  bool pvt_Begin();
  void pvt_SendRequests();
  Answers pvt_ReadAnswers();
  Answers pvt_OnAnswer(std::uint32_t id, IntegrityFile& file);
  Answers pvt_OnError(std::uint32_t id, IntegrityFile& file, const qx::Alert& alert);
  // A file whose torrent cannot be had is looked at over HTTP, when that is allowed.
  Answers pvt_TryHttp(IntegrityFile& file);
  // Drops the requests not answered yet, with their action, and queues their files again.
  void pvt_DropPending();

  IntegrityCheckState& pvt_state;
  std::unique_ptr<ActionHttpDataRequests> pvt_requests;
  std::deque<IntegrityFile*> pvt_queue;
  std::map<std::uint32_t, IntegrityFile*> pvt_pending;
  // A torrent file ran out of time: no other is asked for.
  bool pvt_torrentsTooSlow = false;
  // The looks at the files' sizes, together; set when the first is asked for.
  std::optional<FetchDeadline> pvt_probeDeadline;
};
