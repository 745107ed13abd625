// The update activity's BitTorrent steps: the volumes' torrent files over HTTP,
// then the volumes through the fetch's BitTorrent source. A volume whose torrent
// file or torrent fails goes to the HTTP step, unless the transport is BitTorrent
// only, where the update stops with the torrent error. Each call does a bounded
// amount of work and never waits.
#include <vector>

#include "Actions/PageState.h"
#include "Actions/FetchProgress.h"
#include "Actions/qxAlertFamilies.h"
#include "Activities/ActivityUpdate.h"
#include "Base/qxLog.h"
#include "Http/qxFetchLimits.h"
#include "Http/qxHttpRequestDataHelper.h"
#include "Http/qxHttpRequestInfo.h"
#include "Platform/Errors.h"
#include "Stats/StatisticsCollector.h"

using qx::PatchInfo;
using qx::String;
using Volume = qx::PatchInfo::ArchiveVolumeFile;

namespace {

PageState& Page() { return PageState::Current(); }

// The time-left text while nothing has arrived yet counts down from this bound.
constexpr std::int32_t kTorrentTimeBound = 9999;

// Keeps the low 32 bits of a size, so a volume of 4294967301 bytes (4 GiB and 5) counts as 5. The
// download record and the progress sum both take volume sizes through this, which keeps the two in
// step.
std::uint32_t Low32(std::uint64_t size) { return static_cast<std::uint32_t>(size & 0xFFFFFFFFull); }

// A torrent error that says the disk is full: no other source mends it.
bool IsDiskFull(const qx::Alert& alert) {
  // An alert of another type gives null here and so is not a full disk.
  const auto* error = dynamic_cast<const qx::ptp_error*>(&alert);
  // Error numbers mean something only within their category, so the category is compared first.
  // The same number from another category does not match.
  return error != nullptr && error->GetErrorCategory() == &boost::system::system_category() &&
         static_cast<std::uint32_t>(error->GetErrorValue()) == qx::platform::ERROR_DISK_FULL;
}

}  // namespace

// Picks the next volume whose torrent file is still wanted and starts its transfer. False means
// that none is left. The choice stays in currentVolume, which pvt_OnTorrentFileFetched uses when
// the answer arrives.
bool ActivityUpdate::pvt_RequestTorrentFile() {
  // A failed attempt that may be repeated leaves the volume in STATE_TORRENT_PENDING, so this
  // search can find it again. Any other outcome that lets the update go on changes the state,
  // which moves the step forward.
  currentVolume = FindVolumeToFetch(patchInfo.archives, Volume::STATE_TORRENT_PENDING);
  if (!currentVolume) return false;
  // The attempt is opened by attempts.Begin() inside the arguments of this log call. Removing or
  // skipping the line would also upset the count that attempts.Fail() judges later.
  Log(LOG_INFO, String::Format(L"send http request(attempt: %d). url: \"%s\"", attempts.Begin(), currentVolume->torrent));
  Page().SetProgressBar(0, L"", nullptr);
  Page().SetProgressButton(PROGRESS_BUTTON_CANCEL, false);
  Page().SetStatusMsg(pvt_CaptionText(L"UPDATE_TARGET_STATE_GET_PATCH_LIST"), STATUS_TYPE_DOWNLOADING, 0);
  httpTransfer = std::make_unique<qx::http::http_request_data_helper>();
  const qx::http::fetch_limits limits = qx::http::limits_of(qx::http::fetch_kind::torrent_file);
  httpTransfer->Start(currentVolume->torrent.ToUtf8(), qx::http::get, limits.deadline, limits.max_body);
  return true;
}

// One step of a polling loop: it starts a request if none is running, then looks whether the
// transfer has ended. True with done untouched means "call again". The method writes only true to
// done, so the caller has to clear it first.
bool ActivityUpdate::pvt_GetTorrentFiles(bool& done) {
  if (!httpTransfer && !pvt_RequestTorrentFile()) {
    done = true;
    return true;
  }
  // Still busy: return at once and look again on the next call.
  if (!httpTransfer->isIdle()) return true;

  const bool result = pvt_OnTorrentFileFetched(*httpTransfer);
  // The handler works on the transfer by reference, so it is released only after the handler
  // returns. The empty pointer then makes the next call look for another volume or repeat this
  // one.
  httpTransfer.reset();
  if (!result) {
    Page().FailedState(ActionText(L"UPDATE_STATE_CANCELED"));
    UpdateLaunchButtonState();
    Page().CriticalError(GetTargetCaption(), ActionText(L"UPDATE_ERROR_PATCH_LIST"), 0);
    StatisticsCollector::Report([](StatisticsCollector& collector) {
      collector.MarkInterrupted();
      collector.OnErrorOccurred(collector.GetReportPhase());
    });
  }
  return result;
}

