#include "Activities/UpdateTorrentSteps.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "Actions/DiskSpaceText.h"
#include "Actions/PageState.h"
#include "Actions/qxAlertFamilies.h"
#include "Activities/UpdatePresenter.h"
#include "Base/qxLog.h"

using qx::PatchInfo;
using qx::String;

namespace {

constexpr std::int32_t kAttempts = 5;
// The time-left text while nothing has arrived yet counts down from this bound.
constexpr std::int32_t kTorrentTimeBound = 9999;

}  // namespace

TorrentFilesStep::TorrentFilesStep(UpdateRun& run, UpdateAnswer answer)
    : UpdateStep(UpdateStepId::TorrentFiles), pvt_run(run), pvt_answer(std::move(answer)) {}

TorrentFilesStep::~TorrentFilesStep() {
  // All are asked to end before any is waited for.
  pvt_StopAll();
}

std::optional<UpdateError> TorrentFilesStep::Begin() {
  Log(LOG_INFO, L"Getting torrent files via http...");
  pvt_Begin();
  return std::nullopt;
}

StepTurn TorrentFilesStep::Run() {
  // The finished requests first: the room they leave goes to the volumes waiting.
  for (Fetch& fetch : pvt_fetches) {
    if (!pvt_Step(fetch)) return pvt_Fail();
  }
  pvt_DropOver();
  if (!pvt_StartFetches()) return pvt_Fail();
  if (pvt_slowOrigin) pvt_LeaveSlowOrigin();
  if (!pvt_fetches.empty()) return PollAgain();
  return Ended(std::move(pvt_answer));
}

void TorrentFilesStep::pvt_Begin() {
  for (const PatchInfo::VolumePtr& volume : pvt_answer.volumes.Awaiting(*pvt_answer.patchInfo, FetchSource::TorrentFile)) {
    pvt_waiting.push_back(volume);
  }
}

bool TorrentFilesStep::pvt_StartFetches() {
  // The attempts again first, then the volumes waiting.
  for (Fetch& fetch : pvt_fetches) {
    if (!pvt_Step(fetch)) return false;
  }
  for (; !pvt_slowOrigin && !pvt_waiting.empty() && pvt_fetches.size() < kParallel; pvt_waiting.pop_front()) {
    const PatchInfo::VolumePtr& volume = pvt_waiting.front();
    pvt_fetches.push_back(Fetch{volume, HttpFetchJob::ForTorrentFile(VolumeFetchJob(pvt_run.context, *volume),
                                                                     FetchAttempts(kAttempts),
                                                                     pvt_run.context.fetch.pacing.transfer)});
    if (!pvt_Step(pvt_fetches.back())) return false;
  }
  pvt_DropOver();
  return true;
}

bool TorrentFilesStep::pvt_Step(Fetch& fetch) {
  // Once the origin has been too slow, nothing more is asked of it.
  if (fetch.job->IsOver() || pvt_slowOrigin) return true;
  for (const HttpFetchJob::Outcome& outcome : fetch.job->Step()) {
    if (!pvt_OnOutcome(fetch, outcome)) return false;
  }
  return true;
}

void TorrentFilesStep::pvt_DropOver() {
  std::erase_if(pvt_fetches, [](const Fetch& fetch) { return fetch.job->IsOver(); });
}

