#pragma once
// The volumes of a part's answer as the files of one fetch stage: each volume as
// the answer has it, in the answer's order, and what the stage made of each handed
// back to the answer when the stage ends. While it runs nothing reads the answer's
// volumes: the progress and the bytes a full disk lacks come from the fetch.
#include <cstddef>
#include <memory>
#include <vector>

#include "Actions/Fetch/FetchRun.h"
#include "Actions/Fetch/UpdateAnswer.h"
#include "Activities/UpdateRun.h"

class UpdateVolumeFetch {
 public:
  // The run's fetch settings, its target's name and its events; the session and the
  // caller's answers are the fetch stage's to add.
  static FetchRunSetup Setup(const UpdateRun& run, bool privatePtp);

  // The answer is the step's: it outlives the fetch, and takes what the fetch did.
  UpdateVolumeFetch(const UpdateRun& run, UpdateAnswer& answer, FetchRunSetup setup);

  FetchRun& Fetch() { return *pvt_fetch; }
  const FetchRun& Fetch() const { return *pvt_fetch; }
  const qx::PatchInfo::VolumePtr& Volume(std::size_t file) const { return pvt_volumes[file]; }
  // Each volume's state as the fetch left it, to the answer; once, when the stage ends.
  void HandOn() const;
  // The run's progress bar as the fetch's last turn left it (a sample a second at
  // most); over HTTP the bar counts the bytes of the volume on its way.
  void ShowTurn(UpdateRun& run) const;

 private:
  UpdateAnswer& pvt_answer;
  std::vector<qx::PatchInfo::VolumePtr> pvt_volumes;
  std::unique_ptr<FetchRun> pvt_fetch;
};
