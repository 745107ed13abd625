/*
 * Turns each event of an update run into page changes, log lines and statistics. OnEvent is the
 * way in: an event that belongs to a repair's fetch goes to RepairLogLines alone, while any other
 * is counted, then logged by LogLines and last shown by PageWords. The visitors keep nothing
 * between events, so a text depends on the event and on what the run view answers at that moment,
 * above all its stage and target. For that reason an event has to be handed over while the run is
 * still in the state the event tells of.
 */
#include "Activities/UpdatePresenter.h"

#include "Actions/Integrity/IntegrityReporting.h"
#include "Actions/Run/DiskSpaceText.h"
#include "Actions/Run/PageState.h"
#include "Actions/Run/qxAlertFamilies.h"
#include "Activities/UpdatePresenterKinds.h"
#include "Activities/UpdateRunView.h"
#include "Base/qxFileOps.h"
#include "Base/qxLog.h"
#include "Base/qxSystem.h"
#include "Base/qxTextHelpers.h"
#include "Http/qxBodyExcerpt.h"

using qx::String;
using Category = UpdateErrorCategory;
using Code = UpdateErrorCode;

namespace {

// The caption is asked of the run's live view at the moment of the call. TargetCaption and the
// failure boxes that name a part get it from here.
String ChainText(const UpdateRunView& run, const String& part) { return run.Live().ChainCaption(part); }

// The run's target as the texts name it: the part, or the stage's own target.
String TargetCaption(const UpdateRunView& run) {
  // The stage is read when the text is built, not when the event was made, so the same event shown
  // in another stage would name another target.
  switch (run.GetStage()) {
    case UpdateStage::Prepare:
      return ActionText(L"UPDATE_TARGET_UPDATERS");
    case UpdateStage::Parts:
      return ChainText(run, run.TargetName());
    case UpdateStage::ClearOldFiles:
      return ActionText(L"UPDATE_TARGET_CLEAR");
    default:
      // A stage without a target of its own gives an empty caption. CaptionText then begins with a
      // blank, and pvt_Stopped puts the general update title in its place.
      return String();
  }
}

// "<caption> <text of id>".
String CaptionText(const UpdateRunView& run, const wchar_t* id) {
  // The text goes in as an argument and not as the format, so a place for a number in it comes
  // through untouched; pvt_StageProgress relies on this and fills it in with a second Format.
  return String::Format(L"%s %s", TargetCaption(run), ActionText(id));
}

// "<the check's target> <text of id>".
String IntegrityText(const wchar_t* id) {
  // The check's target is one fixed text, so the words are the same whatever stage or part the run
  // is at, and no run view is needed.
  return String::Format(L"%s %s", ActionText(L"INTEGRITY_TARGET_CLIENT"), ActionText(id));
}

// The disk of the path that ran out of room and the bytes still needed there.
String DiskFullText(const UpdateError& error) {
  // An error that ends up here must carry a path in detail, from which the drive is taken, and the
  // amount in bytes in needed; nothing else of it is read.
  return qx::actions::NotEnoughSpaceText(qx::utils::GetDriveRoot(error.detail), error.needed);
}

// The words of a failure of the update query.
String QueryFailureText(const UpdateError& error) {
  // Serves both categories of a query failure: for Query these words go into the box, for
  // QueryRetry they become the status line. NotSaved and NotEnoughSpace have no words of their own
  // here, so pvt_QueryFailed takes them out beforehand.
  switch (error.code) {
    case Code::QueryRejected: return ActionText(L"UPDATE_ERROR_PATCH_INFO");
    case Code::ServiceUnavailable: return ActionText(L"UPDATE_ERROR_SERVICE_UNAVAILABLE");
    // The two codes share their words but not their title: QueryFailureTitle names the service for
    // ServiceError, and the part or the update process for QueryBroke.
    case Code::ServiceError:
    case Code::QueryBroke: return ActionText(L"UPDATE_ERROR_SERVICE");
    case Code::NoService: return ActionText(L"UPDATE_ERROR_SERVICE_NOT_CONFIGURED");
    case Code::LocalFile: return ActionText(L"APP_ERROR_FILE_IO");
    case Code::DiskFull: return DiskFullText(error);
    default: return ActionText(L"UPDATE_ERROR_PATCH_INFO");
  }
}

// The box's title of a failure of the update query: the service, or the part it is about.
String QueryFailureTitle(const UpdateRunView& run, const UpdateError& error) {
  // These four codes are titled with the service even when the error names a part.
  switch (error.code) {
    case Code::QueryRejected:
    case Code::ServiceUnavailable:
    case Code::ServiceError:
    case Code::NoService:
      return ActionText(L"UPDATE_TARGET_SERVICE");
    default:
      // The part is optional in a query's error. A full disk with a part set is titled with the
      // part's caption; with no part the general update title stands in, as an empty name has no
      // caption to show.
      return error.part.empty() ? ActionText(L"UPDATE_PROCESS") : ChainText(run, error.part);
  }
}

// Asked for the QueryRetry look alone, where a service that is unavailable for now shows as a
// warning. A failure of category Query is shown as an error whatever its code.
STATUS_TYPE QueryStatusType(const UpdateError& error) {
  return error.code == Code::ServiceUnavailable ? STATUS_TYPE_WARNING : STATUS_TYPE_ERROR;
}

// Any code not listed gets the BitTorrent words. NotSaved would get them too, which is why
// pvt_IntegrityFailed handles it before it asks for a text.
String IntegrityFailureText(const UpdateError& error) {
  switch (error.code) {
    case Code::DiskFull: return DiskFullText(error);
    case Code::InfoUnavailable: return ActionText(L"INTEGRITY_ERROR_INFO");
    case Code::CheckFailed: return ActionText(L"INTEGRITY_ERROR_CHECK");
    case Code::HttpFailed: return ActionText(L"INTEGRITY_ERROR_HTTP_DOWNLOAD");
    default: return ActionText(L"INTEGRITY_ERROR_PTP_DOWNLOAD");
  }
}

// Unlike its counterparts for the query and the check, this one words NotSaved itself, so the
// Install case of pvt_Failed needs no branch. For that code detail is the file's name, for
// DiskFull a path on the full drive.
String InstallFailureText(const UpdateError& error) {
  switch (error.code) {
    case Code::DiskFull: return DiskFullText(error);
    case Code::NotSaved: return SaveFailedText(error.detail.c_str());
    // The launcher's own update failed: the launcher in use goes on.
    case Code::StagedRefused: return ActionText(L"UPDATE_ERROR_LAUNCHER");
    default: return ActionText(L"UPDATE_ERROR_INSTALL_PATCH");
  }
}

// Gives the id of a text, not the text: pvt_StageStarted looks it up and puts the target's caption
// before it. Http has no case of its own and takes the default.
const wchar_t* FetchStartId(FetchSource source) {
  switch (source) {
    case FetchSource::TorrentFile: return L"UPDATE_TARGET_STATE_GET_PATCH_LIST";
    case FetchSource::Torrent: return L"UPDATE_TARGET_STATE_PTP_INIT";
    default: return L"UPDATE_TARGET_STATE_HTTP_INIT";
  }
}

// What the page shows of each kind of event: a kind the table takes, or one of
// UnshownKinds; the compiler holds it to every kind.
class PageWords {
 public:
  // Both are kept by reference and must outlive the object. OnEvent builds one for a single event,
  // so nothing may be stored here that a later event should find.
  PageWords(PageState& page, const UpdateRunView& run) : pvt_page(page), pvt_run(run) {}

