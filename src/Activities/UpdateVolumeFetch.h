#pragma once
// The volumes of a run's answer as the files of one fetch stage: each volume as
// the run has it, in the answer's order, and what the stage made of each handed
// back to the run when the stage has stepped.
#include <cstddef>
#include <memory>
#include <vector>

#include "Actions/FetchRun.h"
#include "Activities/UpdateRun.h"

class UpdateVolumeFetch {
 public:
  // The run's fetch settings, its target's name and its events; the session is the
  // torrent stage's alone.
  static FetchRunSetup Setup(const UpdateRun& run, bool privatePtp = false);

  UpdateVolumeFetch(UpdateRun& run, FetchRunSetup setup, FetchListener& listener);

  FetchRun& Fetch() { return *pvt_fetch; }
  const FetchRun& Fetch() const { return *pvt_fetch; }
  const qx::PatchInfo::VolumePtr& Volume(std::size_t file) const { return pvt_volumes[file]; }
  // Each volume's state as the fetch has it, to the run.
  void HandOn() const;

 private:
  UpdateRun& pvt_run;
  std::vector<qx::PatchInfo::VolumePtr> pvt_volumes;
  std::unique_ptr<FetchRun> pvt_fetch;
};