// Decides what becomes of currentVolume once its transfer has ended: try again, go on to the
// torrent, fall back to HTTP, or stop the update by returning false.
bool ActivityUpdate::pvt_OnTorrentFileFetched(qx::http::http_request_data_helper& transfer) {
  const FetchSettings settings = pvt_FetchSettings();
  if (const std::shared_ptr<qx::Alert> error = transfer.getError()) {
    const String text = String::Format(L"http request failed. what: %s msg: %s", error->GetName(), error->GetDetail());
    // While attempts remain, the volume's state is left alone and true is returned, so the next
    // call requests the same kind of file again. Only the last failure looks at whether the
    // settings allow a fallback.
    const bool again = attempts.Fail();
    if (!again && !settings.FallsBack()) {
      Log(LOG_ERROR, text);
      StatisticsCollector::ReportInterrupted();
      return false;
    }
    if (!again) {
      currentVolume->state = Volume::STATE_HTTP;
      // The count belongs to one volume, so it starts afresh for the next one.
      attempts.Reset();
    }
    Log(LOG_WARNING, text);
    return true;
  }

  Log(LOG_INFO, L"http request complete.");
  // The first read passes no buffer and serves to learn the length; the second copies the body. An
  // empty answer skips the copy and reaches WriteTorrentFile with length 0.
  const std::size_t length = transfer.read(nullptr, 0, 0);
  std::vector<char> body(length);
  if (length != 0) transfer.read(body.data(), length, 0);
  const FetchJob job = pvt_VolumeJob(*currentVolume);
  std::optional<qx::SysException> failure;
  if (WriteTorrentFile(job.torrentFile, body.data(), length, &failure)) {
    Log(LOG_INFO, String::Format(L"torrent file created. name: \"%s\"", currentVolume->name + L".torrent"));
    // This state is what pvt_StartTorrents looks for when it gathers the volumes to add.
    currentVolume->state = Volume::STATE_TORRENT_READY;
    attempts.Reset();
    return true;
  }
  // A write can be turned down without a system exception. Then nothing is logged or reported as
  // interrupted, but the fallback below still applies.
  if (failure) {
    Log(LOG_ERROR, String::Format(L"create torrent file. path: \"%s\", what: %s, msg: %s", job.torrentFile,
                                  failure->GetName(), failure->GetDetail()));
    StatisticsCollector::ReportInterrupted();
  }
  // An answer that could not be kept falls back at once, without a further attempt.
  if (!settings.FallsBack()) return false;
  currentVolume->state = Volume::STATE_HTTP;
  return true;
}

// The first call creates the fetch and adds the torrents; that call and each later one run it,
// drain its events and post progress. When the fetch ends or a fatal event comes, the remaining
// volumes are handed on and done is set.
bool ActivityUpdate::pvt_DownloadByTorrent(bool& done) {
  if (!torrentFetch) {
    const bool ok = pvt_StartTorrents();
    // With no torrent added there is nothing to run, so the step ends with the result of the
    // start. A stop halfway can leave earlier volumes in the map, hence the clearing: if two were
    // added and the third stops the update, both entries go with the fetch.
    if (!ok || patchInfo.torrent_volumes.empty()) {
      torrentFetch.reset();
      patchInfo.torrent_volumes.clear();
      done = true;
      return ok;
    }
    Page().SetProgressBar(0, L"", nullptr);
    Page().SetProgressButton(PROGRESS_BUTTON_CANCEL, false);
    Page().SetStatusMsg(pvt_CaptionText(L"UPDATE_TARGET_STATE_PTP_INIT"), STATUS_TYPE_DOWNLOADING, 0);
  }

  torrentFetch->Run();
  bool keepGoing = true;
  bool diskFull = false;
  while (keepGoing) {
    const std::optional<TorrentFetch::Event> event = torrentFetch->Next();
    if (!event) break;
    keepGoing = pvt_OnTorrentEvent(*event, diskFull);
  }
  // Posted before the cleanup because it reads byte counts from torrentFetch, which is gone after
  // the reset.
  pvt_PostTorrentProgress();
  if (keepGoing && !torrentFetch->IsFinished()) return true;

  // Whatever did not come by BitTorrent comes over HTTP next.
  for (const auto& [id, volume] : patchInfo.torrent_volumes) {
    // Completed and failed volumes were erased from the map by pvt_OnTorrentEvent, so this reaches
    // those for which neither event was taken.
    if (volume->state == Volume::STATE_TORRENT_READY) volume->state = Volume::STATE_HTTP;
  }
  patchInfo.torrent_volumes.clear();
  torrentFetch.reset();
  done = true;
  if (!keepGoing) ReportDownloadFailure(diskFull, L"UPDATE_ERROR_PTP_DOWNLOAD", 0);
  return keepGoing;
}