  // The run.
  void operator()(const event::RunStateChanged&) const { pvt_page.UpdateDisplayRecoveryState(); }
  void operator()(const event::StageChanged&) const { pvt_page.UpdateContentList(); }
  void operator()(const event::UpdateFailed& e) const { pvt_Failed(e.error); }

  // A part.
  void operator()(const event::PartQueryStarted&) const { pvt_page.SetProgressButton(PROGRESS_BUTTON_CANCEL, true); }
  // The list is redrawn only when the restore changed something, while the launch button is set
  // anew each time. The retry button comes last and only on offer; without an offer the button
  // stays as it was.
  void operator()(const event::ChainRestored& e) const {
    if (e.changed) pvt_page.UpdateContentList();
    pvt_UpdateLaunchButtonState();
    if (e.retryOffered) pvt_page.SetProgressButton(PROGRESS_BUTTON_RETRY, false);
  }
  // The value comes with the event itself, whereas ChainRestored and AnswerSaved ask the run's
  // live view for it.
  void operator()(const event::AnswerTaken& e) const { pvt_page.LaunchButtonState(e.reached); }
  void operator()(const event::AnswerSaved&) const {
    pvt_page.UpdateContentList();
    pvt_UpdateLaunchButtonState();
  }

  // The downloads.
  void operator()(const event::FetchStarted& e) const {
    // The common look of a fetch that begins: an empty bar, a cancel button that works, and the
    // words for the source. The events of the single sources are led here.
    pvt_StageStarted(0, PROGRESS_BUTTON_CANCEL, false, FetchStartId(e.source), STATUS_TYPE_DOWNLOADING);
  }
  // The update's fetch as it comes to each source.
  void operator()(const event::TorrentFileRequested&) const { (*this)(event::FetchStarted{FetchSource::TorrentFile}); }
  // Like a request for a torrent file, this is turned into a FetchStarted and sent through the
  // overload above, so the look of a source's start is set in one place. A further attempt at a
  // torrent file sets the same look again.
  void operator()(const event::TorrentsStarted&) const { (*this)(event::FetchStarted{FetchSource::Torrent}); }
  void operator()(const event::HttpRequested& e) const {
    // A total of 0 counts as no share, which avoids a division by zero. The share is cut to a
    // whole percent before the test: 5 of 1000 bytes is 0.5, cut to 0, and shows the HTTP start;
    // 10 of 1000 is 1 and leaves the page alone, so a later volume's request does not throw the
    // bar back to empty.
    const double share =
        e.total == 0 ? 0.0 : static_cast<double>(e.done) / static_cast<double>(e.total) * 100.0;
    // With bytes already present the bar keeps what it showed.
    if (static_cast<std::int32_t>(share) != 0) return;
    (*this)(event::FetchStarted{FetchSource::Http});
  }
  // The status is built for each event, but pvt_FetchProgress shows it only once bytes have come.
  void operator()(const event::FetchProgress& e) const {
    pvt_FetchProgress(e.meter, e.bytesCame, e.boundSeconds,
                      CaptionText(pvt_run, L"UPDATE_TARGET_STATE_DOWNLOAD_PROGRESS"));
  }

  // The clearing stages.
  void operator()(const event::ClearingStarted&) const {
    // Unlike the starts of the fetch and the unpacking, this one begins with a full bar and a
    // disabled cancel button. ClearingProgress then moves the bar by its own percentage, and
    // ClearingFinished leaves it at 100.
    pvt_StageStarted(100, PROGRESS_BUTTON_CANCEL_DISABLED, true, L"UPDATE_TARGET_STATE_CLEAR_INIT",
                     STATUS_TYPE_UNPACKING);
  }
  void operator()(const event::ClearingProgress& e) const {
    pvt_StageProgress(e.percent, L"UPDATE_TARGET_STATE_CLEAR_PROGRESS");
  }
  // Sets the bar alone; the status keeps the last text of the clearing until another event
  // replaces it.
  void operator()(const event::ClearingFinished&) const { pvt_page.SetProgressBar(100, L"", nullptr); }

  // The extraction.
  void operator()(const event::UnpackingShown&) const {
    pvt_StageStarted(0, PROGRESS_BUTTON_CANCEL, false, L"UPDATE_TARGET_STATE_UNPACK_INIT", STATUS_TYPE_UNPACKING);
  }
  void operator()(const event::UnpackProgress& e) const {
    pvt_StageProgress(e.percent, L"UPDATE_TARGET_STATE_UNPACK_PROGRESS");
  }

  // The last stage.
  void operator()(const event::UpdateCompleted&) const {
    // The finished run empties the bar rather than filling it, and its status stands without a
    // target's caption. LogLines writes its own line for the same event.
    pvt_page.SetProgressBar(0, L"", nullptr);
    pvt_Status(ActionText(L"UPDATE_STATE_NO_PATCHES"), STATUS_TYPE_COMPLETED);
  }
  void operator()(const event::ClientFound&) const { pvt_page.SetProgressButton(PROGRESS_BUTTON_NONE, false); }
  void operator()(const event::LaunchAllowed& e) const { pvt_page.LaunchButtonState(e.allowed); }

  // The update query.
  void operator()(const event::QueryAsking&) const {
    pvt_page.SetProgressBar(0, L"", L"");
    // The question goes to the service and not to a part, so the text is taken as it is, without
    // the caption that CaptionText would put before it.
    pvt_Status(ActionText(L"UPDATE_TARGET_STATE_GET_INFO"), STATUS_TYPE_DOWNLOADING);
  }
  void operator()(const event::NewsFound& e) const { pvt_page.SetDynCont(e.address.c_str()); }

  // A part's integrity check.
  void operator()(const event::IntegrityInfoShown&) const {
    pvt_IntegrityStageStarted(L"INTEGRITY_TARGET_STATE_GET_INFO");
  }
  void operator()(const event::IntegrityCheckShown&) const {
    pvt_IntegrityStageStarted(L"INTEGRITY_TARGET_STATE_CHECK_INIT");
  }
  void operator()(const event::IntegrityFetchStarted& e) const {
    // The torrent files and the torrents of a repair share one text here, and HTTP has the other.
    // The update's own fetch has three, one for each source (FetchStartId).
    pvt_IntegrityStageStarted(e.source == FetchSource::Http ? L"INTEGRITY_TARGET_STATE_HTTP_INIT"
                                                            : L"INTEGRITY_TARGET_STATE_PTP_INIT");
  }
  void operator()(const event::IntegrityFetchProgress& e) const {
    pvt_FetchProgress(e.meter, e.bytesCame, e.boundSeconds, IntegrityText(L"INTEGRITY_TARGET_STATE_DOWNLOAD_PROGRESS"));
  }
  void operator()(const event::IntegrityFileChecked& e) const {
    // The percentage goes to the bar alone. The status is passed on without a second Format, so a
    // place for a number in this text would not be filled in.
    pvt_page.SetProgressBar(e.percent, L"", L"");
    pvt_Status(IntegrityText(L"INTEGRITY_TARGET_STATE_CHECK"), STATUS_TYPE_INSTALLING);
  }
  void operator()(const event::IntegrityFinished& e) const {
    // An end that is not to be shown as complete leaves the page untouched. The log is not tied to
    // this flag: its closing line comes with IntegrityCheckEnded.
    if (!e.shownComplete) return;
    pvt_page.SetProgressBar(100, L"", L"");
    pvt_Status(ActionText(L"INTEGRITY_STATE_COMPLETE"), STATUS_TYPE_INSTALLING);
  }

