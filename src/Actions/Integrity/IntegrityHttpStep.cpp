/*
 * Fetches the damaged files that await HTTP, in a step that is run again as long as it answers
 * Continue. The first Run puts usable earlier downloads in place, queues the rest and builds one
 * FetchRun over the queue; each Run then drives it once. The fetch calls back with a position in
 * the queue: HttpFailed and HttpComplete record the outcome in pvt_downloads, Progress feeds the
 * meter. When the fetch is over, Run drops it and pvt_End turns the outcome into the step's
 * result.
 */
#include "Actions/Integrity/IntegrityHttpStep.h"

#include "Actions/Fetch/ActionHttpRequests.h"
#include "Actions/Fetch/FetchJob.h"
#include "Actions/Fetch/FetchPlacement.h"
#include "Actions/Run/DiskSpaceText.h"
#include "Actions/Run/UpdateEvents.h"
#include "Base/qxLog.h"
#include "Base/qxSystem.h"
#include "Platform/FileSystem.h"

using qx::String;

namespace {

// A download that receives nothing for this long fails, as any request of the check does.
constexpr std::uint32_t kIdleSeconds = ActionHttpRequests::kIdleTimeoutSeconds;
// The time-left texts while nothing has arrived yet count down from this bound.
constexpr std::int32_t kHttpTimeBound = 60;

}  // namespace

IntegrityHttpStep::~IntegrityHttpStep() = default;

StepResult IntegrityHttpStep::Run() {
  // No fetch yet means the queue is still to be built. With nothing to download, or an earlier
  // download that could not be handled, the step ends without one.
  if (!pvt_fetch) {
    const Downloads queued = pvt_QueueFiles();
    if (queued != Downloads::Pending) return pvt_End(queued);
    pvt_Begin();
  }
  const StepResult result = pvt_fetch->Http();
  if (result == StepResult::Continue) return result;
  // What the downloads left on disk, as the progress counts it.
  const std::uint64_t stillToFetch = pvt_state.StillToFetch(pvt_validBytesAtStart + pvt_fetch->Progress().done);
  // Dropped only now, as the figure above is read from the fetch's progress.
  pvt_fetch.reset();
  pvt_queue.clear();
  // A fetch that ended as Done counts as Over; otherwise the outcome the callbacks recorded
  // decides.
  return pvt_End(result == StepResult::Done ? Downloads::Over : pvt_downloads, stillToFetch);
}

StepResult IntegrityHttpStep::pvt_End(Downloads downloads, std::uint64_t stillToFetch) {
  // Only HttpFailed records a full disk, so this case comes from a fetch that ran, with the figure
  // Run worked out.
  if (downloads == Downloads::DiskFull) return pvt_state.FailDiskFull(stillToFetch);
  if (downloads == Downloads::Failed) return pvt_state.Fail(UpdateErrorCode::HttpFailed);
  if (downloads == Downloads::NotFound) {
    // Giving up is told by this flag and not by a failure: IntegrityFinishStep hands it to
    // FinishIntegrity. The return comes before the search for unrepaired files, which would make a
    // failure of it.
    pvt_state.resetVersion = true;
    return StepResult::Done;
  }
  // A file no source could give stays damaged: that is no complete check.
  if (const std::optional<UpdateErrorCode> failure = pvt_UnrepairedFailure()) return pvt_state.Fail(*failure);
  return StepResult::Done;
}

// pvt_queue and pvt_resumed go in step: one position, one file. The queue holds plain pointers to
// files that pvt_state.files owns, so those entries must stay while the fetch runs.
IntegrityHttpStep::Downloads IntegrityHttpStep::pvt_QueueFiles() {
  pvt_queue.clear();
  pvt_resumed.clear();
  for (auto& [index, file] : pvt_state.files) {
    if (!file->fetch.Awaits(FetchSource::Http, false)) continue;
    const EarlierDownload earlier = pvt_UseEarlierDownload(*file);
    if (earlier == EarlierDownload::Failed) return Downloads::Failed;
    if (earlier != EarlierDownload::Fetch) continue;
    pvt_queue.push_back(file.get());
    pvt_resumed.push_back(0);
    const qx::platform::EntryInfo download = qx::platform::LookupEntry(file->GetDownloadPath());
    // With 1000 bytes listed and 400 on disk the fetch is told of 400; a file as long as listed,
    // or longer, leaves the 0.
    if (download.kind == qx::platform::EntryKind::File && download.size < file->size) pvt_resumed.back() = download.size;
  }
  return pvt_queue.empty() ? Downloads::Over : Downloads::Pending;
}

