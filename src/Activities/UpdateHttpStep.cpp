#include "Activities/UpdateHttpStep.h"

#include "Actions/PageState.h"
#include "Activities/UpdatePresenter.h"
#include "Base/qxLog.h"
#include "Platform/Errors.h"

using qx::PatchInfo;
using qx::String;

namespace {

constexpr std::int32_t kAttempts = 5;

}  // namespace

std::chrono::milliseconds HttpDownloadStep::RetryPause(std::int32_t failures, std::chrono::milliseconds first) {
  return FetchAttempts(kAttempts, first).PauseAfter(failures);
}

HttpDownloadStep::HttpDownloadStep(UpdateRun& run) : UpdateStep(UpdateStepId::HttpDownload), pvt_run(run) {}

HttpDownloadStep::~HttpDownloadStep() = default;

StepResult HttpDownloadStep::Run() {
  if (!pvt_entered) {
    Log(LOG_INFO, L"Getting patch files via http...");
    pvt_run.presenter.Emit({.kind = UpdateEventKind::FetchPhaseStarted, .name = pvt_run.patchInfo->GetHttpName()});
    pvt_entered = true;
  }
  if (!pvt_job && !pvt_StartJob()) {
    pvt_run.presenter.Emit(UpdateEventKind::FetchPhaseFinished);
    return StepResult::Done;
  }
  // The pause after a failed attempt shows nothing new.
  if (pvt_job->IsPausing()) return StepResult::Continue;

  bool goesOn = true;
  bool diskFull = false;
  bool localError = false;
  for (const HttpFetchJob::Outcome& outcome : pvt_job->Step()) {
    const bool ok = pvt_OnOutcome(outcome, diskFull, localError);
    // The last failure of the turn decides whether the download goes on.
    if (outcome.kind != HttpFetchJob::Outcome::started && outcome.kind != HttpFetchJob::Outcome::complete) goesOn = ok;
  }
  const std::int64_t fileSize = pvt_job->GetFileSize();
  // The volume's file as the ended transfer left it.
  const std::uint64_t stillToFetch =
      diskFull ? pvt_StillToFetch(static_cast<std::int64_t>(pvt_job->GetPresentBytes())) : 0;
  if (pvt_job->IsOver()) pvt_job.reset();
  pvt_PostProgress(fileSize);
  if (goesOn) return StepResult::Continue;
  pvt_run.presenter.Emit({.kind = UpdateEventKind::DownloadFailed,
                          .source = FetchSource::Http,
                          .failure = {.category = diskFull     ? FailureCategory::DiskFull
                                                  : localError ? FailureCategory::FileError
                                                               : FailureCategory::HttpDownload,
                                      .needed = stillToFetch}});
  return StepResult::Failed;
}

bool HttpDownloadStep::pvt_StartJob() {
  pvt_volume = pvt_run.FindVolumeToFetch(FetchSource::Http);
  if (!pvt_volume) return false;
  pvt_resumedFrom = pvt_run.volumes.Of(*pvt_volume).bytes;
  const FetchSettings settings = pvt_run.RunFetchSettings();
  pvt_job = std::make_unique<HttpFetchJob>(VolumeFetchJob(pvt_run.context, *pvt_volume), settings.speedLimit,
                                           FetchAttempts(kAttempts, settings.pacing.retryDelay),
                                           settings.pacing.transfer);
  return true;
}

bool HttpDownloadStep::pvt_OnOutcome(const HttpFetchJob::Outcome& outcome, bool& diskFull, bool& localError) {
  if (outcome.kind == HttpFetchJob::Outcome::started) {
    pvt_OnStarted(outcome.attempt);
    return true;
  }
  if (outcome.kind == HttpFetchJob::Outcome::complete) {
    pvt_OnDownloaded(outcome.transfer);
    return true;
  }
  const qx::Alert& error = *outcome.error;
  pvt_run.presenter.Emit(UpdateEventKind::FetchInterrupted);
  if (outcome.kind == HttpFetchJob::Outcome::retrying) {
    Log(LOG_WARNING, String::Format(L"http request failed. what: %s, msg: %s", error.GetName(), error.GetDetail()));
    return true;
  }
  if (outcome.local) {
    // The transfer's own file failed (a name too long, a full disk): the network
    // is not at fault, and another attempt would fail alike.
    localError = true;
    diskFull = qx::platform::IsDiskFullError(static_cast<const qx::SysException&>(error).GetCode());
    Log(LOG_ERROR, String::Format(L"local file error. file: \"%s\", what: %s, msg: %s", pvt_volume->name,
                                  error.GetName(), error.GetDetail()));
  } else {
    Log(LOG_ERROR, String::Format(L"http request failed. what: %s, msg: %s", error.GetName(), error.GetDetail()));
  }
  return false;
}

