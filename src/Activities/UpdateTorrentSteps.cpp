#include "Activities/UpdateTorrentSteps.h"

#include <utility>

#include "Actions/Run/qxAlertFamilies.h"
#include "Activities/UpdatePresenter.h"
#include "Base/qxLog.h"

using qx::PatchInfo;
using qx::String;

TorrentFilesStep::TorrentFilesStep(UpdateRun& run, UpdateAnswer answer)
    : pvt_run(run), pvt_answer(std::move(answer)) {}

TorrentFilesStep::~TorrentFilesStep() = default;

std::optional<StepFailure> TorrentFilesStep::Begin() {
  Log(LOG_INFO, L"Getting torrent files via http...");
  FetchRunSetup setup = UpdateVolumeFetch::Setup(pvt_run);
  setup.torrentFilesAtOnce = kParallel;
  pvt_fetch = std::make_unique<UpdateVolumeFetch>(pvt_run, pvt_answer, std::move(setup));
  return std::nullopt;
}

StepTurn TorrentFilesStep::Run() {
  const StepResult result = pvt_fetch->Fetch().TorrentFiles();
  // The requests wake the run as they end; a retry is due at once.
  if (result == StepResult::Continue) return WaitForNewsOrProgress(pvt_fetch->Fetch().NextDue());
  pvt_fetch->HandOn();
  if (result == StepResult::Done) return Ended(std::move(pvt_answer));
  // The failed step stays until the run ends: its requests were asked to end.
  return pvt_run.Fail({.category = UpdateErrorCategory::Fetch, .code = UpdateErrorCode::NoTorrentFiles});
}

TorrentDownloadStep::TorrentDownloadStep(UpdateRun& run, UpdateAnswer answer)
    : pvt_run(run), pvt_answer(std::move(answer)) {}

TorrentDownloadStep::~TorrentDownloadStep() = default;

std::optional<StepFailure> TorrentDownloadStep::Begin() {
  Log(LOG_INFO, L"Getting patch files via ptp...");
  pvt_run.presenter.Emit(event::FetchPhaseStarted{pvt_answer.patchInfo->GetHttpName()});
  bool privatePtp = false;
  for (const PatchInfo::ArchivePtr& archive : pvt_answer.patchInfo->archives) {
    privatePtp |= archive->IsPrivatePtpEnabled();
  }
  FetchRunSetup setup = UpdateVolumeFetch::Setup(pvt_run, privatePtp);
  setup.session = &pvt_run.context.TorrentSession();
  // A refused torrent falls back as the preferences say now; the torrents' own
  // failures as the transport of this run says.
  FetchSettings preferences = pvt_run.RunFetchSettings(privatePtp);
  preferences.transport = pvt_run.context.TransportNow();
  setup.refusedChain = FetchChain(preferences);
  // A refused torrent was told when it was added; any other error of the session ends the torrents.
  setup.sessionFailed = [](std::int32_t id) { return id == -1; };
  setup.torrentWhole = [this](std::size_t file, const qx::Alert& alert) { pvt_Record(file, alert); };
  pvt_fetch = std::make_unique<UpdateVolumeFetch>(pvt_run, pvt_answer, std::move(setup));
  return std::nullopt;
}

StepTurn TorrentDownloadStep::Run() {
  FetchRun& fetch = pvt_fetch->Fetch();
  const StepResult result = fetch.Torrents();
  UpdateVolumeFetch::ShowTurn(pvt_run, fetch);
  const FetchProgress progress = fetch.Progress();
  // The session wakes the run when it has news; the torrents' sample, the restore
  // of their web seeds and the step after a torrent ended are due of their own.
  if (result == StepResult::Continue) return WaitForNewsOrProgress(fetch.NextDue());
  pvt_fetch->HandOn();
  const bool diskFull = fetch.DiskFull();
  const bool refused = fetch.Refused();
  pvt_fetch.reset();
  if (refused) return pvt_run.Fail({.category = UpdateErrorCategory::Fetch, .code = UpdateErrorCode::Refused});
  if (result == StepResult::Failed) {
    const std::uint64_t total = pvt_answer.patchInfo->GetTotalSize();
    return pvt_run.Fail({.category = UpdateErrorCategory::Fetch,
                         .code = diskFull ? UpdateErrorCode::DiskFull : UpdateErrorCode::TorrentFailed,
                         .detail = pvt_run.context.patchFolder,
                         .needed = total > progress.done ? total - progress.done : 0});
  }
  pvt_run.presenter.Emit(event::FetchPhaseFinished{});
  return Ended(std::move(pvt_answer));
}

void TorrentDownloadStep::pvt_Record(std::size_t file, const qx::Alert& alert) {
  const PatchInfo::VolumePtr& volume = pvt_fetch->Volume(file);
  const auto& complete = static_cast<const qx::ptp_complete_alert&>(alert);
  DownloadRecord record;
  record.fileName = volume->name;
  record.bytes = static_cast<std::uint32_t>(complete.GetCount());
  record.size = Low32(volume->size);
  record.duration = static_cast<std::uint32_t>(complete.GetRunTime());
  record.transport = L"ptp";
  pvt_run.RecordDownload(record);
  pvt_run.presenter.Emit(event::TorrentFetched{StatisticsItem(record)});
}