IntegrityHttpStep::EarlierDownload IntegrityHttpStep::pvt_UseEarlierDownload(IntegrityFile& file) {
  const String download = file.GetDownloadPath();
  // Only a plain file there is an earlier download: a link (as the link) or a folder goes.
  ClearWayForFetchedFile(file.patchFolder, download);
  bool isFolder = false;
  std::uint64_t size = 0;
  if (!qx::utils::SysPathExists(download, &isFolder, &size) || isFolder) return EarlierDownload::Fetch;
  // A file of another size is left in place, where pvt_QueueFiles looks at it again for the bytes
  // to resume from.
  if (size != file.size) return EarlierDownload::Fetch;
  // An earlier download of the right size is used only when its content is right.
  PlaceHooks hooks;
  hooks.wrongChecksum = [&file, &download](std::uint32_t found) {
    Log(LOG_INFO, String::Format(L"%s - Incorrect crc (%.0f) of an earlier download: removing file, path: %s",
                                 file.Describe(), static_cast<double>(found), download));
  };
  hooks.failed = [](const qx::Exception& error) { integrity::LogAlertException(LOG_ERROR, error); };
  switch (VerifyAndPlace(PlaceRequest(download, file.GetLocalPath(), file.checksum), hooks)) {
    case PlaceResult::Placed:
      // Counted before pvt_Begin reads the valid bytes, so the progress starts with this file
      // included.
      pvt_state.validBytes.Add(file.size);
      file.MarkValid();
      return EarlierDownload::Placed;
    case PlaceResult::Rejected:
      // Wrong content only means a new fetch, while a file that cannot be removed or moved fails
      // the step.
      return EarlierDownload::Fetch;
    case PlaceResult::RemoveFailed:
    case PlaceResult::MoveFailed:
    case PlaceResult::Stopped:
      break;
  }
  return EarlierDownload::Failed;
}

void IntegrityHttpStep::pvt_Begin() {
  std::vector<FetchRun::File> files;
  // The fetch gets its files in the queue's order, so the index in a callback finds the right
  // entry of pvt_queue.
  for (std::size_t index = 0; index < pvt_queue.size(); ++index) {
    IntegrityFile& file = *pvt_queue[index];
    file.fetch.busy = true;
    files.push_back(FetchRun::File{file.GetFetchJob(), FetchState{FetchStage::Missing, FetchSource::Http,
                                                                  pvt_resumed[index], false}});
  }
  FetchRunSetup setup;
  setup.chain = FetchChain(pvt_state.context.fetch);
  setup.httpAttempts = 1;
  setup.httpIdleSeconds = kIdleSeconds;
  setup.httpTimeBound = kHttpTimeBound;
  pvt_fetch = std::make_unique<FetchRun>(std::move(files), std::move(setup), static_cast<FetchListener&>(*this));
  // A fixed start to which Progress adds the fetch's done bytes: 700 valid and 200 done give 900.
  pvt_validBytesAtStart = static_cast<std::uint64_t>(pvt_state.validBytes.Get());
  pvt_state.context.Events().Emit(event::IntegrityFetchStarted{FetchSource::Http});
  pvt_state.progress.Reset();
  pvt_state.progress.SetTotal(static_cast<std::uint64_t>(pvt_state.totalBytes.Get()));
  Log(LOG_INFO, L"Download original files via HTTP...");
  // Must follow the creation of the fetch, from which pvt_Prepare reads the jobs.
  pvt_Prepare(kIntegrityMaxPending);
}

// Only writes the log; no request is sent here. pvt_prepared keeps its place between calls, so a
// file is logged once. If kIntegrityMaxPending were 4, pvt_Begin would log ids 1 to 4, and
// completing the first file would add id 5.
void IntegrityHttpStep::pvt_Prepare(std::size_t upTo) {
  for (; pvt_prepared < pvt_queue.size() && pvt_prepared < upTo; ++pvt_prepared) {
    const IntegrityFile& file = *pvt_queue[pvt_prepared];
    const auto id = static_cast<std::uint32_t>(pvt_prepared + 1);
    const FetchJob& job = pvt_fetch->At(pvt_prepared).job;
    const qx::platform::EntryInfo partial = qx::platform::LookupEntry(job.file);
    if (partial.kind == qx::platform::EntryKind::File && partial.size != 0) {
      Log(LOG_INFO, String::Format(L"prepare http request(id = %u): file exists: path=\"%s\", size=%.0f", id, job.file,
                                   static_cast<double>(partial.size)));
    }
    Log(LOG_INFO, String::Format(L"prepare http request(id = %u): file=\"%s\", size=%.0f, url=\"%s\"", id, file.name,
                                 static_cast<double>(file.size), job.url));
  }
}

