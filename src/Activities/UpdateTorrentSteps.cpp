#include "Activities/UpdateTorrentSteps.h"

#include <algorithm>
#include <optional>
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

TorrentFilesStep::TorrentFilesStep(UpdateRun& run) : UpdateStep(UpdateStepId::TorrentFiles), pvt_run(run) {}

TorrentFilesStep::~TorrentFilesStep() {
  // All are asked to end before any is waited for.
  pvt_StopAll();
}

StepResult TorrentFilesStep::Run() {
  if (!pvt_entered) {
    Log(LOG_INFO, L"Getting torrent files via http...");
    pvt_Begin();
    pvt_entered = true;
  }
  // The finished requests first: the room they leave goes to the volumes waiting.
  for (Fetch& fetch : pvt_fetches) {
    if (!pvt_Step(fetch)) return pvt_Fail();
  }
  pvt_DropOver();
  if (!pvt_StartFetches()) return pvt_Fail();
  if (pvt_slowOrigin) pvt_LeaveSlowOrigin();
  return pvt_fetches.empty() ? StepResult::Done : StepResult::Continue;
}

void TorrentFilesStep::pvt_Begin() {
  for (const PatchInfo::VolumePtr& volume : pvt_run.volumes.Awaiting(*pvt_run.patchInfo, FetchSource::TorrentFile)) {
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
      pvt_run.presenter.Emit({.kind = UpdateEventKind::FetchStarted, .source = FetchSource::TorrentFile});
      return true;
    case HttpFetchJob::Outcome::complete:
      Log(LOG_INFO, L"http request complete.");
      Log(LOG_INFO, String::Format(L"torrent file created. name: \"%s\"", fetch.volume->name + L".torrent"));
      pvt_run.volumes.SetSource(*fetch.volume, FetchSource::Torrent);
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
  pvt_run.volumes.FallBack(*fetch.volume, FetchChain(pvt_run.RunFetchSettings()));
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
      pvt_run.volumes.FallBack(*fetch.volume, chain);
    }
    pvt_leaving.push_back(std::move(fetch));
  }
  pvt_fetches.clear();
  for (; !pvt_waiting.empty(); pvt_waiting.pop_front()) {
    Log(chain.FailureLevel(), String::Format(L"torrent file not requested: another torrent file came too slowly. "
                                             L"url: \"%s\"",
                                             pvt_waiting.front()->torrent));
    pvt_run.volumes.FallBack(*pvt_waiting.front(), chain);
  }
}

bool TorrentFilesStep::pvt_OnFailed(const Fetch& fetch, const qx::Alert& error, bool again) {
  const String text = String::Format(L"http request failed. what: %s msg: %s", error.GetName(), error.GetDetail());
  if (!again && !pvt_run.volumes.FallBack(*fetch.volume, FetchChain(pvt_run.RunFetchSettings()))) {
    Log(LOG_ERROR, text);
    pvt_run.presenter.Emit(UpdateEventKind::FetchInterrupted);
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
    pvt_run.presenter.Emit(UpdateEventKind::FetchInterrupted);
  }
  // An answer that could not be kept falls back at once, without a further attempt.
  return pvt_run.volumes.FallBack(*fetch.volume, FetchChain(pvt_run.RunFetchSettings()));
}

void TorrentFilesStep::pvt_StopAll() {
  for (Fetch& fetch : pvt_fetches) fetch.job->Stop();
  for (Fetch& fetch : pvt_leaving) fetch.job->Stop();
}

StepResult TorrentFilesStep::pvt_Fail() {
  // The failed step stays until the run ends: the others need not run on meanwhile.
  pvt_StopAll();
  pvt_run.presenter.Emit(UpdateEventKind::TorrentListFailed);
  return StepResult::Failed;
}

TorrentDownloadStep::TorrentDownloadStep(UpdateRun& run) : UpdateStep(UpdateStepId::TorrentDownload), pvt_run(run) {}

TorrentDownloadStep::~TorrentDownloadStep() = default;

