#include "Activities/UpdatePresenter.h"

#include <array>
#include <cstddef>

#include "Actions/Run/DiskSpaceText.h"
#include "Actions/Run/PageState.h"
#include "Activities/UpdateRun.h"
#include "Base/qxFileOps.h"
#include "Base/qxLog.h"
#include "Base/qxSystem.h"
#include "Base/qxTextHelpers.h"

using qx::String;
using Kind = UpdateEventKind;
using Category = FailureCategory;

namespace {

PageState& Page() { return PageState::Current(); }

// A status line of the run's own: no support link.
void Status(const String& text, STATUS_TYPE statusType) { Page().SetStatusMsg(text, statusType, SUPPORT_LINK_NONE); }

String ChainText(const UpdateRun& run, const String& part) { return run.context.Live().ChainCaption(part); }

// The run's target as the texts name it: the part, or the stage's own target.
String TargetCaption(const UpdateRun& run) {
  switch (run.GetStage()) {
    case UpdateStage::Prepare:
      return ActionText(L"UPDATE_TARGET_UPDATERS");
    case UpdateStage::Parts:
      return ChainText(run, run.TargetName());
    case UpdateStage::ClearOldFiles:
      return ActionText(L"UPDATE_TARGET_CLEAR");
    default:
      return String();
  }
}

// "<caption> <text of id>".
String CaptionText(const UpdateRun& run, const wchar_t* id) {
  return String::Format(L"%s %s", TargetCaption(run), ActionText(id));
}

// "<the check's target> <text of id>".
String IntegrityText(const wchar_t* id) {
  return String::Format(L"%s %s", ActionText(L"INTEGRITY_TARGET_CLIENT"), ActionText(id));
}

String DiskFullText(const UpdateFailure& failure) {
  return qx::actions::NotEnoughSpaceText(qx::utils::GetDriveRoot(failure.detail), failure.needed);
}

// The words of a failure of the update query.
String QueryFailureText(const UpdateFailure& failure) {
  switch (failure.category) {
    case Category::ServiceReply:
      if (failure.code == 400) return ActionText(L"UPDATE_ERROR_PATCH_INFO");
      if (failure.code == 503) return ActionText(L"UPDATE_ERROR_SERVICE_UNAVAILABLE");
      return ActionText(L"UPDATE_ERROR_SERVICE");
    case Category::ServiceNotConfigured: return ActionText(L"UPDATE_ERROR_SERVICE_NOT_CONFIGURED");
    case Category::QueryError: return ActionText(L"UPDATE_ERROR_SERVICE");
    case Category::FileError: return ActionText(L"APP_ERROR_FILE_IO");
    case Category::DiskFull: return DiskFullText(failure);
    default: return ActionText(L"UPDATE_ERROR_PATCH_INFO");
  }
}

// The box's title of a failure of the update query: the service, or the part it is about.
String QueryFailureTitle(const UpdateRun& run, const String& part, const UpdateFailure& failure) {
  if (failure.category == Category::ServiceReply || failure.category == Category::ServiceNotConfigured) {
    return ActionText(L"UPDATE_TARGET_SERVICE");
  }
  return part.empty() ? ActionText(L"UPDATE_PROCESS") : ChainText(run, part);
}

STATUS_TYPE QueryStatusType(const UpdateFailure& failure) {
  return failure.category == Category::ServiceReply && failure.code == 503 ? STATUS_TYPE_WARNING : STATUS_TYPE_ERROR;
}

String IntegrityFailureText(const UpdateFailure& failure) {
  switch (failure.category) {
    case Category::DiskFull: return DiskFullText(failure);
    case Category::InfoUnavailable: return ActionText(L"INTEGRITY_ERROR_INFO");
    case Category::CheckFailed: return ActionText(L"INTEGRITY_ERROR_CHECK");
    case Category::HttpDownload: return ActionText(L"INTEGRITY_ERROR_HTTP_DOWNLOAD");
    default: return ActionText(L"INTEGRITY_ERROR_PTP_DOWNLOAD");
  }
}

String InstallFailureText(const UpdateFailure& failure) {
  switch (failure.category) {
    case Category::DiskFull: return DiskFullText(failure);
    case Category::SaveFailed: return SaveFailedText(failure.detail.c_str());
    default: return ActionText(L"UPDATE_ERROR_INSTALL_PATCH");
  }
}

// The words of the page for one update run.
class Voice {
 public:
  explicit Voice(UpdateRun& run) : pvt_run(run) {}

