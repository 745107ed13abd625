#include "Activities/UpdateTorrentSteps.h"

#include <utility>

#include "Actions/Run/qxAlertFamilies.h"
#include "Activities/UpdatePresenter.h"
#include "Base/qxLog.h"

using qx::PatchInfo;
using qx::String;

TorrentFilesStep::TorrentFilesStep(UpdateRun& run, UpdateAnswer answer)
    : UpdateStep(UpdateStepId::TorrentFiles), pvt_run(run), pvt_answer(std::move(answer)) {}

TorrentFilesStep::~TorrentFilesStep() = default;

std::optional<UpdateError> TorrentFilesStep::Begin() {
  Log(LOG_INFO, L"Getting torrent files via http...");
  FetchRunSetup setup = UpdateVolumeFetch::Setup(pvt_run);
  setup.torrentFilesAtOnce = kParallel;
  pvt_fetch = std::make_unique<UpdateVolumeFetch>(pvt_run, pvt_answer, std::move(setup),
                                                  static_cast<FetchListener&>(*this));
  return std::nullopt;
}

StepTurn TorrentFilesStep::Run() {
  const StepResult result = pvt_fetch->Fetch().TorrentFiles();
  // The requests wake the run as they end; a retry is due at once.
  if (result == StepResult::Continue) return WaitForNewsOrProgress(pvt_fetch->Fetch().NextDue());
  pvt_fetch->HandOn();
  if (result == StepResult::Done) return Ended(std::move(pvt_answer));
  // The failed step stays until the run ends: its requests were asked to end.
  pvt_run.presenter.Emit(UpdateEventKind::TorrentListFailed);
  return Failure(UpdateErrorCategory::Fetch);
}

void TorrentFilesStep::TorrentFileStarted(std::size_t file, std::int32_t attempt) {
  Log(LOG_INFO, String::Format(L"send http request(attempt: %d). url: \"%s\"", attempt,
                               pvt_fetch->Volume(file)->torrent));
  pvt_run.presenter.Emit({.kind = UpdateEventKind::FetchStarted, .source = FetchSource::TorrentFile});
}

void TorrentFilesStep::TorrentFileArrived(std::size_t file, const HttpFetchJob::Outcome& /*outcome*/) {
  Log(LOG_INFO, L"http request complete.");
  Log(LOG_INFO, String::Format(L"torrent file created. name: \"%s\"", pvt_fetch->Volume(file)->name + L".torrent"));
}

void TorrentFilesStep::TorrentFileFailed(std::size_t file, const HttpFetchJob::Outcome& outcome, bool again) {
  const bool givenUp = pvt_fetch->Fetch().At(file).end == FetchRun::End::GivenUp;
  if (outcome.unkept) {
    Log(LOG_INFO, L"http request complete.");
    if (outcome.error) {
      Log(LOG_ERROR, String::Format(L"create torrent file. path: \"%s\", what: %s, msg: %s",
                                    pvt_fetch->Fetch().At(file).job.torrentFile, outcome.error->GetName(),
                                    outcome.error->GetDetail()));
      pvt_run.presenter.Emit(UpdateEventKind::FetchInterrupted);
    }
    return;
  }
  const String text = String::Format(L"http request failed. what: %s msg: %s", outcome.error->GetName(),
                                     outcome.error->GetDetail());
  if (again || !givenUp) {
    Log(LOG_WARNING, text);
    return;
  }
  Log(LOG_ERROR, text);
  pvt_run.presenter.Emit(UpdateEventKind::FetchInterrupted);
}

void TorrentFilesStep::TorrentFileLeft(std::size_t file, bool requested) {
  const std::int32_t level = FetchChain(pvt_run.RunFetchSettings()).FailureLevel();
  const String& url = pvt_fetch->Volume(file)->torrent;
  Log(level, requested ? String::Format(L"torrent file request stopped: another torrent file came too slowly. "
                                        L"url: \"%s\"",
                                        url)
                       : String::Format(L"torrent file not requested: another torrent file came too slowly. "
                                        L"url: \"%s\"",
                                        url));
}

TorrentDownloadStep::TorrentDownloadStep(UpdateRun& run, UpdateAnswer answer)
    : UpdateStep(UpdateStepId::TorrentDownload), pvt_run(run), pvt_answer(std::move(answer)) {}

TorrentDownloadStep::~TorrentDownloadStep() = default;

std::optional<UpdateError> TorrentDownloadStep::Begin() {
  Log(LOG_INFO, L"Getting patch files via ptp...");
  pvt_run.presenter.Emit({.kind = UpdateEventKind::FetchPhaseStarted, .name = pvt_answer.patchInfo->GetHttpName()});
  bool privatePtp = false;
  for (const PatchInfo::ArchivePtr& archive : pvt_answer.patchInfo->archives) {
    privatePtp |= archive->IsPrivatePtpEnabled();
  }
  FetchRunSetup setup = UpdateVolumeFetch::Setup(pvt_run, privatePtp);
  setup.session = &pvt_run.context.TorrentSession();
  // A refused torrent falls back as the preferences say now; the torrents' own
  // failures as the transport of this run says.
  FetchSettings preferences = pvt_run.RunFetchSettings(privatePtp);
  preferences.transport = pvt_run.context.TransportNow();
  setup.refusedChain = FetchChain(preferences);
  pvt_fetch = std::make_unique<UpdateVolumeFetch>(pvt_run, pvt_answer, std::move(setup),
                                                  static_cast<FetchListener&>(*this));
  return std::nullopt;
}