  // A part's installation.
  void operator()(const event::InstallShown& e) const {
    String text;
    // Updaters alone cannot be cancelled, and the launch button is switched off with them. The
    // other branch leaves the launch button as it was and offers the cancel button. Both name the
    // target by the event's title, not by the run's stage.
    if (e.updatersOnly) {
      pvt_page.SetProgressButton(PROGRESS_BUTTON_CANCEL_DISABLED, false);
      pvt_page.LaunchButtonState(false);
      text = ActionText(L"UPDATE_TARGET_STATE_UPDATERS_INIT");
    } else {
      pvt_page.SetProgressButton(PROGRESS_BUTTON_CANCEL, false);
      text = ActionText(L"UPDATE_TARGET_STATE_INSTALL_INIT");
    }
    pvt_Status(String::Format(L"%s %s", e.title, text), STATUS_TYPE_INSTALLING);
    pvt_page.SetProgressBar(0, L"", nullptr);
  }
  void operator()(const event::DiffsApplying&) const { pvt_page.SetProgressButton(PROGRESS_BUTTON_CANCEL, false); }
  void operator()(const event::UpdatersStarting& e) const {
    // Shows the same words and the same two buttons as an InstallShown for updaters alone, but
    // does not set the bar back to 0, as the installation may already be under way.
    pvt_Status(String::Format(L"%s %s", e.title, ActionText(L"UPDATE_TARGET_STATE_UPDATERS_INIT")),
               STATUS_TYPE_INSTALLING);
    pvt_page.SetProgressButton(PROGRESS_BUTTON_CANCEL_DISABLED, false);
    pvt_page.LaunchButtonState(false);
  }
  void operator()(const event::InstallAlertFailed&) const {
    // Sets the failed state and opens no box. The Install case of pvt_Failed does the opposite, so
    // without this event no handler here would put a failed installation into the failed state.
    pvt_page.FailedState(ActionText(L"UPDATE_STATE_CANCELED").c_str());
  }
  void operator()(const event::InstallProgress& e) const {
    // The three progress events of an installation differ in their text id alone; the bar and the
    // wording are done by pvt_InstallProgress.
    pvt_InstallProgress(e.title, e.percent, L"UPDATE_TARGET_STATE_INSTALL_PROGRESS");
  }
  void operator()(const event::UpdatersProgress& e) const {
    pvt_InstallProgress(e.title, e.percent, L"UPDATE_TARGET_STATE_UPDATERS_PROGRESS");
  }
  void operator()(const event::InstallClearProgress& e) const {
    pvt_InstallProgress(e.title, e.percent, L"UPDATE_TARGET_STATE_CLEAR_PROGRESS");
  }
  void operator()(const event::InstallEnded& e) const {
    // After a failure the button is left as the failure's own events set it; a cancel button here
    // would overwrite it. The launch button is set in both cases.
    if (!e.failed) pvt_page.SetProgressButton(PROGRESS_BUTTON_CANCEL, false);
    pvt_page.LaunchButtonState(e.reached);
  }

 private:
  // A status line of the run's own: no support link.
  void pvt_Status(const String& text, STATUS_TYPE statusType) const {
    pvt_page.SetStatusMsg(text.c_str(), statusType, SUPPORT_LINK_NONE);
  }

  // The type reached is asked anew at each call, so the button follows the live view and not a
  // value noted earlier in the run.
  void pvt_UpdateLaunchButtonState() const { pvt_page.LaunchButtonState(pvt_run.Live().ReachedAppType()); }

  // The failed state and the launch button: what every stopped step shows first.
  void pvt_Canceled() const {
    // The launch button is set after the failed state, so its final look is decided here, whatever
    // FailedState does to the page.
    pvt_page.FailedState(ActionText(L"UPDATE_STATE_CANCELED").c_str());
    pvt_UpdateLaunchButtonState();
  }

  // The failed state and the box that names the settings file that could not be saved.
  void pvt_SaveFailed(const String& file) const {
    // Differs from pvt_Canceled in that the launch button is not touched. The box has the general
    // update title, since the file belongs to the settings and not to the target at hand.
    pvt_page.FailedState(ActionText(L"UPDATE_STATE_CANCELED").c_str());
    pvt_page.CriticalError(ActionText(L"UPDATE_PROCESS").c_str(), SaveFailedText(file.c_str()).c_str(),
                           SUPPORT_LINK_NONE);
  }

  // The box of a full disk: the disk of the path that ran out of room and the bytes
  // the update still needs there.
  void pvt_DiskFull(const UpdateError& error, SUPPORT_LINK supportLink) const {
    // The title comes from the run's stage, not from the part in the error. The support link is
    // the caller's choice, because a full disk during the fetch and one during the unpacking lead
    // to different help.
    pvt_page.CriticalError(TargetCaption(pvt_run).c_str(), DiskFullText(error).c_str(), supportLink);
  }

  // Takes the id of a text and opens the box alone; the failed state is up to the caller, and each
  // of them calls pvt_Canceled first.
  void pvt_CriticalError(const wchar_t* id, SUPPORT_LINK supportLink) const {
    pvt_page.CriticalError(TargetCaption(pvt_run).c_str(), ActionText(id).c_str(), supportLink);
  }

  // A stage's start: the bar, the button and the status "<caption> <text of the id>".
  void pvt_StageStarted(std::int32_t percent, PROGRESS_BUTTON button, bool delayed, const wchar_t* id,
                        STATUS_TYPE statusType) const {
    pvt_page.SetProgressBar(percent, L"", nullptr);
    pvt_page.SetProgressButton(button, delayed);
    pvt_Status(CaptionText(pvt_run, id), statusType);
  }

  // An unpacking-type stage's progress: the bar and the status with the percentage filled in.
  void pvt_StageProgress(std::int32_t percent, const wchar_t* id) const {
    pvt_page.SetProgressBar(percent, L"", nullptr);
    // The second of two passes. With a caption "Client" and a text "unpacking %d%%", CaptionText
    // gives "Client unpacking %d%%", and this Format with 40 makes it "Client unpacking 40%".
    // There is no fallback for an empty result here, as there is in pvt_InstallProgress.
    pvt_Status(String::Format(CaptionText(pvt_run, id).c_str(), percent), STATUS_TYPE_UNPACKING);
  }

  // A check's stage: the empty bar, the cancel button and the status.
  void pvt_IntegrityStageStarted(const wchar_t* id) const {
    pvt_page.SetProgressBar(0, L"", L"");
    pvt_page.SetProgressButton(PROGRESS_BUTTON_CANCEL, false);
    // The start of the comparison shows as a download too; the first IntegrityFileChecked changes
    // the status type to installing.
    pvt_Status(IntegrityText(id), STATUS_TYPE_DOWNLOADING);
  }

  // The failed look of the query: the failed icon, an empty bar and the status.
  void pvt_QueryFailedLook(const String& status, STATUS_TYPE statusType) const {
    pvt_page.SetApplicationIcon(APPLICATION_ICON_FAILED);
    pvt_page.SetProgressBar(0, L"", L"");
    // Goes to the page directly, because pvt_Status would leave out the support link that a failed
    // query offers.
    pvt_page.SetStatusMsg(status.c_str(), statusType, SUPPORT_LINK_UPDATE_FAILED);
  }

