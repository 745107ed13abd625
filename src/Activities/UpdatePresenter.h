#pragma once
// The one voice of an update run: the steps and the actions emit what happened,
// and the presenter hands it to the statistics, writes its log line and shows it
// on the page, in that order, as it comes. Each of the three is a table of the
// kinds of event (in the source files: the statistics' in CollectorStatistics; the
// kinds each leaves alone in UpdatePresenterKinds.h) that the compiler holds to
// every kind. The presenter only reads the run, through its view (UpdateRunView),
// to word what it shows; it changes nothing. Any thread may emit, as any thread
// may call the page and the statistics.
//
// The log's lines of a run are the log table's words of its events. A few lines
// stay where they are written, as they tell of no fact of the run: the update
// activity's own start and stop ("Start update process", "Stop update process"),
// the system's note on keeping the machine awake, a failure to let go of a run
// that is over ("Update reset failed"), a file of an unusable package that could
// not be deleted, the integrity check's actions (Actions/Integrity), whose lines
// are their own work on single files (each file's comparison, its difference
// files, its placing), and the check-updates run, which has no presenter (it
// shows nothing and ends the process with its word).
#include "Actions/Run/UpdateEvents.h"
#include "Activities/UpdateStatistics.h"

class PageState;
class UpdateRunView;

class UpdatePresenter : public UpdateEvents {
 public:
  // The page and the statistics are the run's: whoever makes the run gives them;
  // the run is read for the words (its stage, its part, its settings).
  UpdatePresenter(PageState& page, UpdateStatistics& statistics, const UpdateRunView& run)
      : pvt_page(page), pvt_stats(statistics), pvt_run(run) {}
  UpdatePresenter(const UpdatePresenter&) = delete;
  UpdatePresenter& operator=(const UpdatePresenter&) = delete;

 protected:
  // The statistics first: a failure's statistics speak of the chain as it was.
  void OnEvent(const UpdateEvent& event) override;

 private:
  PageState& pvt_page;
  UpdateStatistics& pvt_stats;
  const UpdateRunView& pvt_run;
};
