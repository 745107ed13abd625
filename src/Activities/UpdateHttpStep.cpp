/*
 * Drives the HTTP download of a part's package volumes as one step of an update run. Begin has to
 * come first: it builds the UpdateVolumeFetch that each turn of Run then advances until it is done
 * or has failed. The answer is handed on only on success; a failure becomes one error code that
 * tells trouble on the local disk from trouble with the transfer.
 */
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
  // The callback holds this, which is sound because the step owns pvt_fetch and so outlives it.
  setup.httpWhole = [this](std::size_t file, const qx::http::ResponseInfo& transfer) {
    pvt_Record(file, transfer);
    return true;
  };
  pvt_fetch = std::make_unique<UpdateVolumeFetch>(pvt_run, pvt_answer, std::move(setup));
  return std::nullopt;
}

StepTurn HttpDownloadStep::Run() {
  FetchRun& fetch = pvt_fetch->Fetch();
  const StepResult result = fetch.Http();
  UpdateVolumeFetch::ShowTurn(pvt_run, fetch);
  // The transfer wakes the run when it ends; the pause before a retry ends on time.
  if (result == StepResult::Continue) return WaitForNewsOrProgress(fetch.NextDue());
  // Done on success and failure alike, and before the answer that pvt_fetch was built from is
  // moved out below.
  pvt_fetch->HandOn();
  if (result == StepResult::Done) {
    pvt_run.presenter.Emit(event::FetchPhaseFinished{});
    return Ended(std::move(pvt_answer));
  }
  // What the ended transfer left on disk.
  const std::uint64_t total = pvt_answer.patchInfo->GetTotalSize();
  const std::uint64_t present = fetch.Progress().done;
  const bool diskFull = fetch.DiskFull();
  // The transfer's own file failed (a name too long, a full disk): the network
  // is not at fault, and another attempt would fail alike.
  const UpdateErrorCode code = diskFull               ? UpdateErrorCode::DiskFull
                               : fetch.LocalFailure() ? UpdateErrorCode::LocalFile
                                                      : UpdateErrorCode::HttpFailed;
  // Only a full disk names the bytes still needed: with a total of 1000 and 400 present that is
  // 600. The comparison keeps the unsigned difference from wrapping round when present is larger
  // than total.
  return pvt_run.Fail({.category = UpdateErrorCategory::Fetch,
                       .code = code,
                       .detail = pvt_run.context.patchFolder,
                       .needed = diskFull && total > present ? total - present : 0});
}

void HttpDownloadStep::pvt_Record(std::size_t file, const qx::http::ResponseInfo& transfer) {
  const PatchInfo::VolumePtr& volume = pvt_fetch->Volume(file);
  DownloadRecord record;
  record.fileName = volume->name;
  record.bytes = static_cast<std::uint32_t>(transfer.received);
  record.size = static_cast<std::uint32_t>(transfer.total);
  record.duration = static_cast<std::uint32_t>(transfer.end_time - transfer.start_time);
  record.transport = L"http";
  record.source = String(transfer.server_address.c_str());
  pvt_run.RecordDownload(record);
  pvt_run.presenter.Emit(event::HttpFetched{.download = StatisticsItem(record), .httpName = volume->http_name});
}