void IntegrityHttpStep::HttpFailed(std::size_t index, const HttpFetchJob::Outcome& what) {
  IntegrityFile& file = *pvt_queue[index];
  const auto id = static_cast<std::uint32_t>(index + 1);
  if (what.refusedSize) {
    // A reply that cannot give the original its listed size is refused before it is kept.
    Log(LOG_ERROR, String::Format(L"http request(id = %u): invalid file size: requested_size=%.0f, received_size=%.0f",
                                  id, static_cast<double>(file.size), static_cast<double>(*what.refusedSize)));
  }
  // Another try follows, so no outcome is recorded and the file keeps its state.
  if (what.kind == HttpFetchJob::Outcome::Kind::Retrying) return;
  // A 404 from the service gives the whole repair up instead of failing the check. A local failure
  // is no answer of the service and is handled below.
  if (what.status == 404 && !what.local) {
    Log(LOG_WARNING, String::Format(L"http request(id = %u): integrity information for part \"%s\" version \"%s\" was "
                                    L"not found (file: %s). Reset part version to unknown.",
                                    id, pvt_state.part, pvt_state.context.Live().InstalledVersion(pvt_state.part),
                                    file.name));
    pvt_downloads = Downloads::NotFound;
    return;
  }
  file.Leave();
  // From here on what.error is read, so the outcome must carry one. A full disk is kept apart
  // because pvt_End reports it with the bytes still to fetch.
  if (what.local) {
    Log(LOG_ERROR, String::Format(L"failed to create file %s: %s", file.GetDownloadPath(), what.error->GetDetail()));
    pvt_downloads = qx::actions::IsDiskFullFailure(*what.error) ? Downloads::DiskFull : Downloads::Failed;
    return;
  }
  integrity::LogRequestFailure(LOG_ERROR, id, *what.error);
  pvt_downloads = Downloads::Failed;
}

// True only when the file was put in place; otherwise Failed stays in pvt_downloads for Run to
// read.
bool IntegrityHttpStep::HttpComplete(std::size_t index, const HttpFetchJob::Outcome& /*outcome*/) {
  IntegrityFile& file = *pvt_queue[index];
  const auto id = static_cast<std::uint32_t>(index + 1);
  Log(LOG_INFO, String::Format(L"http request(id = %u): SUCCESS", id));
  file.Leave();
  pvt_downloads = pvt_PlaceDownload(id, file);
  pvt_Prepare(index + 1 + kIntegrityMaxPending);
  return pvt_downloads == Downloads::Pending;
}

IntegrityHttpStep::Downloads IntegrityHttpStep::pvt_PlaceDownload(std::uint32_t id, IntegrityFile& file) {
  PlaceHooks hooks;
  hooks.wrongSize = [id, &file](std::uint64_t found) {
    Log(LOG_ERROR, String::Format(L"http request(id = %u): invalid file size: name=\"%s\", requested_size=%.0f, "
                                  L"size=%.0f",
                                  id, file.name, static_cast<double>(file.size), static_cast<double>(found)));
    Log(LOG_ERROR, String::Format(L"http request(id = %u): FAIL", id));
  };
  hooks.wrongChecksum = [id, &file](std::uint32_t found) {
    Log(LOG_ERROR, String::Format(L"http request(id = %u): invalid file checksum: name=\"%s\", "
                                  L"requested_checksum=%.0f, checksum=%.0f",
                                  id, file.name, static_cast<double>(file.checksum), static_cast<double>(found)));
    Log(LOG_ERROR, String::Format(L"http request(id = %u): FAIL", id));
  };
  hooks.failed = [](const qx::Exception& error) { integrity::LogAlertException(LOG_ERROR, error); };
  PlaceRequest request(file.GetDownloadPath(), file.GetLocalPath(), file.checksum);
  // No size was compared before this call, unlike for an earlier download, so the request carries
  // it.
  request.size = file.size;
  // The hooks have logged the reason; whatever it was, the step ends as HttpFailed.
  if (VerifyAndPlace(request, hooks) != PlaceResult::Placed) return Downloads::Failed;
  pvt_state.MarkRepaired(file.size, true);
  file.MarkValid();
  return Downloads::Pending;
}

void IntegrityHttpStep::Progress(const FetchProgress& fetched) {
  ProgressMeter& progress = pvt_state.progress;
  // Between samples neither the meter nor the event is touched, so the two show the same figures.
  if (!progress.IsSampleDue()) return;
  const std::uint64_t doneBytes = pvt_validBytesAtStart + fetched.done;
  progress.SetTransferred(fetched.transferred);
  progress.SetDone(doneBytes);
  progress.AddSample();
  pvt_state.context.Events().Emit(event::IntegrityFetchProgress{
      .meter = progress, .bytesCame = doneBytes != 0, .boundSeconds = fetched.timeBound});
}

// Logs each file that is not valid, but the first one sets the code: an idle torrent file followed
// by an HTTP one gives TorrentFailed. Empty when all files are valid.
std::optional<UpdateErrorCode> IntegrityHttpStep::pvt_UnrepairedFailure() const {
  std::optional<UpdateErrorCode> failure;
  for (const auto& [index, file] : pvt_state.files) {
    if (file->check == IntegrityCheck::Valid) continue;
    Log(LOG_ERROR, String::Format(L"%s - File was not repaired (state %d)", file->Describe(), file->StateNumber()));
    if (!failure) {
      // Its torrent at hand or downloaded, but never started or put in place.
      failure = file->fetch.source == FetchSource::Torrent && !file->fetch.busy ? UpdateErrorCode::TorrentFailed
                                                                                : UpdateErrorCode::HttpFailed;
    }
  }
  return failure;
}
