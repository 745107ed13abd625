#include "Activities/UpdateHttpStep.h"

#include <utility>

#include "Activities/UpdatePresenter.h"
#include "Base/qxLog.h"
#include "Http/qxRetryPolicy.h"

using qx::PatchInfo;
using qx::String;

std::chrono::milliseconds HttpDownloadStep::RetryPause(std::int32_t failures, std::chrono::milliseconds first) {
  return qx::http::kVolumeRetry.with_first_pause(first).pause_after(failures);
}

HttpDownloadStep::HttpDownloadStep(UpdateRun& run, UpdateAnswer answer)
    : pvt_run(run), pvt_answer(std::move(answer)) {}

HttpDownloadStep::~HttpDownloadStep() = default;

std::optional<StepFailure> HttpDownloadStep::Begin() {
  Log(LOG_INFO, L"Getting patch files via http...");
  pvt_run.presenter.Emit(event::FetchPhaseStarted{pvt_answer.patchInfo->GetHttpName()});
  FetchRunSetup setup = UpdateVolumeFetch::Setup(pvt_run);
  pvt_fetch = std::make_unique<UpdateVolumeFetch>(pvt_run, pvt_answer, std::move(setup),
                                                  static_cast<FetchListener&>(*this));
  return std::nullopt;
}

StepTurn HttpDownloadStep::Run() {
  FetchRun& fetch = pvt_fetch->Fetch();
  const StepResult result = fetch.Http();
  // The transfer wakes the run when it ends; the pause before a retry ends on time.
  if (result == StepResult::Continue) return WaitForNewsOrProgress(fetch.NextDue());
  pvt_fetch->HandOn();
  if (result == StepResult::Done) {
    pvt_run.presenter.Emit(event::FetchPhaseFinished{});
    return Ended(std::move(pvt_answer));
  }
  // What the ended transfer left on disk.
  const std::uint64_t total = pvt_answer.patchInfo->GetTotalSize();
  const std::uint64_t present = fetch.Progress().done;
  const bool diskFull = fetch.DiskFull();
  const UpdateErrorCode code = diskFull         ? UpdateErrorCode::DiskFull
                               : pvt_localError ? UpdateErrorCode::LocalFile
                                                : UpdateErrorCode::HttpFailed;
  return pvt_run.Fail({.category = UpdateErrorCategory::Fetch,
                       .code = code,
                       .detail = pvt_run.context.patchFolder,
                       .needed = diskFull && total > present ? total - present : 0});
}

void HttpDownloadStep::HttpStarted(std::size_t file, std::int32_t attempt) {
  const PatchInfo::VolumePtr& volume = pvt_fetch->Volume(file);
  pvt_run.progress.ResetTransferred();
  Log(LOG_INFO, String::Format(L"send http request(attempt: %d). file: \"%s\", size: %.0f, url: \"%s\"", attempt,
                               volume->name, static_cast<double>(Low32(volume->size)), volume->http_url));
  const std::uint64_t total = pvt_answer.patchInfo->GetTotalSize();
  const std::uint64_t present = pvt_fetch->Fetch().Progress().done;
  const double share = total == 0 ? 0.0 : static_cast<double>(present) / static_cast<double>(total) * 100.0;
  // With bytes already present the bar keeps what it showed.
  if (static_cast<std::int32_t>(share) != 0) return;
  pvt_run.presenter.Emit(event::FetchStarted{FetchSource::Http});
}

void HttpDownloadStep::HttpFailed(std::size_t file, const HttpFetchJob::Outcome& outcome) {
  const qx::Alert& error = *outcome.error;
  pvt_run.presenter.Emit(event::FetchInterrupted{});
  if (outcome.kind == HttpFetchJob::Outcome::Kind::Retrying) {
    Log(LOG_WARNING, String::Format(L"http request failed. what: %s, msg: %s", error.GetName(), error.GetDetail()));
    return;
  }
  // The transfer's own file failed (a name too long, a full disk): the network
  // is not at fault, and another attempt would fail alike.
  pvt_localError = outcome.local;
  if (outcome.local) {
    Log(LOG_ERROR, String::Format(L"local file error. file: \"%s\", what: %s, msg: %s", pvt_fetch->Volume(file)->name,
                                  error.GetName(), error.GetDetail()));
  } else {
    Log(LOG_ERROR, String::Format(L"http request failed. what: %s, msg: %s", error.GetName(), error.GetDetail()));
  }
}

bool HttpDownloadStep::HttpComplete(std::size_t file, const HttpFetchJob::Outcome& outcome) {
  const PatchInfo::VolumePtr& volume = pvt_fetch->Volume(file);
  const qx::http::ResponseInfo& transfer = outcome.transfer;
  Log(LOG_INFO, L"http request complete.");
  DownloadRecord record;
  record.fileName = volume->name;
  record.bytes = static_cast<std::uint32_t>(transfer.received);
  record.size = static_cast<std::uint32_t>(transfer.total);
  record.duration = static_cast<std::uint32_t>(transfer.end_time - transfer.start_time);
  record.transport = L"http";
  record.source = String(transfer.server_address.c_str());
  pvt_run.RecordDownload(record);
  pvt_run.presenter.Emit(event::HttpFetched{.download = StatisticsItem(record), .httpName = volume->http_name});
  return true;
}

void HttpDownloadStep::Progress(const FetchProgress& progress) {
  if (!pvt_run.progress.IsSampleDue()) return;
  pvt_run.progress.SetDone(progress.done);
  pvt_run.progress.SetTransferred(progress.transferredOfCurrent);
  pvt_run.progress.AddSample();
  pvt_run.presenter.Emit(
      event::FetchProgress{.meter = pvt_run.progress, .bytesCame = true, .boundSeconds = progress.timeBound});
}