StepTurn TorrentDownloadStep::Run() {
  FetchRun& fetch = pvt_fetch->Fetch();
  const StepResult result = fetch.Torrents();
  const FetchProgress progress = fetch.Progress();
  // The session wakes the run when it has news; the torrents' sample, the restore
  // of their web seeds and the step after a torrent ended are due of their own.
  if (result == StepResult::Continue) return WaitForNewsOrProgress(fetch.NextDue());
  pvt_fetch->HandOn();
  const bool diskFull = fetch.DiskFull();
  pvt_fetch.reset();
  if (pvt_refused) {
    pvt_run.presenter.Emit(UpdateEventKind::TorrentRefused);
    return Failure(UpdateErrorCategory::Fetch, UpdateErrorCode::Refused);
  }
  if (result == StepResult::Failed) {
    const std::uint64_t total = pvt_answer.patchInfo->GetTotalSize();
    pvt_run.presenter.Emit(
        {.kind = UpdateEventKind::DownloadFailed,
         .source = FetchSource::Torrent,
         .failure = {.category = diskFull ? FailureCategory::DiskFull : FailureCategory::TorrentDownload,
                     .needed = total > progress.done ? total - progress.done : 0}});
    return Failure(UpdateErrorCategory::Fetch, diskFull ? UpdateErrorCode::DiskFull : UpdateErrorCode::Failed);
  }
  pvt_run.presenter.Emit(UpdateEventKind::FetchPhaseFinished);
  return Ended(std::move(pvt_answer));
}

void TorrentDownloadStep::TorrentAdded(std::size_t /*file*/) {
  pvt_run.presenter.Emit(UpdateEventKind::TorrentAdded);
}

void TorrentDownloadStep::TorrentRefused(std::size_t file, bool fellBack) {
  pvt_run.presenter.Emit(UpdateEventKind::FetchInterrupted);
  FetchSettings preferences = pvt_run.RunFetchSettings();
  preferences.transport = pvt_run.context.TransportNow();
  Log(FetchChain(preferences).FailureLevel(),
      String::Format(L"can't create torrent. file: \"%s\"", pvt_fetch->Fetch().At(file).job.torrentFile));
  pvt_refused = !fellBack;
}

void TorrentDownloadStep::TorrentsStarted() {
  pvt_run.presenter.Emit({.kind = UpdateEventKind::FetchStarted, .source = FetchSource::Torrent});
}

void TorrentDownloadStep::TorrentNews(std::optional<std::size_t> file, const qx::Alert& alert) {
  if (!file) return;
  Log(LOG_INFO, String::Format(L"torrent downloading. file: \"%s\",  what: %s, msg: %s", pvt_fetch->Volume(*file)->name,
                               alert.GetName(), alert.GetDetail()));
}

void TorrentDownloadStep::TorrentComplete(std::size_t file, const qx::Alert& alert) {
  const PatchInfo::VolumePtr& volume = pvt_fetch->Volume(file);
  const auto& complete = static_cast<const qx::ptp_complete_alert&>(alert);
  Log(LOG_INFO, String::Format(L"torrent file complete. file: \"%s\"", volume->name));
  DownloadRecord record;
  record.fileName = volume->name;
  record.bytes = static_cast<std::uint32_t>(complete.GetCount());
  record.size = Low32(volume->size);
  record.duration = static_cast<std::uint32_t>(complete.GetRunTime());
  record.transport = L"ptp";
  pvt_run.RecordDownload(record);
  pvt_run.presenter.Emit({.kind = UpdateEventKind::TorrentFetched, .downloads = {StatisticsItem(record)}});
}

void TorrentDownloadStep::TorrentFailed(std::size_t file, const qx::Alert& alert, bool final) {
  pvt_run.presenter.Emit(UpdateEventKind::FetchInterrupted);
  Log(final ? LOG_ERROR : LOG_WARNING, String::Format(L"torrent downloading. file: \"%s\",  what: %s, msg: %s",
                                                      pvt_fetch->Volume(file)->name, alert.GetName(),
                                                      alert.GetDetail()));
}

bool TorrentDownloadStep::SessionFailed(std::int32_t id, const qx::Alert& alert) {
  // A refused torrent was handled when it was added.
  if (id == -1) return true;
  Log(LOG_ERROR, String::Format(L"torrent session. what: %s, msg: %s", alert.GetName(), alert.GetDetail()));
  return false;
}

void TorrentDownloadStep::Progress(const FetchProgress& progress) {
  if (!pvt_run.progress.IsSampleDue()) return;
  pvt_run.progress.SetDone(progress.done);
  pvt_run.progress.SetTransferred(progress.transferred);
  pvt_run.progress.AddSample();
  pvt_run.presenter.Emit({.kind = UpdateEventKind::FetchProgress,
                          .code = progress.timeBound,
                          .flag = progress.downloaded != 0,
                          .meter = pvt_run.progress});
}
