#pragma once
// The one voice of an update run: the steps and the actions emit what happened,
// and the presenter shows it on the page and hands it to the statistics, in the
// order it comes. The page's words for each kind of event are one table (in the
// source file); the statistics count from a table of their own. Any thread may
// emit, as any thread may call the page and the statistics.
#include "Actions/Run/UpdateEvents.h"
#include "Activities/UpdateStatistics.h"
#include "Base/qxString.h"

struct UpdateRun;

class UpdatePresenter : public UpdateEvents {
 public:
  // The statistics are the run's: whoever makes the run gives them.
  UpdatePresenter(UpdateRun& run, UpdateStatistics& statistics) : pvt_run(run), pvt_stats(&statistics) {}
  UpdatePresenter(const UpdatePresenter&) = delete;
  UpdatePresenter& operator=(const UpdatePresenter&) = delete;

  qx::String InstallationId() { return pvt_stats->InstallationId(); }

  // Whether the page's table has words for the kind; an event without any is for
  // the statistics only.
  static bool Shows(UpdateEventKind kind);

 protected:
  // The statistics first: a failure's statistics speak of the chain as it was before
  // the page's side puts it back to its app type.
  void OnEvent(const UpdateEvent& event) override;

 private:
  UpdateRun& pvt_run;
  UpdateStatistics* pvt_stats;
};