  // A download's progress from its meter: once bytes have come, the bar with the
  // amounts and the speed and the status; before, the bar with the time left of the
  // bound, and no speed.
  void pvt_FetchProgress(const ProgressMeter& meter, bool bytesCame, std::int32_t boundSeconds,
                         const String& status) const {
    // The choice hangs on whether bytes came and not on the percentage, since a fetch that resumes
    // can have a share above 0 before anything new arrives.
    if (bytesCame) {
      pvt_page.SetProgressBar(meter.GetPercent(), meter.FormatStats().c_str(), meter.FormatSpeed().c_str());
      pvt_Status(status, STATUS_TYPE_DOWNLOADING);
    } else {
      // The status is not touched here, so the text of the source's start stays visible while the
      // time left counts down. The bound in seconds is used in this branch alone.
      pvt_page.SetProgressBar(meter.GetPercent(), meter.FormatTimeLeft(boundSeconds).c_str(), nullptr);
    }
  }

  // The installation's progress: "<title> <text of id>", the percentage filled in
  // where the text has a place for it.
  void pvt_InstallProgress(const String& title, std::int32_t percent, const wchar_t* id) const {
    const String status = String::Format(L"%s %s", title, ActionText(id));
    // The joined line now serves as the format. A title "Client" and a text "installing %d%%" with
    // 25 become "Client installing 25%"; a text with no place for a number comes out unchanged.
    const String withPercent = String::Format(status.c_str(), percent);
    pvt_page.SetProgressBar(percent, L"", nullptr);
    // If the second pass yields nothing, the line before it is shown, so the status does not go
    // blank while the bar moves.
    pvt_Status(withPercent.empty() ? status : withPercent, STATUS_TYPE_INSTALLING);
  }

  // What the player is told of the failure that ended the run.
  void pvt_Failed(const UpdateError& error) const {
    // The category decides which parts of the page change, and the code, inside each branch,
    // decides the words. There is no default, so that the compiler can point out a category added
    // later without a case here.
    switch (error.category) {
      case Category::Unexpected: return pvt_Stopped(error);
      case Category::Query: return pvt_QueryFailed(error);
      // A query that will be tried again opens no box: its own words stand in the status line. For
      // the Query category the status says that the update was cancelled and the words go into the
      // box.
      case Category::QueryRetry: return pvt_QueryFailedLook(QueryFailureText(error), QueryStatusType(error));
      case Category::Integrity: return pvt_IntegrityFailed(error);
      case Category::Fetch: return pvt_FetchFailed(error);
      case Category::Unpack: return pvt_UnpackFailed(error);
      case Category::Install:
        // Opens the box alone; the failed state comes with InstallAlertFailed. The title is the
        // caption of the error's part rather than of the run's target.
        pvt_page.CriticalError(ChainText(pvt_run, error.part).c_str(), InstallFailureText(error).c_str(),
                               SUPPORT_LINK_NONE);
        return;
      case Category::PartEnd: return pvt_PartEndFailed(error);
      case Category::Complete: return pvt_CompleteFailed(error);
      case Category::Prepare:
      case Category::PartStart:
      case Category::ClearOldFiles:
        // For these three categories a settings file that could not be saved is the one failure
        // the player is told of; any other code changes nothing on the page.
        if (error.code == Code::NotSaved) pvt_SaveFailed(error.detail);
        return;
    }
  }

  // Something thrown reached the run.
  void pvt_Stopped(const UpdateError& error) const {
    pvt_Canceled();
    // The failure can come at any stage, also at one for which TargetCaption has no name, and a
    // box with an empty title would not say what stopped.
    String caption = TargetCaption(pvt_run);
    if (caption.empty()) caption = ActionText(L"UPDATE_PROCESS");
    // What was thrown is free text and the box takes HTML. Escaping the finished line lets a
    // detail such as "a<b" appear as written instead of being read as a tag.
    const String text = qx::utils::EscapeHtml(String::Format(L"%s: %s", error.what, error.detail).c_str());
    pvt_page.CriticalError(caption.c_str(), text.c_str(), SUPPORT_LINK_NONE);
  }

  void pvt_QueryFailed(const UpdateError& error) const {
    // Has to come first: QueryFailureText has no case for it and would blame the patch
    // information.
    if (error.code == Code::NotSaved) return pvt_SaveFailed(error.detail);
    // This is the check made ahead of the download, as opposed to DiskFull, which takes the
    // general path below. Its box is titled with the part and has no support link, while the
    // status line keeps the link of a failed update.
    if (error.code == Code::NotEnoughSpace) {
      // The bar before the icon, as the space check has always shown it.
      pvt_page.SetProgressBar(0, L"", L"");
      pvt_page.SetApplicationIcon(APPLICATION_ICON_FAILED);
      pvt_page.SetStatusMsg(ActionText(L"UPDATE_STATE_CANCELED").c_str(), STATUS_TYPE_ERROR,
                            SUPPORT_LINK_UPDATE_FAILED);
      // The whole amount (never 0 here), not the shortfall.
      pvt_page.CriticalError(ChainText(pvt_run, error.part).c_str(), DiskFullText(error).c_str(), SUPPORT_LINK_NONE);
      return;
    }
    // The failed look is in place before the box opens, so the page behind the box already shows
    // the outcome.
    pvt_QueryFailedLook(ActionText(L"UPDATE_STATE_CANCELED"), STATUS_TYPE_ERROR);
    pvt_page.CriticalError(QueryFailureTitle(pvt_run, error).c_str(), QueryFailureText(error).c_str(),
                           SUPPORT_LINK_UPDATE_FAILED);
  }

  void pvt_IntegrityFailed(const UpdateError& error) const {
    const String canceled = ActionText(L"INTEGRITY_STATE_CANCELED");
    // Taken apart from the other codes, because IntegrityFailureText would give it the BitTorrent
    // words. The order differs as well: the box comes before the failed state here and after it
    // below.
    if (error.code == Code::NotSaved) {
      pvt_page.CriticalError(ActionText(L"ALTV_APP_TITLE").c_str(), SaveFailedText(error.detail.c_str()).c_str(),
                             SUPPORT_LINK_NONE);
      pvt_page.FailedState(canceled.c_str());
      return;
    }
    // The launch button is left alone; pvt_Canceled, which would set it, also brings the update's
    // words instead of the check's.
    pvt_page.FailedState(canceled.c_str());
    pvt_page.CriticalError(ActionText(L"INTEGRITY_TARGET_CLIENT").c_str(), IntegrityFailureText(error).c_str(),
                           SUPPORT_LINK_NONE);
  }

  void pvt_FetchFailed(const UpdateError& error) const {
    pvt_Canceled();
    // The failed state is the same for each code, so it is set before the switch, and the cases
    // choose the text and the support link of the box.
    switch (error.code) {
      case Code::NoTorrentFiles: return pvt_CriticalError(L"UPDATE_ERROR_PATCH_LIST", SUPPORT_LINK_NONE);
      case Code::DiskFull: return pvt_DiskFull(error, SUPPORT_LINK_DOWNLOAD_FAILED);
      case Code::LocalFile: return pvt_CriticalError(L"APP_ERROR_FILE_IO", SUPPORT_LINK_DOWNLOAD_FAILED);
      case Code::HttpFailed: return pvt_CriticalError(L"UPDATE_ERROR_HTTP_DOWNLOAD", SUPPORT_LINK_DOWNLOAD_FAILED);
      // What is left counts as a BitTorrent failure. Like a lack of torrent files it offers no
      // support link, whereas the three cases above it lead to the help for failed downloads.
      default: return pvt_CriticalError(L"UPDATE_ERROR_PTP_DOWNLOAD", SUPPORT_LINK_NONE);
    }
  }

