#include "Activities/UpdateFetchStep.h"

#include <utility>

#include "Actions/Run/qxAlertFamilies.h"
#include "Activities/UpdatePresenter.h"
#include "Base/qxLog.h"

using qx::PatchInfo;
using qx::String;

FetchStep::FetchStep(UpdateRun& run, UpdateAnswer answer) : pvt_run(run), pvt_answer(std::move(answer)) {}

FetchStep::~FetchStep() = default;

std::optional<StepFailure> FetchStep::Begin() {
  bool privatePtp = false;
  for (const PatchInfo::ArchivePtr& archive : pvt_answer.patchInfo->archives) {
    privatePtp |= archive->IsPrivatePtpEnabled();
  }
  FetchRunSetup setup = UpdateVolumeFetch::Setup(pvt_run, privatePtp);
  setup.torrentFilesAtOnce = kTorrentFilesAtOnce;
  setup.session = pvt_run.context.torrents;
  // A refused torrent falls back as the preferences say when the torrents begin;
  // the torrents' own failures as the transport of this run says.
  setup.refusedChain = [this, privatePtp] {
    FetchSettings preferences = pvt_run.RunFetchSettings(privatePtp);
    preferences.transport = pvt_run.context.TransportNow();
    return FetchChain(preferences);
  };
  // A refused torrent was told when it was added; any other error of the session ends the torrents.
  setup.sessionFailed = [](std::int32_t id) { return id == -1; };
  setup.torrentWhole = [this](std::size_t file, const std::shared_ptr<const qx::Alert>& alert) {
    pvt_RecordTorrent(file, *alert);
  };
  setup.httpWhole = [this](std::size_t file, std::uint32_t, const qx::http::ResponseInfo& transfer) {
    pvt_RecordHttp(file, transfer);
    return true;
  };
  pvt_fetch = std::make_unique<UpdateVolumeFetch>(pvt_run, pvt_answer, std::move(setup));
  pvt_Begin(pvt_run.Transport() == TRANSPORT_HTTP ? Source::Http : Source::TorrentFiles);
  return std::nullopt;
}

void FetchStep::pvt_Begin(Source source) {
  pvt_source = source;
  switch (source) {
    case Source::TorrentFiles:
      Log(LOG_INFO, L"Getting torrent files via http...");
      return;
    case Source::Torrents:
      Log(LOG_INFO, L"Getting patch files via ptp...");
      pvt_run.presenter.Emit(event::FetchPhaseStarted{pvt_answer.patchInfo->GetHttpName()});
      // A run without a session fails here, as it reaches the torrents.
      pvt_run.context.TorrentSession();
      return;
    case Source::Http:
      Log(LOG_INFO, L"Getting patch files via http...");
      pvt_run.presenter.Emit(event::FetchPhaseStarted{pvt_answer.patchInfo->GetHttpName()});
      return;
  }
}

StepTurn FetchStep::Run() {
  switch (pvt_source) {
    case Source::TorrentFiles:
      return pvt_TorrentFiles();
    case Source::Torrents:
      return pvt_Torrents();
    case Source::Http:
      return pvt_Http();
  }
  return WaitForNews();
}

StepTurn FetchStep::pvt_TorrentFiles() {
  FetchRun& fetch = pvt_fetch->Fetch();
  const StepResult result = fetch.TorrentFiles();
  // The requests wake the run as they end; a retry is due at once.
  if (result == StepResult::Continue) return WaitForNewsOrProgress(fetch.NextDue());
  if (result == StepResult::Failed) {
    pvt_fetch->HandOn();
    // The stage stays until the run ends: its requests were asked to end.
    return pvt_run.Fail({.category = UpdateErrorCategory::Fetch, .code = UpdateErrorCode::NoTorrentFiles});
  }
  // The requests the origin was too slow for end before the torrents begin.
  fetch.EndStage();
  pvt_Begin(Source::Torrents);
  return pvt_Torrents();
}

StepTurn FetchStep::pvt_Torrents() {
  FetchRun& fetch = pvt_fetch->Fetch();
  const StepResult result = fetch.Torrents();
  pvt_fetch->ShowTurn(pvt_run);
  // The session wakes the run when it has news; the torrents' sample, the restore
  // of their web seeds and the turn after a torrent ended are due of their own.
  if (result == StepResult::Continue) return WaitForNewsOrProgress(fetch.NextDue());
  // The bytes the torrents had, read before their action closes, and it closes
  // before the download tells its end.
  const std::uint64_t done = fetch.Progress().done;
  fetch.EndStage();
  if (fetch.Refused()) {
    pvt_fetch->HandOn();
    return pvt_run.Fail({.category = UpdateErrorCategory::Fetch, .code = UpdateErrorCode::Refused});
  }
  if (result == StepResult::Failed) {
    pvt_fetch->HandOn();
    return pvt_run.Fail({.category = UpdateErrorCategory::Fetch,
                         .code = fetch.DiskFull() ? UpdateErrorCode::DiskFull : UpdateErrorCode::TorrentFailed,
                         .detail = pvt_run.context.patchFolder,
                         .needed = pvt_StillToFetch(done)});
  }
  pvt_run.presenter.Emit(event::FetchPhaseFinished{});
  // Whatever did not come by BitTorrent comes over HTTP.
  pvt_Begin(Source::Http);
  return pvt_Http();
}

StepTurn FetchStep::pvt_Http() {
  FetchRun& fetch = pvt_fetch->Fetch();
  const StepResult result = fetch.Http();
  pvt_fetch->ShowTurn(pvt_run);
  // The transfer wakes the run when it ends; the pause before a retry ends on time.
  if (result == StepResult::Continue) return WaitForNewsOrProgress(fetch.NextDue());
  pvt_fetch->HandOn();
  if (result == StepResult::Done) {
    pvt_run.presenter.Emit(event::FetchPhaseFinished{});
    return Ended(std::move(pvt_answer));
  }
  const bool diskFull = fetch.DiskFull();
  // The transfer's own file failed (a name too long, a full disk): the network
  // is not at fault, and another attempt would fail alike.
  const UpdateErrorCode code = diskFull               ? UpdateErrorCode::DiskFull
                               : fetch.LocalFailure() ? UpdateErrorCode::LocalFile
                                                      : UpdateErrorCode::HttpFailed;
  return pvt_run.Fail({.category = UpdateErrorCategory::Fetch,
                       .code = code,
                       .detail = pvt_run.context.patchFolder,
                       // Beyond what the ended transfer left on disk.
                       .needed = diskFull ? pvt_StillToFetch(fetch.Progress().done) : 0});
}

std::uint64_t FetchStep::pvt_StillToFetch(std::uint64_t done) const {
  const std::uint64_t total = pvt_answer.patchInfo->GetTotalSize();
  return total > done ? total - done : 0;
}

void FetchStep::pvt_RecordTorrent(std::size_t file, const qx::Alert& alert) {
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

void FetchStep::pvt_RecordHttp(std::size_t file, const qx::http::ResponseInfo& transfer) {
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