  void UpdateLaunchButtonState() const { Page().LaunchButtonState(pvt_run.context.Live().ReachedAppType()); }

  // The failed state and the launch button: what every stopped step shows first.
  void Canceled() const {
    Page().FailedState(ActionText(L"UPDATE_STATE_CANCELED"));
    UpdateLaunchButtonState();
  }

  // A query or integrity failure: the content restored to the app type (the list
  // refreshed when it changed) and the launch button.
  void QueryFailed() const {
    if (pvt_run.RestoreFromAppType()) Page().UpdateContentList();
    UpdateLaunchButtonState();
  }

  // The failed state and the box that names the settings file that could not be saved.
  static void SaveFailed(const String& file) {
    Page().FailedState(ActionText(L"UPDATE_STATE_CANCELED"));
    Page().CriticalError(ActionText(L"UPDATE_PROCESS"), SaveFailedText(file.c_str()), SUPPORT_LINK_NONE);
  }

  // The box of a full disk: the disk of the folder that ran out of room and the bytes
  // the update still needs there.
  void DiskFull(const UpdateFailure& failure, SUPPORT_LINK supportLink) const {
    Page().CriticalError(TargetCaption(pvt_run), DiskFullText(failure), supportLink);
  }

  void CriticalError(const wchar_t* id, SUPPORT_LINK supportLink) const {
    Page().CriticalError(TargetCaption(pvt_run), ActionText(id), supportLink);
  }

  // A stage's start: the bar, the button and the status "<caption> <text of the id>".
  void StageStarted(std::int32_t percent, PROGRESS_BUTTON button, bool delayed, const wchar_t* id,
                    STATUS_TYPE statusType) const {
    Page().SetProgressBar(percent, L"", nullptr);
    Page().SetProgressButton(button, delayed);
    Status(CaptionText(pvt_run, id), statusType);
  }

  // An unpacking-type stage's progress: the bar and the status with the percentage filled in.
  void StageProgress(std::int32_t percent, const wchar_t* id) const {
    Page().SetProgressBar(percent, L"", nullptr);
    Status(String::Format(CaptionText(pvt_run, id).c_str(), percent), STATUS_TYPE_UNPACKING);
  }

  // The failed look of the query: the failed icon, an empty bar and the status.
  static void QueryFailedLook(const String& status, STATUS_TYPE statusType) {
    Page().SetApplicationIcon(APPLICATION_ICON_FAILED);
    Page().SetProgressBar(0, L"", L"");
    Page().SetStatusMsg(status, statusType, SUPPORT_LINK_UPDATE_FAILED);
  }

  // A download's progress from its meter: once bytes have come, the bar with the
  // amounts and the speed and the status; before, the bar with the time left of the
  // bound, and no speed.
  static void FetchProgress(const UpdateEvent& e, const String& status) {
    if (!e.meter) return;
    const ProgressMeter& meter = *e.meter;
    if (e.flag) {
      Page().SetProgressBar(meter.GetPercent(), meter.FormatStats(), meter.FormatSpeed());
      Status(status, STATUS_TYPE_DOWNLOADING);
    } else {
      Page().SetProgressBar(meter.GetPercent(), meter.FormatTimeLeft(e.code), nullptr);
    }
  }

  // The installation's progress: "<title> <text of id>", the percentage filled in
  // where the text has a place for it.
  static void InstallProgress(const UpdateEvent& e, const wchar_t* id) {
    const String status = String::Format(L"%s %s", e.name, ActionText(id));
    const String withPercent = String::Format(status.c_str(), e.percent);
    Page().SetProgressBar(e.percent, L"", nullptr);
    Status(withPercent.empty() ? status : withPercent, STATUS_TYPE_INSTALLING);
  }

  UpdateRun& Run() const { return pvt_run; }