  void pvt_UnpackFailed(const UpdateError& error) const {
    pvt_Canceled();
    switch (error.code) {
      case Code::DiskFull: return pvt_DiskFull(error, SUPPORT_LINK_UNPACK_FAILED);
      // A package that cannot be used gets a warning box, which takes no support link, instead of
      // the critical box of the other unpacking failures.
      case Code::Unusable:
        pvt_page.WarningBox(TargetCaption(pvt_run).c_str(), ActionText(L"UPDATE_ERROR_7ZIP_EXTRACT").c_str());
        return;
      default: return pvt_CriticalError(L"UPDATE_ERROR_UNPACK_PATCH", SUPPORT_LINK_UNPACK_FAILED);
    }
  }

  void pvt_PartEndFailed(const UpdateError& error) const {
    switch (error.code) {
      case Code::NotSaved: return pvt_SaveFailed(error.detail);
      // The failed state is set before the retry button, so the button that remains is the retry.
      // pvt_Canceled is not used here, and the launch button therefore stays as it was.
      case Code::AnswerRepeated:
        pvt_page.FailedState(ActionText(L"UPDATE_STATE_CANCELED").c_str());
        pvt_page.SetProgressButton(PROGRESS_BUTTON_RETRY, false);
        pvt_page.CriticalError(ChainText(pvt_run, error.part).c_str(), ActionText(L"UPDATE_ERROR_PATCH_INFO").c_str(),
                               SUPPORT_LINK_UPDATE_FAILED);
        return;
      default:
        // NothingBrought ends here as well. It shows the same words as a repeated answer, but the
        // box is titled with the run's target, the launch button is refreshed and no retry is set.
        pvt_Canceled();
        return pvt_CriticalError(L"UPDATE_ERROR_PATCH_INFO", SUPPORT_LINK_UPDATE_FAILED);
    }
  }

  void pvt_CompleteFailed(const UpdateError& error) const {
    // The update itself has come to its end by now, so an unsaved settings file brings a box and
    // no failed state. Any other code is taken to mean that the client's file was not found.
    if (error.code == Code::NotSaved) {
      pvt_page.CriticalError(ActionText(L"ALTV_APP_TITLE").c_str(), SaveFailedText(error.detail.c_str()).c_str(),
                             SUPPORT_LINK_NONE);
      return;
    }
    pvt_page.SetProgressButton(PROGRESS_BUTTON_RETRY, false);
    pvt_page.CloseClientAlert();
    // The hint follows what the player can do: if the integrity recovery is on show it points
    // there, and otherwise to a new installation.
    const String hint = ActionText(pvt_run.Live().IntegrityRecoveryShown() ? L"APP_ERROR_RUN_INTEGRITY"
                                                                                   : L"APP_ERROR_REINSTALL_GAME");
    // The file's name alone is escaped. The surrounding text is the launcher's own and may hold
    // markup, which escaping the whole line would turn into visible characters.
    const String text = String::Format(ActionText(L"APP_ERROR_CLIENT_NOT_FOUND").c_str(),
                                       qx::utils::EscapeHtml(pvt_run.ClientFile()));
    pvt_page.CriticalBox(ActionText(L"ALTV_APP_TITLE").c_str(), text.c_str(), hint.c_str(), SUPPORT_LINK_NONE);
  }

  PageState& pvt_page;
  const UpdateRunView& pvt_run;
};

// The lines the log has of each kind of event: those of a failure that ended the
// run, the steps' own facts, and the update's fetch as it goes (a repair's fetch
// has its own table, RepairLogLines). What stays at its site is named in
// UpdatePresenter.h.
struct LogLines {
  void operator()(const event::UpdateFailed& e) const {
    const UpdateError& error = e.error;
    switch (error.category) {
      case Category::Unexpected:
        Log(LOG_ERROR, String::Format(L"Update stopped. what: %s, msg: %s", error.what, error.detail));
        return;
      case Category::Query:
        // In this case detail is a path, and the log names just its drive, as the box does.
        if (error.code == Code::NotEnoughSpace) {
          Log(LOG_ERROR, String::Format(L"Not enough space on disk \"%s\".", qx::utils::GetDriveRoot(error.detail)));
        }
        return;
      case Category::PartEnd:
        // For these two codes detail is a complete log line and is written as it stands. What
        // detail means thus depends on the code: a path for a full disk, a file for NotSaved, a
        // sentence here.
        if (error.code == Code::NothingBrought || error.code == Code::AnswerRepeated) Log(LOG_ERROR, error.detail);
        return;
      default:
        return;
    }
  }

  // The steps: the run's start, the clearings and a part's query.
  void operator()(const event::ClearingBegun& e) const {
    Log(LOG_INFO, e.oldFiles ? L"Clear old update files"
                             : L"Clear directory with updates data, clear all non-part folders, including temp");
  }
  void operator()(const event::TempFolderFailed& e) const {
    Log(LOG_ERROR, String::Format(L"clear dir: can't create dir=\"%s\", what=\"%s\", msg=\"%s\" skip it...",
                                  L"UpdatesData/temp", e.what, e.detail));
  }
  void operator()(const event::StagedUpdatesFound&) const {
    Log(LOG_INFO, L"OPTION_APPLY_UPDATES found. Previous restart was unsuccessfull, try one more time...");
  }
  void operator()(const event::PartQueryStarted&) const { Log(LOG_INFO, L"Obtain patch information..."); }
  void operator()(const event::IntegrityFirst& e) const {
    // The check is marked as started in the preferences when its first step begins, and the mark
    // is taken off at its end. Finding it set means that an earlier check did not get that far.
    if (e.started) {
      Log(LOG_INFO, String::Format(L"Found that integrity for part \"%s\" has started attribute. Completing integrity "
                                   L"process...",
                                   e.part));
    } else {
      Log(LOG_INFO, String::Format(L"Part \"%s\" needs integrity. Switching to integrity state...", e.part));
    }
  }