bool TorrentFilesStep::pvt_OnOutcome(Fetch& fetch, const HttpFetchJob::Outcome& outcome) {
  switch (outcome.kind) {
    case HttpFetchJob::Outcome::started:
      Log(LOG_INFO, String::Format(L"send http request(attempt: %d). url: \"%s\"", outcome.attempt,
                                   fetch.volume->torrent));
      pvt_run.presenter.FetchStarted(L"UPDATE_TARGET_STATE_GET_PATCH_LIST");
      return true;
    case HttpFetchJob::Outcome::complete:
      Log(LOG_INFO, L"http request complete.");
      Log(LOG_INFO, String::Format(L"torrent file created. name: \"%s\"", fetch.volume->name + L".torrent"));
      pvt_answer.volumes.SetSource(*fetch.volume, FetchSource::Torrent);
      return true;
    case HttpFetchJob::Outcome::retrying:
    case HttpFetchJob::Outcome::failed:
      break;
  }
  if (outcome.unkept) return pvt_OnUnkept(fetch, outcome.error.get());
  // Too slow is not tried again where HTTP may take over: the origin is what is slow.
  if (outcome.slow && FetchChain(pvt_run.RunFetchSettings()).FallsBack()) {
    pvt_OnSlow(fetch, *outcome.error);
    return true;
  }
  return pvt_OnFailed(fetch, *outcome.error, outcome.kind == HttpFetchJob::Outcome::retrying);
}

void TorrentFilesStep::pvt_OnSlow(Fetch& fetch, const qx::Alert& error) {
  Log(LOG_WARNING, String::Format(L"http request failed. what: %s msg: %s", error.GetName(), error.GetDetail()));
  pvt_answer.volumes.FallBack(*fetch.volume, FetchChain(pvt_run.RunFetchSettings()));
  fetch.left = true;
  pvt_slowOrigin = true;
}

void TorrentFilesStep::pvt_LeaveSlowOrigin() {
  const FetchChain chain(pvt_run.RunFetchSettings());
  for (Fetch& fetch : pvt_fetches) {
    if (!fetch.left && !fetch.job->IsOver()) {
      fetch.job->Stop();
      Log(chain.FailureLevel(),
          String::Format(L"torrent file request stopped: another torrent file came too slowly. url: \"%s\"",
                         fetch.volume->torrent));
      pvt_answer.volumes.FallBack(*fetch.volume, chain);
    }
    pvt_leaving.push_back(std::move(fetch));
  }
  pvt_fetches.clear();
  for (; !pvt_waiting.empty(); pvt_waiting.pop_front()) {
    Log(chain.FailureLevel(), String::Format(L"torrent file not requested: another torrent file came too slowly. "
                                             L"url: \"%s\"",
                                             pvt_waiting.front()->torrent));
    pvt_answer.volumes.FallBack(*pvt_waiting.front(), chain);
  }
}

bool TorrentFilesStep::pvt_OnFailed(const Fetch& fetch, const qx::Alert& error, bool again) {
  const String text = String::Format(L"http request failed. what: %s msg: %s", error.GetName(), error.GetDetail());
  if (!again && !pvt_answer.volumes.FallBack(*fetch.volume, FetchChain(pvt_run.RunFetchSettings()))) {
    Log(LOG_ERROR, text);
    pvt_run.presenter.FetchInterrupted();
    return false;
  }
  Log(LOG_WARNING, text);
  return true;
}

bool TorrentFilesStep::pvt_OnUnkept(const Fetch& fetch, const qx::Alert* error) {
  Log(LOG_INFO, L"http request complete.");
  if (error != nullptr) {
    Log(LOG_ERROR, String::Format(L"create torrent file. path: \"%s\", what: %s, msg: %s",
                                  fetch.job->GetJob().torrentFile, error->GetName(), error->GetDetail()));
    pvt_run.presenter.FetchInterrupted();
  }
  // An answer that could not be kept falls back at once, without a further attempt.
  return pvt_answer.volumes.FallBack(*fetch.volume, FetchChain(pvt_run.RunFetchSettings()));
}

void TorrentFilesStep::pvt_StopAll() {
  for (Fetch& fetch : pvt_fetches) fetch.job->Stop();
  for (Fetch& fetch : pvt_leaving) fetch.job->Stop();
}

StepTurn TorrentFilesStep::pvt_Fail() {
  // The failed step stays until the run ends: the others need not run on meanwhile.
  pvt_StopAll();
  pvt_run.presenter.TorrentListFailed();
  return Failure(UpdateErrorCategory::Fetch);
}

