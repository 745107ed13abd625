#pragma once
// The HTTP download step of a part. Package volumes come over HTTP with resume
// through the fetch's HTTP source, one after another, each with five attempts
// and a short pause that grows between them. It hands the answer on with every
// volume whole.
#include <chrono>
#include <cstdint>
#include <memory>

#include "Actions/HttpFetchJob.h"
#include "Activities/UpdateRun.h"
#include "Activities/UpdateStep.h"

class HttpDownloadStep : public UpdateStep {
 public:
  HttpDownloadStep(UpdateRun& run, UpdateAnswer answer);
  ~HttpDownloadStep() override;

  std::optional<UpdateError> Begin() override;
  StepTurn Run() override;

  // The pause after the given number of failed attempts in a row (1 or more),
  // the first being the run's retry delay and each further one doubling it.
  static std::chrono::milliseconds RetryPause(std::int32_t failures, std::chrono::milliseconds first);

 private:
  // Starts the next volume's job; false when none is left.
  bool pvt_StartJob();
  // What one outcome of the job says; false when the update stops.
  bool pvt_OnOutcome(const HttpFetchJob::Outcome& outcome, bool& diskFull, bool& localError);
  void pvt_OnStarted(std::int32_t attempt);
  void pvt_OnDownloaded(const qx::http::ResponseInfo& transfer);
  void pvt_PostProgress(std::int64_t fileSize);
  // The bytes of the part present: whole volumes, and what the others hold.
  std::uint64_t pvt_PresentBytes(std::int64_t currentFileSize) const;
  // The bytes of the part's volumes not yet on disk.
  std::uint64_t pvt_StillToFetch(std::int64_t currentFileSize) const;

  UpdateRun& pvt_run;
  UpdateAnswer pvt_answer;
  std::unique_ptr<HttpFetchJob> pvt_job;
  qx::PatchInfo::VolumePtr pvt_volume;
  // What the volume's file held when its job began.
  std::uint64_t pvt_resumedFrom = 0;
};