  // The integrity check: its beginning, where its lists are, the lists.
  void operator()(const event::IntegrityBegun& e) const {
    Log(LOG_INFO, String::Format(L"Start integrity for target: \"%s\"...", e.part));
    Log(LOG_INFO, String::Format(L"Start verify integrity process for target %s", e.part));
  }
  void operator()(const event::IntegrityInfoAsked&) const { Log(LOG_INFO, L"Obtain integrity information..."); }
  void operator()(const event::IntegrityServiceMissing& e) const {
    // The level comes with the event, as for the other failures of this check, so the step that
    // tells it can keep a failure quiet for a part that still waits for its update.
    Log(e.level, L"Update service's URL is not specified in configuration file");
  }
  void operator()(const event::IntegrityRequestNamed& e) const {
    Log(LOG_INFO, String::Format(L"prepare http request(id = %u): url=\"%s\"", e.request, e.url));
  }
  void operator()(const event::IntegrityInfoReplied& e) const {
    // Three lines in a fixed order: the response's status, the completed request's address, then
    // SUCCESS. The alert in between is built for its wording alone and sent nowhere.
    pvt_IntegrityReply(e.request, e.status, e.contentLength);
    // Only its name and detail are logged: the address and the verb.
    const qx::http_request_complete_alert complete(e.request, e.url.c_str(), qx::http::INET_VERB_GET, L"", 0, e.size);
    Log(LOG_INFO, String::Format(L"%s: %s", complete.GetName(), complete.GetDetail()));
    pvt_IntegritySuccess(e.request);
  }
  void operator()(const event::IntegrityInfoFailed& e) const {
    // A request that never went out has no reply, so the branch returns before anything of e.reply
    // is read and words the failure as a sending error.
    if (!e.started) {
      integrity::LogRequestFailure(e.level, e.request,
                                   qx::http_request_send_error(e.request, e.url.c_str(), qx::http::INET_VERB_GET));
      return;
    }
    const event::FetchReply& reply = e.reply;
    pvt_IntegrityReply(e.request, reply.status, reply.contentLength);
    // The body is logged only beside a status other than 200, where it can hold the server's own
    // explanation, and it comes before the failure line that closes the request.
    if (reply.status != 200 && !reply.errorBody.empty()) {
      Log(LOG_WARNING, String(qx::http::ErrorBodyLine(reply.errorBody).c_str()));
    }
    const qx::http_request_error error(e.request, e.url.c_str(), qx::http::INET_VERB_GET, reply.transferCode,
                                       String(reply.transferText.c_str()).c_str(), reply.status);
    integrity::LogRequestFailure(e.level, e.request, error);
  }
  void operator()(const event::IntegrityInfoInvalid& e) const {
    Log(e.level, String::Format(L"invalid XML data: \r\nxml:\r\n%s", e.excerpt));
  }
  void operator()(const event::IntegrityListBase& e) const {
    Log(LOG_INFO, String::Format(L"Adding integrity repot: %s", e.base));
  }
  void operator()(const event::IntegrityListsAsked&) const { Log(LOG_INFO, L"Get integrity check list"); }
  void operator()(const event::IntegrityListCame& e) const { pvt_IntegritySuccess(e.request); }
  void operator()(const event::IntegrityListFailed& e) const {
    // The error is dereferenced without a test, so whoever tells of a failed list must put one
    // into the event.
    integrity::LogRequestFailure(e.level, e.request, *e.error);
  }
  void operator()(const event::IntegrityListStray& e) const {
    Log(LOG_ERROR, String::Format(L"Can't find http request for id = %u", e.request));
  }
  void operator()(const event::IntegrityListDuplicate& e) const {
    // Sizes and checksums are passed as double with "%.0f". A double holds whole numbers up to
    // 2^53 exactly, so 4294967295, the largest 32-bit checksum, prints in full. crc1 belongs to
    // the entry just read, crc2 to the one already held.
    Log(LOG_ERROR, String::Format(L"Found duplicate: file=\"%s\", crc1=%.0f, crc2=%.0f", e.name,
                                  static_cast<double>(e.checksum), static_cast<double>(e.heldChecksum)));
  }

  // Its end.
  void operator()(const event::IntegrityNothingDamaged&) const {
    Log(LOG_INFO, L"All checked integrity files are already downloaded.");
  }
  void operator()(const event::IntegrityCheckEnded& e) const {
    Log(LOG_INFO, String::Format(e.skipped ? L"Integrity check skipped for target %s"
                                           : L"Integrity check complete for target %s",
                                 e.part));
  }
  void operator()(const event::IntegrityStopped& e) const {
    Log(LOG_INFO, L"Stop verify integrity process");
    // The two flags are tested independently, so a stop can leave one, two or three lines.
    if (e.failedLatest) {
      Log(LOG_WARNING, String::Format(L"Integrity failed for latest part \"%s\", however error is treated as non "
                                      L"critical.",
                                      e.part));
    }
    if (e.putOff) {
      Log(LOG_INFO, String::Format(L"Part \"%s\" is not latest version. Update process resumed...", e.part));
    }
  }

  // The unpacking.
  void operator()(const event::DownloadFinished&) const { Log(LOG_INFO, L"Unpacking patches..."); }
  void operator()(const event::PackageOpened& e) const {
    Log(LOG_INFO, String::Format(L"open patch file. name=\"%s\", size=%.0f, uncompressed_size=%.0f", e.name,
                                 static_cast<double>(e.size), static_cast<double>(e.unpackedSize)));
  }
  void operator()(const event::PackageOpenFailed& e) const {
    // An unusable package is logged by its name alone; the other failures name its volumes and say
    // what was thrown.
    if (e.unusable) {
      Log(LOG_ERROR, String::Format(L"7-Zip extract error in patch \"%s\"", e.name));
      return;
    }
    Log(LOG_ERROR,
        String::Format(L"open patch file. name: \"%s\", what: %s, wsg: %s", e.volumes, e.what, e.detail));
  }
  void operator()(const event::PackageExtracted& e) const {
    Log(LOG_INFO, String::Format(L"patch file extracted. name: \"%s\"", e.name));
  }
  void operator()(const event::UnpackMarkFailed& e) const {
    Log(LOG_ERROR,
        String::Format(L"Can't create .unpack file. path: \"%s\", what: %s, msg: %s", e.marker, e.what, e.detail));
  }
  void operator()(const event::PackageUnpackFailed& e) const {
    // The full drive is asked about first, because it explains the failure better than the
    // package's name does, and that line leaves the name out. With no drive and no name the
    // failure is logged without either.
    if (!e.fullDrive.empty()) {
      Log(LOG_ERROR, String::Format(L"patch extraction. what: %s, msg: (disk \"%s\" is full) %s", e.what, e.fullDrive,
                                    e.detail));
    } else if (e.name.empty()) {
      Log(LOG_ERROR, String::Format(L"patch extraction. what: %s, msg: %s", e.what, e.detail));
    } else {
      Log(LOG_ERROR, String::Format(L"patch extraction. name: \"%s\", what: %s, msg: %s", e.name, e.what, e.detail));
    }
  }
  void operator()(const event::InvalidPackageDeleted& e) const {
    Log(LOG_WARNING, String::Format(L"Deletion of invalid patch: \"%s\".", e.volumes));
  }

  // The install and the part's end.
  void operator()(const event::InstallBegun& e) const {
    Log(LOG_INFO, e.updatersOnly ? L"Apply updaters..." : L"Installing patches...");
  }
  void operator()(const event::StagedListAsked& e) const {
    Log(LOG_INFO, String::Format(L"Get check list of the staged files: url=\"%s\"", e.url));
  }
  void operator()(const event::StagedListMissing&) const { Log(LOG_INFO, L"No check list of the staged files"); }
  void operator()(const event::PartFinished& e) const {
    Log(LOG_INFO, String::Format(L"Update complete. part: \"%s\"", e.part));
  }
  void operator()(const event::UpdateCompleted&) const { Log(LOG_INFO, L"Update complete"); }

