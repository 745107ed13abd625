#pragma once
// Finding a source for every damaged file: its torrent file, or a look at the
// file itself over HTTP when the transport is HTTP or the torrent is missing.
// The requests go several at once. Once a torrent file runs out of time, the
// origin is taken as too slow for the others: they are looked at over HTTP at
// once, so a slow origin holds the check for one deadline, not one per file.
// Each look at a file has its own deadline, so a slow service that keeps
// answering is asked about every file. One that lets a look run out of time
// while it has answered none for as long is taken as stalled: the looks not yet
// answered are not sent, and their files stay unrepaired, as when a look fails.
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>

#include "Actions/Fetch/ActionHttpDataRequests.h"
#include "Actions/Fetch/FetchDeadline.h"
#include "Actions/Integrity/IntegrityCheckState.h"
#include "Actions/Integrity/IntegrityStep.h"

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
    DiskFull,  // as Refused, for a torrent file that found no room on its disk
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
  void pvt_NewRequests();
  // A look has ended: by time, or with anything the service said.
  void pvt_OnProbeEnd(bool outOfTime);

  IntegrityCheckState& pvt_state;
  std::unique_ptr<ActionHttpDataRequests> pvt_requests;
  std::deque<IntegrityFile*> pvt_queue;
  std::map<std::uint32_t, IntegrityFile*> pvt_pending;
  // A torrent file ran out of time: no other is asked for.
  bool pvt_torrentsTooSlow = false;
  // The time one look may take; from the first look on, running again from each
  // look the service ended: when it is over, the service has said nothing for that long.
  std::chrono::seconds pvt_probeSpan{0};
  std::optional<FetchDeadline> pvt_probeSilence;
  // The service let a look run out of time while saying nothing: no other is sent.
  bool pvt_probesStalled = false;
};