bool ActivityUpdate::pvt_StartTorrents() {
  bool privatePtp = false;
  for (const PatchInfo::ArchivePtr& archive : patchInfo.archives) privatePtp |= archive->IsPrivatePtpEnabled();
  // A refused torrent falls back as the preferences say now; the torrents' own
  // failures as the transport of this run says.
  const FetchSettings preferences = ReadFetchSettings(privatePtp);
  FetchSettings settings = preferences;
  // The copy differs from the preferences in its transport only.
  settings.transport = static_cast<TRANSPORT_TYPE>(transportKind.load());
  torrentFetch = std::make_unique<TorrentFetch>(GetTargetName(), settings, IsDiskFull);
  for (const PatchInfo::ArchivePtr& archive : patchInfo.archives) {
    for (const PatchInfo::VolumePtr& volume : archive->GetVolumesByState(Volume::STATE_TORRENT_READY)) {
      // A completed volume keeps STATE_TORRENT_READY and is told apart by this flag, so without
      // the test it would be added again.
      if (volume->unpacked) continue;
      const FetchJob job = pvt_VolumeJob(*volume);
      const std::int32_t id = torrentFetch->Add(job);
      // The id is the key by which later events find their volume; -1 means the torrent was
      // refused.
      if (id != -1) {
        patchInfo.torrent_volumes[id] = volume;
        StatisticsCollector::Report([](StatisticsCollector& collector) { collector.SetReportPending(); });
        continue;
      }
      StatisticsCollector::ReportInterrupted();
      const String text = String::Format(L"can't create torrent. file: \"%s\"", job.torrentFile);
      Log(preferences.FailureLevel(), text);
      if (!preferences.FallsBack()) {
        // The error is shown here because the caller returns a failed start without reporting it
        // again.
        Page().FailedState(ActionText(L"UPDATE_STATE_CANCELED"));
        UpdateLaunchButtonState();
        Page().CriticalError(GetTargetCaption(), ActionText(L"UPDATE_ERROR_PTP_DOWNLOAD"), 0);
        return false;
      }
      volume->state = Volume::STATE_HTTP;
    }
  }
  return true;
}

// Applies one event to its volume and returns whether the fetch may go on. Events for an id no
// longer in the map change no volume, while a session failure stops the fetch without needing one.
bool ActivityUpdate::pvt_OnTorrentEvent(const TorrentFetch::Event& event, bool& diskFull) {
  const qx::Alert& alert = *event.alert;
  const auto found = patchInfo.torrent_volumes.find(event.id);
  const bool listed = found != patchInfo.torrent_volumes.end();
  const PatchInfo::VolumePtr volume = listed ? found->second : nullptr;
  const String happened = listed ? String::Format(L"torrent downloading. file: \"%s\",  what: %s, msg: %s",
                                                  volume->name, alert.GetName(), alert.GetDetail())
                                 : String();
  switch (event.kind) {
    case TorrentFetch::Event::complete: {
      if (!listed) return true;
      const auto& complete = static_cast<const qx::ptp_complete_alert&>(alert);
      Log(LOG_INFO, String::Format(L"torrent file complete. file: \"%s\"", volume->name));
      DownloadRecord record;
      record.fileName = volume->name;
      record.bytes = static_cast<std::uint32_t>(complete.GetCount());
      record.size = Low32(volume->size);
      record.duration = static_cast<std::uint32_t>(complete.GetRunTime());
      record.transport = L"ptp";
      downloadRecords.push_back(record);
      AddDownloadBytes(record);
      // The state stays STATE_TORRENT_READY on purpose: pvt_PostTorrentProgress then leaves these
      // bytes to the fetch's own count.
      volume->unpacked = true;
      patchInfo.torrent_volumes.erase(found);
      return true;
    }
    case TorrentFetch::Event::progress:
      if (listed) Log(LOG_INFO, happened);
      return true;
    case TorrentFetch::Event::failed:
      // Each failure overwrites the flag, so after the loop it describes the failure that stopped
      // it and not an earlier one that fell back.
      diskFull = IsDiskFull(alert);
      if (!listed) return true;
      StatisticsCollector::ReportInterrupted();
      Log(event.final ? LOG_ERROR : LOG_WARNING, happened);
      volume->state = Volume::STATE_HTTP;
      patchInfo.torrent_volumes.erase(found);
      return !event.final;
    case TorrentFetch::Event::session_failed:
      // A refused torrent was handled when it was added.
      if (event.id == -1) return true;
      diskFull = IsDiskFull(alert);
      Log(LOG_ERROR, String::Format(L"torrent session. what: %s, msg: %s", alert.GetName(), alert.GetDetail()));
      return false;
  }
  return true;
}

void ActivityUpdate::pvt_PostTorrentProgress() {
  if (!progress.IsSampleDue()) return;
  std::uint64_t present = 0;
  for (const PatchInfo::ArchivePtr& archive : patchInfo.archives) {
    for (const PatchInfo::VolumePtr& volume : archive->GetVolumes()) {
      // Volumes in STATE_TORRENT_READY are left out because the fetch counts their bytes itself.
      // With a 300-byte volume already present from HTTP and 200 bytes downloaded by torrent, the
      // amount done is 500.
      if (volume->state != Volume::STATE_TORRENT_READY && volume->unpacked) present += Low32(volume->size);
    }
  }
  const std::int64_t downloaded = torrentFetch->GetDownloadedBytes();
  progress.SetDone(static_cast<std::uint64_t>(downloaded) + present);
  progress.SetTransferred(static_cast<std::uint64_t>(torrentFetch->GetCompletedBytes()));
  progress.AddSample();
  PostFetchProgress(progress, downloaded != 0, pvt_CaptionText(L"UPDATE_TARGET_STATE_DOWNLOAD_PROGRESS"),
                    kTorrentTimeBound);
}