  // The update's fetch: its torrent files.
  void operator()(const event::TorrentFileRequested& e) const {
    Log(LOG_INFO, String::Format(L"send http request(attempt: %d). url: \"%s\"", e.attempt, e.url));
  }
  void operator()(const event::TorrentFileArrived& e) const {
    Log(LOG_INFO, L"http request complete.");
    // The event carries the name without its extension, which is added for the log.
    Log(LOG_INFO, String::Format(L"torrent file created. name: \"%s\"", e.name + L".torrent"));
  }
  void operator()(const event::TorrentFileFailed& e) const {
    const qx::Alert* error = e.reply.error.get();
    // The request itself succeeded and the file could not be kept, so it is logged as complete,
    // followed by the file's error if there is one. Below this branch the error is read without a
    // test: a failure of the request must bring it.
    if (e.reply.unkept) {
      Log(LOG_INFO, L"http request complete.");
      if (error != nullptr) {
        Log(LOG_ERROR, String::Format(L"create torrent file. path: \"%s\", what: %s, msg: %s", e.torrentFile,
                                      error->GetName(), error->GetDetail()));
      }
      return;
    }
    // An attempt that another follows, or a file that goes on to HTTP, is no error of the update.
    const String text = String::Format(L"http request failed. what: %s msg: %s", error->GetName(), error->GetDetail());
    // It is an error only when no attempt follows and the file is given up. With another attempt
    // to come, or with HTTP still open to the file, it stays a warning.
    Log(e.again || !e.givenUp ? LOG_WARNING : LOG_ERROR, text);
  }
  void operator()(const event::TorrentFileLeft& e) const {
    Log(e.level, e.requested ? String::Format(L"torrent file request stopped: another torrent file came too slowly. "
                                              L"url: \"%s\"",
                                              e.url)
                             : String::Format(L"torrent file not requested: another torrent file came too slowly. "
                                              L"url: \"%s\"",
                                              e.url));
  }

  // Its torrents.
  void operator()(const event::TorrentRefused& e) const {
    Log(e.level, String::Format(L"can't create torrent. file: \"%s\"", e.torrentFile));
  }
  void operator()(const event::TorrentNews& e) const {
    // News that is not about a file is dropped for an update. A repair's table logs all torrent
    // news it is given.
    if (!e.file) return;
    Log(LOG_INFO, String::Format(L"torrent downloading. file: \"%s\",  what: %s, msg: %s", e.name,
                                 e.alert->GetName(), e.alert->GetDetail()));
  }
  void operator()(const event::TorrentFetched& e) const {
    Log(LOG_INFO, String::Format(L"torrent file complete. file: \"%s\"", e.download.patch_name));
  }
  void operator()(const event::TorrentFailed& e) const {
    // A torrent that failed for now is a warning, and the level rises to error only with the final
    // failure.
    Log(e.final ? LOG_ERROR : LOG_WARNING, String::Format(L"torrent downloading. file: \"%s\",  what: %s, msg: %s",
                                                          e.name, e.alert->GetName(), e.alert->GetDetail()));
  }
  void operator()(const event::TorrentSessionFailed& e) const {
    Log(LOG_ERROR, String::Format(L"torrent session. what: %s, msg: %s", e.alert->GetName(), e.alert->GetDetail()));
  }

  // Its volumes over HTTP.
  void operator()(const event::HttpRequested& e) const {
    Log(LOG_INFO, String::Format(L"send http request(attempt: %d). file: \"%s\", size: %.0f, url: \"%s\"", e.attempt,
                                 e.name, static_cast<double>(e.size), e.url));
  }
  void operator()(const event::HttpFailed& e) const {
    const qx::Alert& error = *e.reply.error;
    // Asked before the cause: while another attempt follows, a failure of the local file is logged
    // as a failed request too, and the distinction is made at the last one.
    if (e.again) {
      Log(LOG_WARNING, String::Format(L"http request failed. what: %s, msg: %s", error.GetName(), error.GetDetail()));
      return;
    }
    // The transfer's own file failed (a name too long, a full disk): the network is not at fault.
    if (e.reply.local) {
      Log(LOG_ERROR, String::Format(L"local file error. file: \"%s\", what: %s, msg: %s", e.name, error.GetName(),
                                    error.GetDetail()));
    } else {
      Log(LOG_ERROR, String::Format(L"http request failed. what: %s, msg: %s", error.GetName(), error.GetDetail()));
    }
  }
  void operator()(const event::HttpFetched&) const { Log(LOG_INFO, L"http request complete."); }

  // A repair's downloads, as each begins (its sources tell nothing here).
  void operator()(const event::IntegrityFetchStarted& e) const {
    // The stage of the torrent files has no line here, though the page shows the same BitTorrent
    // text for it as for the torrents.
    if (e.source == FetchSource::Torrent) Log(LOG_INFO, L"Download original files via Bittorrent...");
    if (e.source == FetchSource::Http) Log(LOG_INFO, L"Download original files via HTTP...");
  }

 private:
  // The status line of a reply of the check's requests, and a request answered.
  static void pvt_IntegrityReply(std::uint32_t request, std::int32_t status, double contentLength) {
    // HTTP has no status 0, so a 0 means that no response came and there is nothing to describe.
    // The error field of the line is a constant 0.
    if (status == 0) return;
    Log(LOG_INFO, String::Format(L"http request(id = %u): response info: status=%u, error=%u, content_len=%.0f",
                                 request, status, 0, contentLength));
  }
  static void pvt_IntegritySuccess(std::uint32_t request) {
    Log(LOG_INFO, String::Format(L"http request(id = %u): SUCCESS", request));
  }
};

// The lines of a repair's fetch, as every request of the check logs them: each
// request by its number, the requests named a window ahead of their answers.
class RepairLogLines {
 public:
  // The view is needed for one line, that of an original missing on the server, which names the
  // part and its version. It must outlive the visitor.
  explicit RepairLogLines(const UpdateRunView& run) : pvt_run(run) {}

  // The sources: torrent files and looks.
  void operator()(const event::RequestNamed& e) const {
    // The flag tells a look, which asks by HEAD whether the original itself is there, from the
    // request for its torrent file. The look is logged by the original's name, the other by the
    // download's name with the extension added.
    Log(LOG_INFO, e.probe ? String::Format(L"Check file by http head request(id = %u): file=\"%s\", url=\"%s\"",
                                           e.request, e.name, e.url)
                          : String::Format(L"prepare http request(id = %u): file=\"%s.torrent\", url=\"%s\"",
                                           e.request, e.download, e.url));
  }
  void operator()(const event::TorrentFileArrived& e) const {
    pvt_Reply(e.request, e.reply);
    pvt_Success(e.request);
  }
  void operator()(const event::TorrentFileFailed& e) const {
    // An attempt that another follows leaves no line, so a request's number gets one outcome in
    // the log: that of its last attempt.
    if (e.again) return;
    const event::FetchReply& reply = e.reply;
    pvt_Reply(e.request, reply);
    if (!reply.unkept) {
      integrity::LogRequestFailure(e.level, e.request,
                                   *pvt_RequestError(e.request, e.url, qx::http::INET_VERB_GET, reply));
      return;
    }
    // From here on the reply was good and the keeping of it failed. The log then has SUCCESS and
    // FAIL under one number: the first is about the request, the second about the torrent file.
    pvt_Success(e.request);
    if (reply.error) {
      Log(LOG_ERROR, String::Format(L"create torrent file: path=\"%s\", what=\"%s\", msg=\"%s\"", e.torrentFile,
                                    reply.error->GetName(), reply.error->GetDetail()));
    }
    // The file is looked at over HTTP when the transport allows it.
    Log(e.looked ? LOG_WARNING : LOG_ERROR, String::Format(L"http request(id = %u): FAIL", e.request));
  }
  void operator()(const event::TorrentFileLeft& e) const {
    Log(LOG_WARNING, String::Format(L"torrent file not requested: the torrent files' origin is too slow. "
                                    L"file=\"%s.torrent\"",
                                    e.download));
  }
  void operator()(const event::ProbeAnswered& e) const {
    pvt_Reply(e.request, e.reply);
    pvt_Success(e.request);
    Log(LOG_INFO, String::Format(L"http request(id = %u): File available by http.", e.request));
  }
  void operator()(const event::ProbeFailed& e) const {
    pvt_Reply(e.request, e.reply);
    // Status 404 is a plain answer that the file is not there, and is worded as missing integrity
    // information. Other failures mean that the look could not settle the question.
    if (e.reply.status == 404) return pvt_NotFound(e.request, e.name);
    // The file stays unrepaired, and so the check cannot end complete.
    const std::shared_ptr<const qx::Alert> error = pvt_RequestError(e.request, e.url, qx::http::INET_VERB_HEAD, e.reply);
    Log(LOG_INFO, String::Format(L"http request(id = %u): what=\"%s\", msg=\"%s\". Fail to check file availability.",
                                 e.request, error->GetName(), error->GetDetail()));
  }
  void operator()(const event::ProbeNotSent& e) const {
    // No request was made, so the line has no number and names the file and its address instead.
    Log(LOG_INFO, String::Format(L"http head request not sent: the service does not answer. file=\"%s\", "
                                 L"url=\"%s\". Fail to check file availability.",
                                 e.name, e.url));
  }