std::uint64_t HttpDownloadStep::pvt_PresentBytes(std::int64_t currentFileSize) const {
  std::uint64_t present = 0;
  for (const PatchInfo::ArchivePtr& archive : pvt_run.patchInfo->archives) {
    for (const PatchInfo::VolumePtr& volume : archive->GetVolumes()) {
      const FetchState state = pvt_run.volumes.Of(*volume);
      if (state.Reached(FetchStage::Whole)) {
        present += Low32(volume->size);
      } else if (currentFileSize >= 0 && volume == pvt_volume) {
        present += static_cast<std::uint64_t>(currentFileSize);
      } else {
        present += state.bytes;
      }
    }
  }
  return present;
}

std::uint64_t HttpDownloadStep::pvt_StillToFetch(std::int64_t currentFileSize) const {
  const std::uint64_t total = pvt_run.patchInfo->GetTotalSize();
  const std::uint64_t present = pvt_PresentBytes(currentFileSize);
  return total > present ? total - present : 0;
}

void HttpDownloadStep::pvt_OnStarted(std::int32_t attempt) {
  pvt_run.progress.ResetTransferred();
  Log(LOG_INFO, String::Format(L"send http request(attempt: %d). file: \"%s\", size: %.0f, url: \"%s\"", attempt,
                               pvt_volume->name, static_cast<double>(Low32(pvt_volume->size)), pvt_volume->http_url));
  const std::uint64_t total = pvt_run.patchInfo->GetTotalSize();
  const std::uint64_t present = pvt_PresentBytes(-1);
  const double share = total == 0 ? 0.0 : static_cast<double>(present) / static_cast<double>(total) * 100.0;
  // With bytes already present the bar keeps what it showed.
  if (static_cast<std::int32_t>(share) != 0) return;
  pvt_run.presenter.Emit({.kind = UpdateEventKind::FetchStarted, .source = FetchSource::Http});
}

void HttpDownloadStep::pvt_OnDownloaded(const qx::http::ResponseInfo& transfer) {
  Log(LOG_INFO, L"http request complete.");
  pvt_run.volumes.MarkWhole(*pvt_volume);
  DownloadRecord record;
  record.fileName = pvt_volume->name;
  record.bytes = static_cast<std::uint32_t>(transfer.received);
  record.size = static_cast<std::uint32_t>(transfer.total);
  record.duration = static_cast<std::uint32_t>(transfer.end_time - transfer.start_time);
  record.transport = L"http";
  record.source = String(transfer.server_address.c_str());
  pvt_run.downloadRecords.push_back(record);
  pvt_run.presenter.Emit({.kind = UpdateEventKind::HttpFetched, .name = pvt_volume->http_name, .downloads = {StatisticsItem(record)}});
}

void HttpDownloadStep::pvt_PostProgress(std::int64_t fileSize) {
  if (!pvt_run.progress.IsSampleDue()) return;
  pvt_run.progress.SetDone(pvt_PresentBytes(fileSize));
  if (pvt_volume) {
    const std::int64_t fresh = fileSize - static_cast<std::int64_t>(pvt_resumedFrom);
    pvt_run.progress.SetTransferred(fresh > 0 ? static_cast<std::uint64_t>(fresh) : 0);
  }
  pvt_run.progress.AddSample();
  pvt_run.presenter.Emit({.kind = UpdateEventKind::FetchProgress, .flag = true, .meter = pvt_run.progress});
}