 private:
  UpdateRun& pvt_run;
};

const wchar_t* FetchStartId(FetchSource source) {
  switch (source) {
    case FetchSource::TorrentFile: return L"UPDATE_TARGET_STATE_GET_PATCH_LIST";
    case FetchSource::Torrent: return L"UPDATE_TARGET_STATE_PTP_INIT";
    default: return L"UPDATE_TARGET_STATE_HTTP_INIT";
  }
}

void ShowDownloadFailed(const Voice& v, const UpdateEvent& e) {
  v.Canceled();
  if (e.failure.category == Category::DiskFull) {
    UpdateFailure full = e.failure;
    full.detail = v.Run().context.patchFolder;
    v.DiskFull(full, SUPPORT_LINK_DOWNLOAD_FAILED);
  } else if (e.source == FetchSource::Http) {
    v.CriticalError(e.failure.category == Category::FileError ? L"APP_ERROR_FILE_IO" : L"UPDATE_ERROR_HTTP_DOWNLOAD",
                    SUPPORT_LINK_DOWNLOAD_FAILED);
  } else {
    v.CriticalError(L"UPDATE_ERROR_PTP_DOWNLOAD", SUPPORT_LINK_NONE);
  }
}

void ShowUnpackStopped(const Voice& v, const UpdateEvent& e) {
  v.Canceled();
  switch (e.failure.category) {
    case Category::DiskFull: v.DiskFull(e.failure, SUPPORT_LINK_UNPACK_FAILED); break;
    case Category::InvalidPackage:
      Page().WarningBox(TargetCaption(v.Run()), ActionText(L"UPDATE_ERROR_7ZIP_EXTRACT"));
      break;
    default: v.CriticalError(L"UPDATE_ERROR_UNPACK_PATCH", SUPPORT_LINK_UNPACK_FAILED); break;
  }
}

void ShowRunStopped(const Voice& v, const UpdateEvent& e) {
  Log(LOG_ERROR, String::Format(L"Update stopped. what: %s, msg: %s", e.name, e.failure.detail));
  v.Canceled();
  String caption = TargetCaption(v.Run());
  if (caption.empty()) caption = ActionText(L"UPDATE_PROCESS");
  Page().CriticalError(caption, qx::utils::EscapeHtml(String::Format(L"%s: %s", e.name, e.failure.detail).c_str()),
                       SUPPORT_LINK_NONE);
}

void ShowClientMissing(const Voice& v, const UpdateEvent&) {
  Page().SetProgressButton(PROGRESS_BUTTON_RETRY, false);
  Page().CloseClientAlert();
  const String hint = ActionText(v.Run().context.Live().IntegrityRecoveryShown() ? L"APP_ERROR_RUN_INTEGRITY"
                                                                                 : L"APP_ERROR_REINSTALL_GAME");
  const String text = String::Format(ActionText(L"APP_ERROR_CLIENT_NOT_FOUND").c_str(),
                                     qx::utils::EscapeHtml(v.Run().context.clientFile));
  Page().CriticalBox(ActionText(L"ALTV_APP_TITLE"), text, hint, SUPPORT_LINK_NONE);
}

void ShowQueryDiskFull(const Voice& v, const UpdateEvent& e) {
  // The bar before the icon, as the space check has always shown it.
  Page().SetProgressBar(0, L"", L"");
  Page().SetApplicationIcon(APPLICATION_ICON_FAILED);
  Page().SetStatusMsg(ActionText(L"UPDATE_STATE_CANCELED"), STATUS_TYPE_ERROR, SUPPORT_LINK_UPDATE_FAILED);
  // The whole amount (never 0 here), not the shortfall.
  Page().CriticalError(ChainText(v.Run(), e.name), DiskFullText(e.failure), SUPPORT_LINK_NONE);
}

void ShowInstallShown(const Voice&, const UpdateEvent& e) {
  String text;
  if (e.flag) {
    Page().SetProgressButton(PROGRESS_BUTTON_CANCEL_DISABLED, false);
    Page().LaunchButtonState(false);
    text = ActionText(L"UPDATE_TARGET_STATE_UPDATERS_INIT");
  } else {
    Page().SetProgressButton(PROGRESS_BUTTON_CANCEL, false);
    text = ActionText(L"UPDATE_TARGET_STATE_INSTALL_INIT");
  }
  Status(String::Format(L"%s %s", e.name, text), STATUS_TYPE_INSTALLING);
  Page().SetProgressBar(0, L"", nullptr);
}

void ShowInstallEnded(const Voice&, const UpdateEvent& e) {
  const bool failed = e.failure.Failed();
  if (!failed) Page().SetProgressButton(PROGRESS_BUTTON_CANCEL, false);
  Page().LaunchButtonState(e.flag);
  if (failed) Page().CriticalError(e.name, InstallFailureText(e.failure), SUPPORT_LINK_NONE);
}

using Show = void (*)(const Voice& voice, const UpdateEvent& event);

struct PageRow {
  Kind kind;
  Show entry;
};

// What the page shows of each kind of event; kinds not listed show nothing.
constexpr PageRow kPageRows[] = {
    {Kind::RunStateChanged, [](const Voice&, const UpdateEvent&) { Page().UpdateDisplayRecoveryState(); }},
    {Kind::StageChanged, [](const Voice&, const UpdateEvent&) { Page().UpdateContentList(); }},
    {Kind::RunStopped, ShowRunStopped},
    {Kind::PartQueryStarted, [](const Voice&, const UpdateEvent&) { Page().SetProgressButton(PROGRESS_BUTTON_CANCEL, true); }},
    {Kind::QueryFailed, [](const Voice& v, const UpdateEvent&) { v.QueryFailed(); }},
    {Kind::PartQueryFailed,
     [](const Voice& v, const UpdateEvent&) {
       v.QueryFailed();
       Page().SetProgressButton(PROGRESS_BUTTON_RETRY, false);
     }},
    {Kind::AnswerTaken, [](const Voice&, const UpdateEvent& e) { Page().LaunchButtonState(e.flag); }},
    {Kind::AnswerSaved,
     [](const Voice& v, const UpdateEvent&) {
       Page().UpdateContentList();
       v.UpdateLaunchButtonState();
     }},
    {Kind::NothingBrought,
     [](const Voice& v, const UpdateEvent&) {
       v.Canceled();
       v.CriticalError(L"UPDATE_ERROR_PATCH_INFO", SUPPORT_LINK_UPDATE_FAILED);
     }},
    {Kind::AnswerRepeated,
     [](const Voice& v, const UpdateEvent& e) {
       v.QueryFailed();
       Page().FailedState(ActionText(L"UPDATE_STATE_CANCELED"));
       Page().SetProgressButton(PROGRESS_BUTTON_RETRY, false);
       Page().CriticalError(ChainText(v.Run(), e.name), ActionText(L"UPDATE_ERROR_PATCH_INFO"), SUPPORT_LINK_UPDATE_FAILED);
     }},
    {Kind::AppTypeSaveFailed,
     [](const Voice& v, const UpdateEvent& e) {
       Voice::SaveFailed(e.name);
       if (e.flag) {
         Page().LaunchButtonState(false);
       } else {
         v.QueryFailed();
         v.UpdateLaunchButtonState();
       }
     }},
    {Kind::AppTypeFileUpdateFailed,
     [](const Voice&, const UpdateEvent& e) {
       Voice::SaveFailed(e.name);
       Page().LaunchButtonState(false);
     }},
    {Kind::PreferencesSaveFailed,
     [](const Voice& v, const UpdateEvent& e) {
       v.QueryFailed();
       Voice::SaveFailed(e.name);
     }},
    {Kind::FetchStarted,
     [](const Voice& v, const UpdateEvent& e) {
       v.StageStarted(0, PROGRESS_BUTTON_CANCEL, false, FetchStartId(e.source), STATUS_TYPE_DOWNLOADING);
     }},
    {Kind::TorrentListFailed,
     [](const Voice& v, const UpdateEvent&) {
       v.Canceled();
       v.CriticalError(L"UPDATE_ERROR_PATCH_LIST", SUPPORT_LINK_NONE);
     }},
    {Kind::TorrentRefused,
     [](const Voice& v, const UpdateEvent&) {
       v.Canceled();
       v.CriticalError(L"UPDATE_ERROR_PTP_DOWNLOAD", SUPPORT_LINK_NONE);
     }},
    {Kind::DownloadFailed, ShowDownloadFailed},
    {Kind::FetchProgress,
     [](const Voice& v, const UpdateEvent& e) {
       Voice::FetchProgress(e, CaptionText(v.Run(), L"UPDATE_TARGET_STATE_DOWNLOAD_PROGRESS"));
     }},
    {Kind::ClearingStarted,
     [](const Voice& v, const UpdateEvent&) {
       v.StageStarted(100, PROGRESS_BUTTON_CANCEL_DISABLED, true, L"UPDATE_TARGET_STATE_CLEAR_INIT",
                      STATUS_TYPE_UNPACKING);
     }},
    {Kind::ClearingProgress,
     [](const Voice& v, const UpdateEvent& e) { v.StageProgress(e.percent, L"UPDATE_TARGET_STATE_CLEAR_PROGRESS"); }},
    {Kind::ClearingFinished, [](const Voice&, const UpdateEvent&) { Page().SetProgressBar(100, L"", nullptr); }},
    {Kind::UnpackingShown,
     [](const Voice& v, const UpdateEvent&) {
       v.StageStarted(0, PROGRESS_BUTTON_CANCEL, false, L"UPDATE_TARGET_STATE_UNPACK_INIT", STATUS_TYPE_UNPACKING);
     }},
    {Kind::UnpackProgress,
     [](const Voice& v, const UpdateEvent& e) { v.StageProgress(e.percent, L"UPDATE_TARGET_STATE_UNPACK_PROGRESS"); }},
    {Kind::UnpackStopped, ShowUnpackStopped},
    {Kind::UpdateCompleted,
     [](const Voice&, const UpdateEvent&) {
       Page().SetProgressBar(0, L"", nullptr);
       Status(ActionText(L"UPDATE_STATE_NO_PATCHES"), STATUS_TYPE_COMPLETED);
     }},
    {Kind::ClientFound, [](const Voice&, const UpdateEvent&) { Page().SetProgressButton(PROGRESS_BUTTON_NONE, false); }},
    {Kind::ClientMissing, ShowClientMissing},
    {Kind::LaunchAllowed, [](const Voice&, const UpdateEvent& e) { Page().LaunchButtonState(e.flag); }},
    {Kind::CompletionSaveFailed,
     [](const Voice&, const UpdateEvent& e) {
       Page().CriticalError(ActionText(L"ALTV_APP_TITLE"), SaveFailedText(e.name.c_str()), SUPPORT_LINK_NONE);
     }},
    {Kind::QueryAsking,
     [](const Voice&, const UpdateEvent&) {
       Page().SetProgressBar(0, L"", L"");
       Status(ActionText(L"UPDATE_TARGET_STATE_GET_INFO"), STATUS_TYPE_DOWNLOADING);
     }},
    {Kind::NewsFound, [](const Voice&, const UpdateEvent& e) { Page().SetDynCont(e.name); }},
    {Kind::QueryDiskFull, ShowQueryDiskFull},
    {Kind::QueryCriticalFailure,
     [](const Voice& v, const UpdateEvent& e) {
       Voice::QueryFailedLook(ActionText(L"UPDATE_STATE_CANCELED"), STATUS_TYPE_ERROR);
       Page().CriticalError(QueryFailureTitle(v.Run(), e.name, e.failure), QueryFailureText(e.failure),
                            SUPPORT_LINK_UPDATE_FAILED);
     }},
    {Kind::QueryFailurePending,
     [](const Voice&, const UpdateEvent& e) {
       Voice::QueryFailedLook(QueryFailureText(e.failure), QueryStatusType(e.failure));
     }},
    {Kind::IntegrityInfoShown,
     [](const Voice&, const UpdateEvent&) {
       Page().SetProgressBar(0, L"", L"");
       Page().SetProgressButton(PROGRESS_BUTTON_CANCEL, false);
       Status(IntegrityText(L"INTEGRITY_TARGET_STATE_GET_INFO"), STATUS_TYPE_DOWNLOADING);
     }},
    {Kind::IntegrityCheckShown,
     [](const Voice&, const UpdateEvent&) {
       Page().SetProgressBar(0, L"", L"");
       Page().SetProgressButton(PROGRESS_BUTTON_CANCEL, false);
       Status(IntegrityText(L"INTEGRITY_TARGET_STATE_CHECK_INIT"), STATUS_TYPE_DOWNLOADING);
     }},
    {Kind::IntegrityFetchStarted,
     [](const Voice&, const UpdateEvent& e) {
       Page().SetProgressBar(0, L"", L"");
       Page().SetProgressButton(PROGRESS_BUTTON_CANCEL, false);
       Status(IntegrityText(e.source == FetchSource::Http ? L"INTEGRITY_TARGET_STATE_HTTP_INIT"
                                                          : L"INTEGRITY_TARGET_STATE_PTP_INIT"),
              STATUS_TYPE_DOWNLOADING);
     }},
    {Kind::IntegrityFetchProgress,
     [](const Voice&, const UpdateEvent& e) {
       Voice::FetchProgress(e, IntegrityText(L"INTEGRITY_TARGET_STATE_DOWNLOAD_PROGRESS"));
     }},
    {Kind::IntegrityFileChecked,
     [](const Voice&, const UpdateEvent& e) {
       Page().SetProgressBar(e.percent, L"", L"");
       Status(IntegrityText(L"INTEGRITY_TARGET_STATE_CHECK"), STATUS_TYPE_INSTALLING);
     }},
    {Kind::IntegrityFinished,
     [](const Voice&, const UpdateEvent& e) {
       if (!e.flag) return;
       Page().SetProgressBar(100, L"", L"");
       Status(ActionText(L"INTEGRITY_STATE_COMPLETE"), STATUS_TYPE_INSTALLING);
     }},
    {Kind::IntegrityFailed,
     [](const Voice&, const UpdateEvent& e) {
       Page().FailedState(ActionText(L"INTEGRITY_STATE_CANCELED"));
       Page().CriticalError(ActionText(L"INTEGRITY_TARGET_CLIENT"), IntegrityFailureText(e.failure),
                            SUPPORT_LINK_NONE);
     }},
    {Kind::IntegritySaveFailed,
     [](const Voice&, const UpdateEvent& e) {
       Page().CriticalError(ActionText(L"ALTV_APP_TITLE"), SaveFailedText(e.name.c_str()), SUPPORT_LINK_NONE);
       Page().FailedState(ActionText(L"INTEGRITY_STATE_CANCELED"));
     }},
    {Kind::InstallShown, ShowInstallShown},
    {Kind::DiffsApplying, [](const Voice&, const UpdateEvent&) { Page().SetProgressButton(PROGRESS_BUTTON_CANCEL, false); }},
    {Kind::UpdatersStarting,
     [](const Voice&, const UpdateEvent& e) {
       Status(String::Format(L"%s %s", e.name, ActionText(L"UPDATE_TARGET_STATE_UPDATERS_INIT")),
              STATUS_TYPE_INSTALLING);
       Page().SetProgressButton(PROGRESS_BUTTON_CANCEL_DISABLED, false);
       Page().LaunchButtonState(false);
     }},
    {Kind::InstallAlertFailed,
     [](const Voice&, const UpdateEvent&) { Page().FailedState(ActionText(L"UPDATE_STATE_CANCELED")); }},
    {Kind::InstallProgress,
     [](const Voice&, const UpdateEvent& e) { Voice::InstallProgress(e, L"UPDATE_TARGET_STATE_INSTALL_PROGRESS"); }},
    {Kind::UpdatersProgress,
     [](const Voice&, const UpdateEvent& e) { Voice::InstallProgress(e, L"UPDATE_TARGET_STATE_UPDATERS_PROGRESS"); }},
    {Kind::InstallClearProgress,
     [](const Voice&, const UpdateEvent& e) { Voice::InstallProgress(e, L"UPDATE_TARGET_STATE_CLEAR_PROGRESS"); }},
    {Kind::InstallEnded, ShowInstallEnded},
};

const std::array<Show, kUpdateEventKinds>& PageTable() {
  static const auto table = TableByKind<Show>(kPageRows);
  return table;
}

}  // namespace

bool UpdatePresenter::Shows(UpdateEventKind kind) { return PageTable()[static_cast<std::size_t>(kind)] != nullptr; }

void UpdatePresenter::OnEvent(const UpdateEvent& event) {
  pvt_stats->Count(event);
  if (const Show show = PageTable()[static_cast<std::size_t>(event.kind)]) show(Voice(pvt_run), event);
}