  // The torrents.
  void operator()(const event::TorrentRefused& e) const {
    Log(e.level, String::Format(L"torrent file(name = \"%s\"): can't create torrent: file=\"%s\"", e.name,
                                e.torrentFile));
    // The closing line has the same form as in TorrentFailed and OriginalWhole, so an original's
    // outcome can be found in the log by its name, whichever event brought it.
    Log(e.level, String::Format(L"original file(name = \"%s\"): FAIL", e.name));
  }
  void operator()(const event::TorrentNews& e) const {
    Log(LOG_INFO, String::Format(L"%s: %s", e.alert->GetName(), e.alert->GetDetail()));
  }
  void operator()(const event::TorrentFailed& e) const {
    const std::int32_t level = e.final ? LOG_ERROR : LOG_WARNING;
    Log(level, String::Format(L"original file(name = \"%s\"): what=\"%s\", msg=\"%s\"", e.name, e.alert->GetName(),
                              e.alert->GetDetail()));
    Log(level, String::Format(L"original file(name = \"%s\"): FAIL", e.name));
  }
  void operator()(const event::TorrentSessionFailed& e) const {
    Log(e.level, String::Format(L"torrent session: event=\"%s\", %s", e.alert->GetName(), e.alert->GetDetail()));
    Log(e.level, L"torrent downloading: FAIL");
  }

  // HTTP.
  void operator()(const event::HttpNamed& e) const {
    // Tests whether a size is given at all, not whether it is above 0: an empty file already in
    // place is logged with size 0. The line comes before that of the request it may shorten.
    if (e.present) {
      Log(LOG_INFO, String::Format(L"prepare http request(id = %u): file exists: path=\"%s\", size=%.0f", e.request,
                                   e.path, static_cast<double>(*e.present)));
    }
    Log(LOG_INFO, String::Format(L"prepare http request(id = %u): file=\"%s\", size=%.0f, url=\"%s\"", e.request,
                                 e.name, static_cast<double>(e.size), e.url));
  }
  void operator()(const event::HttpFailed& e) const {
    const event::FetchReply& reply = e.reply;
    // Stands before the test for another attempt, so a wrong size is logged each time it occurs,
    // even when the request is repeated.
    if (reply.refusedSize) {
      // A reply that cannot give the original its listed size is refused before it is kept.
      Log(LOG_ERROR, String::Format(L"http request(id = %u): invalid file size: requested_size=%.0f, received_size=%.0f",
                                    e.request, static_cast<double>(e.size), static_cast<double>(*reply.refusedSize)));
    }
    if (e.again) return;
    // A 404 speaks for a missing original only if the local file was not the cause. When it was,
    // the next branch names the path instead of blaming the server.
    if (reply.status == 404 && !reply.local) return pvt_NotFound(e.request, e.name);
    if (reply.local) {
      Log(LOG_ERROR, String::Format(L"failed to create file %s: %s", e.path, reply.error->GetDetail()));
      return;
    }
    integrity::LogRequestFailure(LOG_ERROR, e.request, *reply.error);
  }
  // The repair's own: an original came whole.
  void operator()(const event::OriginalWhole& e) const {
    // With an alert the original is logged by the alert's words and its name. Without one it is
    // known by its request's number, like the other HTTP requests.
    if (e.alert) {
      Log(LOG_INFO, String::Format(L"%s: %s", e.alert->GetName(), e.alert->GetDetail()));
      Log(LOG_INFO, String::Format(L"original file(name = \"%s\"): SUCCESS", e.name));
      return;
    }
    pvt_Success(e.request);
  }

 private:
  // The status line of a reply, as every request of the update logs it.
  static void pvt_Reply(std::uint32_t request, const event::FetchReply& reply) {
    if (reply.status == 0) return;
    Log(LOG_INFO, String::Format(L"http request(id = %u): response info: status=%u, error=%u, content_len=%.0f",
                                 request, reply.status, 0, reply.contentLength));
    if (reply.status != 200 && !reply.errorBody.empty()) {
      Log(LOG_WARNING, String(qx::http::ErrorBodyLine(reply.errorBody).c_str()));
    }
  }
  static void pvt_Success(std::uint32_t request) {
    Log(LOG_INFO, String::Format(L"http request(id = %u): SUCCESS", request));
  }
  // A failed request: timed out when it received nothing for too long, else what
  // its transfer and the server said.
  static std::shared_ptr<const qx::Alert> pvt_RequestError(std::uint32_t request, const String& url,
                                                           qx::http::INET_VERB verb, const event::FetchReply& reply) {
    // A timeout is handed back as it came, which keeps its own wording. A dynamic_cast of a null
    // pointer gives null, so a reply without an error goes on to the line below and gets one built
    // from the transfer's code and text and the status.
    if (dynamic_cast<const qx::http_request_timeout*>(reply.error.get()) != nullptr) return reply.error;
    return std::make_shared<qx::http_request_error>(request, url.c_str(), verb, reply.transferCode,
                                                    String(reply.transferText.c_str()).c_str(), reply.status);
  }
  void pvt_NotFound(std::uint32_t request, const String& name) const {
    // This writes the line and changes nothing: the reset it speaks of is done by the check's last
    // step. The version printed is the one the live view still holds at this moment.
    const String part = pvt_run.TargetName();
    Log(LOG_WARNING, String::Format(L"http request(id = %u): integrity information for part \"%s\" version \"%s\" "
                                    L"was not found (file: %s). Reset part version to unknown.",
                                    request, part, pvt_run.Live().InstalledVersion(part), name));
  }

  const UpdateRunView& pvt_run;
};


}  // namespace

void UpdatePresenter::OnEvent(const UpdateEvent& event) {
  // A repair words its fetch in lines of its own and shows its own stages rather
  // than the fetch's sources; the report counts none of it: a repair's fetch does
  // not mark the download interrupted.
  if (OwnerOf(event) == FetchOwner::Repair) {
    // The template argument names the kinds the visitor has no overload for. A new kind of event
    // needs an overload or a place in that list for each of the three visitors.
    VisitEvent<RepairUnloggedKinds>(RepairLogLines(pvt_run), event);
    return;
  }
  pvt_stats.Count(event);
  // The log is written before the page changes, so a failure's line is already there when its box
  // opens.
  VisitEvent<UnloggedKinds>(LogLines{}, event);
  VisitEvent<UnshownKinds>(PageWords(pvt_page, pvt_run), event);
}
