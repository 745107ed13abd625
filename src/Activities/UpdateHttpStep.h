#pragma once
// The HTTP download step of a part. Package volumes come over HTTP with resume,
// one after another, each with five attempts and a short pause that grows
// between them, driven by FetchRun. It hands the answer on with every volume whole.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "Actions/Fetch/FetchRun.h"
#include "Activities/UpdateRun.h"
#include "Activities/UpdateStep.h"
#include "Activities/UpdateVolumeFetch.h"

class HttpDownloadStep : public UpdateStepOf<UpdateStepId::HttpDownload> {
 public:
  HttpDownloadStep(UpdateRun& run, UpdateAnswer answer);
  ~HttpDownloadStep() override;

  std::optional<StepFailure> Begin() override;
  StepTurn Run() override;

  // The pause after the given number of failed attempts in a row (1 or more),
  // the first being the run's retry delay and each further one doubling it.
  static std::chrono::milliseconds RetryPause(std::int32_t failures, std::chrono::milliseconds first);

 private:
  // A volume came whole: its download record, for the statistics.
  void pvt_Record(std::size_t file, const qx::http::ResponseInfo& transfer);

  UpdateRun& pvt_run;
  UpdateAnswer pvt_answer;
  std::unique_ptr<UpdateVolumeFetch> pvt_fetch;
};