StepResult TorrentDownloadStep::Run() {
  if (!pvt_entered) {
    Log(LOG_INFO, L"Getting patch files via ptp...");
    pvt_run.presenter.Emit({.kind = UpdateEventKind::FetchPhaseStarted, .name = pvt_run.patchInfo->GetHttpName()});
    pvt_entered = true;
  }
  if (!pvt_fetch) {
    const bool started = pvt_Start();
    if (!started || pvt_volumes.empty()) {
      pvt_fetch.reset();
      pvt_volumes.clear();
      if (!started) return StepResult::Failed;
      pvt_run.presenter.Emit(UpdateEventKind::FetchPhaseFinished);
      return StepResult::Done;
    }
    pvt_run.presenter.Emit({.kind = UpdateEventKind::FetchStarted, .source = FetchSource::Torrent});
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
  if (keepGoing && !pvt_fetch->IsFinished()) return StepResult::Continue;

  const std::uint64_t total = pvt_run.patchInfo->GetTotalSize();
  const std::uint64_t done = pvt_DoneBytes();
  pvt_Finish();
  if (!keepGoing) {
    pvt_run.presenter.Emit(
        {.kind = UpdateEventKind::DownloadFailed,
         .source = FetchSource::Torrent,
         .failure = {.category = diskFull ? FailureCategory::DiskFull : FailureCategory::TorrentDownload,
                     .needed = total > done ? total - done : 0}});
    return StepResult::Failed;
  }
  pvt_run.presenter.Emit(UpdateEventKind::FetchPhaseFinished);
  return StepResult::Done;
}

void TorrentDownloadStep::pvt_Finish() {
  for (const auto& [id, volume] : pvt_volumes) {
    if (pvt_run.volumes.Of(*volume).source == FetchSource::Torrent) pvt_run.volumes.SetSource(*volume, FetchSource::Http);
  }
  pvt_volumes.clear();
  pvt_fetch.reset();
}

bool TorrentDownloadStep::pvt_Start() {
  bool privatePtp = false;
  for (const PatchInfo::ArchivePtr& archive : pvt_run.patchInfo->archives) privatePtp |= archive->IsPrivatePtpEnabled();
  // A refused torrent falls back as the preferences say now; the torrents' own
  // failures as the transport of this run says.
  FetchSettings preferences = pvt_run.RunFetchSettings(privatePtp);
  preferences.transport = pvt_run.context.TransportNow();
  const FetchChain refusedChain(preferences);
  pvt_fetch = std::make_unique<TorrentFetch>(pvt_run.context.TorrentSession(), pvt_run.TargetName(),
                                             pvt_run.RunFetchSettings(privatePtp), pvt_run.context.Events(),
                                             qx::actions::IsDiskFullFailure);
  for (const PatchInfo::ArchivePtr& archive : pvt_run.patchInfo->archives) {
    for (const PatchInfo::VolumePtr& volume : pvt_run.volumes.Awaiting(*archive, FetchSource::Torrent)) {
      const FetchJob job = VolumeFetchJob(pvt_run.context, *volume);
      const std::int32_t id = pvt_fetch->Add(job);
      if (id != -1) {
        pvt_volumes[id] = volume;
        pvt_run.presenter.Emit(UpdateEventKind::TorrentAdded);
        continue;
      }
      pvt_run.presenter.Emit(UpdateEventKind::FetchInterrupted);
      Log(refusedChain.FailureLevel(), String::Format(L"can't create torrent. file: \"%s\"", job.torrentFile));
      if (!pvt_run.volumes.FallBack(*volume, refusedChain)) {
        pvt_run.presenter.Emit(UpdateEventKind::TorrentRefused);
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
      pvt_run.presenter.Emit(UpdateEventKind::FetchInterrupted);
      Log(event.final ? LOG_ERROR : LOG_WARNING, happened);
      pvt_run.volumes.SetSource(*volume, FetchSource::Http);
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
  pvt_run.downloadRecords.push_back(record);
  pvt_run.presenter.Emit({.kind = UpdateEventKind::TorrentFetched, .downloads = {StatisticsItem(record)}});
  pvt_run.volumes.MarkWhole(*volume);
}

std::uint64_t TorrentDownloadStep::pvt_DoneBytes() const {
  std::uint64_t present = 0;
  for (const PatchInfo::ArchivePtr& archive : pvt_run.patchInfo->archives) {
    for (const PatchInfo::VolumePtr& volume : archive->GetVolumes()) {
      // What came by BitTorrent is in the fetch's own count.
      const FetchState state = pvt_run.volumes.Of(*volume);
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
  pvt_run.presenter.Emit({.kind = UpdateEventKind::FetchProgress,
                          .code = kTorrentTimeBound,
                          .flag = downloaded != 0,
                          .meter = pvt_run.progress});
}