TorrentDownloadStep::TorrentDownloadStep(UpdateRun& run, UpdateAnswer answer)
    : UpdateStep(UpdateStepId::TorrentDownload), pvt_run(run), pvt_answer(std::move(answer)) {}

TorrentDownloadStep::~TorrentDownloadStep() = default;

std::optional<UpdateError> TorrentDownloadStep::Begin() {
  Log(LOG_INFO, L"Getting patch files via ptp...");
  pvt_run.presenter.FetchPhaseStarted(pvt_answer.patchInfo->GetHttpName());
  return std::nullopt;
}

StepTurn TorrentDownloadStep::Run() {
  if (!pvt_fetch) {
    const bool started = pvt_Start();
    if (!started || pvt_volumes.empty()) {
      pvt_fetch.reset();
      pvt_volumes.clear();
      if (!started) return Failure(UpdateErrorCategory::Fetch, UpdateErrorCode::Refused);
      pvt_run.presenter.FetchPhaseFinished();
      return Ended(std::move(pvt_answer));
    }
    pvt_run.presenter.FetchStarted(L"UPDATE_TARGET_STATE_PTP_INIT");
  }

  pvt_fetch->Run();
  bool keepGoing = true;
  bool diskFull = false;
  while (keepGoing) {
    const std::optional<TorrentFetch::Event> event = pvt_fetch->Next();
    if (!event) break;
    keepGoing = pvt_OnEvent(*event, diskFull);
  }
  pvt_PostProgress();
  if (keepGoing && !pvt_fetch->IsFinished()) return PollAgain();

  const std::uint64_t total = pvt_answer.patchInfo->GetTotalSize();
  const std::uint64_t done = pvt_DoneBytes();
  pvt_Finish();
  if (!keepGoing) {
    pvt_run.presenter.DownloadFailure(diskFull, total > done ? total - done : 0, L"UPDATE_ERROR_PTP_DOWNLOAD",
                                          SUPPORT_LINK_NONE);
    return Failure(UpdateErrorCategory::Fetch, diskFull ? UpdateErrorCode::DiskFull : UpdateErrorCode::Failed);
  }
  pvt_run.presenter.FetchPhaseFinished();
  return Ended(std::move(pvt_answer));
}

void TorrentDownloadStep::pvt_Finish() {
  for (const auto& [id, volume] : pvt_volumes) {
    if (pvt_answer.volumes.Of(*volume).source == FetchSource::Torrent) pvt_answer.volumes.SetSource(*volume, FetchSource::Http);
  }
  pvt_volumes.clear();
  pvt_fetch.reset();
}

bool TorrentDownloadStep::pvt_Start() {
  bool privatePtp = false;
  for (const PatchInfo::ArchivePtr& archive : pvt_answer.patchInfo->archives) privatePtp |= archive->IsPrivatePtpEnabled();
  // A refused torrent falls back as the preferences say now; the torrents' own
  // failures as the transport of this run says.
  FetchSettings preferences = pvt_run.RunFetchSettings(privatePtp);
  preferences.transport = pvt_run.context.TransportNow();
  const FetchChain refusedChain(preferences);
  pvt_fetch = std::make_unique<TorrentFetch>(pvt_run.context.TorrentSession(), pvt_run.TargetName(),
                                             pvt_run.RunFetchSettings(privatePtp), pvt_run.context.Events(),
                                             qx::actions::IsDiskFullFailure);
  for (const PatchInfo::ArchivePtr& archive : pvt_answer.patchInfo->archives) {
    for (const PatchInfo::VolumePtr& volume : pvt_answer.volumes.Awaiting(*archive, FetchSource::Torrent)) {
      const FetchJob job = VolumeFetchJob(pvt_run.context, *volume);
      const std::int32_t id = pvt_fetch->Add(job);
      if (id != -1) {
        pvt_volumes[id] = volume;
        pvt_run.presenter.TorrentAdded();
        continue;
      }
      pvt_run.presenter.FetchInterrupted();
      Log(refusedChain.FailureLevel(), String::Format(L"can't create torrent. file: \"%s\"", job.torrentFile));
      if (!pvt_answer.volumes.FallBack(*volume, refusedChain)) {
        pvt_run.presenter.TorrentRefused();
        return false;
      }
    }
  }
  return true;
}

