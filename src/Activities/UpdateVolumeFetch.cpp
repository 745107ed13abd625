/*
 * Feeds the volumes of an answer to one fetch, shows how it goes and writes the outcome back. The
 * constructor walks the archives and adds each volume to pvt_volumes and its job to the fetch's
 * files in the same step, so one index means the same volume in both. ShowTurn copies the last
 * turn into the run's progress, and HandOn uses the shared index to store each final state in the
 * answer.
 */
#include "Activities/UpdateVolumeFetch.h"

#include "Actions/Run/DiskSpaceText.h"
#include "Activities/UpdatePresenter.h"

using qx::PatchInfo;

FetchRunSetup UpdateVolumeFetch::Setup(const UpdateRun& run, bool privatePtp) {
  FetchRunSetup setup;
  setup.chain = FetchChain(run.RunFetchSettings());
  setup.torrentSettings = run.RunFetchSettings(privatePtp);
  setup.torrentName = run.TargetName();
  setup.events = &run.context.Events();
  setup.finalFailure = qx::actions::IsDiskFullFailure;
  // The session's end counts in the statistics whether or not a volume came by BitTorrent.
  setup.sessionWithoutTorrents = true;
  setup.wake = run.Waker();
  return setup;
}

UpdateVolumeFetch::UpdateVolumeFetch(const UpdateRun& run, UpdateAnswer& answer, FetchRunSetup setup)
    : pvt_answer(answer) {
  std::vector<FetchRun::File> files;
  for (const PatchInfo::ArchivePtr& archive : answer.patchInfo->archives) {
    for (const PatchInfo::VolumePtr& volume : archive->GetVolumes()) {
      pvt_volumes.push_back(volume);
      files.push_back(FetchRun::File{VolumeFetchJob(run.context, *volume), answer.volumes.Of(*volume)});
    }
  }
  setup.totalBytes = answer.patchInfo->GetTotalSize();
  pvt_fetch = std::make_unique<FetchRun>(std::move(files), std::move(setup));
}

void UpdateVolumeFetch::ShowTurn(UpdateRun& run) const {
  const std::optional<FetchProgress>& progress = pvt_fetch->TurnProgress();
  if (!progress) return;
  // A new attempt counts its own bytes.
  if (progress->attemptBegan) run.progress.ResetTransferred();
  // The reset above stands before this check, so a new attempt clears the count even on a turn
  // when no sample is due.
  if (!run.progress.IsSampleDue()) return;
  const bool overHttp = progress->source == FetchSource::Http;
  run.progress.SetDone(progress->done);
  run.progress.SetTransferred(overHttp ? progress->transferredOfCurrent : progress->transferred);
  run.progress.AddSample();
  run.presenter.Emit(event::FetchProgress{.meter = run.progress,
                                          .bytesCame = overHttp || progress->downloaded != 0,
                                          .boundSeconds = progress->timeBound});
}

void UpdateVolumeFetch::HandOn() const {
  for (std::size_t file = 0; file < pvt_volumes.size(); ++file) {
    const PatchInfo::ArchiveVolumeFile& volume = *pvt_volumes[file];
    FetchState state = pvt_fetch->At(file).state;
    // The stage is over by now, so the answer must not keep a volume marked as still being worked
    // on.
    state.busy = false;
    pvt_answer.volumes.Set(volume, state);
    if (state.Reached(FetchStage::Whole)) pvt_answer.volumes.MarkWhole(volume);
  }
}