bool TorrentDownloadStep::pvt_OnEvent(const TorrentFetch::Event& event, bool& diskFull) {
  const qx::Alert& alert = *event.alert;
  const auto found = pvt_volumes.find(event.id);
  const bool listed = found != pvt_volumes.end();
  const PatchInfo::VolumePtr volume = listed ? found->second : nullptr;
  const String happened = listed ? String::Format(L"torrent downloading. file: \"%s\",  what: %s, msg: %s",
                                                  volume->name, alert.GetName(), alert.GetDetail())
                                 : String();
  switch (event.kind) {
    case TorrentFetch::Event::complete:
      if (!listed) return true;
      pvt_OnComplete(alert, volume);
      pvt_volumes.erase(found);
      return true;
    case TorrentFetch::Event::progress:
      if (listed) Log(LOG_INFO, happened);
      return true;
    case TorrentFetch::Event::failed:
      diskFull = qx::actions::IsDiskFullFailure(alert);
      if (!listed) return true;
      pvt_run.presenter.FetchInterrupted();
      Log(event.final ? LOG_ERROR : LOG_WARNING, happened);
      pvt_answer.volumes.SetSource(*volume, FetchSource::Http);
      pvt_volumes.erase(found);
      return !event.final;
    case TorrentFetch::Event::session_failed:
      // A refused torrent was handled when it was added.
      if (event.id == -1) return true;
      diskFull = qx::actions::IsDiskFullFailure(alert);
      Log(LOG_ERROR, String::Format(L"torrent session. what: %s, msg: %s", alert.GetName(), alert.GetDetail()));
      return false;
  }
  return true;
}

void TorrentDownloadStep::pvt_OnComplete(const qx::Alert& alert, const PatchInfo::VolumePtr& volume) {
  const auto& complete = static_cast<const qx::ptp_complete_alert&>(alert);
  Log(LOG_INFO, String::Format(L"torrent file complete. file: \"%s\"", volume->name));
  DownloadRecord record;
  record.fileName = volume->name;
  record.bytes = static_cast<std::uint32_t>(complete.GetCount());
  record.size = Low32(volume->size);
  record.duration = static_cast<std::uint32_t>(complete.GetRunTime());
  record.transport = L"ptp";
  pvt_run.RecordDownload(record);
  pvt_run.presenter.TorrentFetched(record);
  pvt_answer.volumes.MarkWhole(*volume);
}

std::uint64_t TorrentDownloadStep::pvt_DoneBytes() const {
  std::uint64_t present = 0;
  for (const PatchInfo::ArchivePtr& archive : pvt_answer.patchInfo->archives) {
    for (const PatchInfo::VolumePtr& volume : archive->GetVolumes()) {
      // What came by BitTorrent is in the fetch's own count.
      const FetchState state = pvt_answer.volumes.Of(*volume);
      if (state.source != FetchSource::Torrent && state.Reached(FetchStage::Whole)) present += Low32(volume->size);
    }
  }
  return static_cast<std::uint64_t>(pvt_fetch->GetDownloadedBytes()) + present;
}

void TorrentDownloadStep::pvt_PostProgress() {
  if (!pvt_run.progress.IsSampleDue()) return;
  const std::int64_t downloaded = pvt_fetch->GetDownloadedBytes();
  pvt_run.progress.SetDone(pvt_DoneBytes());
  pvt_run.progress.SetTransferred(static_cast<std::uint64_t>(pvt_fetch->GetCompletedBytes()));
  pvt_run.progress.AddSample();
  pvt_run.presenter.FetchProgress(pvt_run.progress, downloaded != 0,
                                  pvt_run.CaptionText(L"UPDATE_TARGET_STATE_DOWNLOAD_PROGRESS"), kTorrentTimeBound);
}
