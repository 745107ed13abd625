// The update activity's HTTP download step. Package volumes come over HTTP with
// resume through the fetch's HTTP source, one after another, each with five
// attempts and a short pause that grows between them.
#include <atomic>

#include "Actions/FetchProgress.h"
#include "Actions/PageState.h"
#include "Activities/ActivityUpdate.h"
#include "Base/qxLog.h"
#include "Base/qxPathVariables.h"
#include "Stats/StatisticsCollector.h"
#include "Stats/StatisticsEventMaps.h"

using qx::PatchInfo;
using qx::String;
using Volume = qx::PatchInfo::ArchiveVolumeFile;

namespace {

PageState& Page() { return PageState::Current(); }

// The first retry pause. It is read when a job is made, so a change reaches the next job, not the
// one in progress.
std::atomic<std::int64_t> g_retryDelayMs{1000};

constexpr std::int32_t kAttempts = 5;
constexpr std::int32_t kConnectionsPerWebSeed = 5;

// Keeps the low 32 bits: 0x100000005 becomes 5. The job's size and the bytes counted as present
// both go through here, so the two agree.
std::uint64_t Low32(std::uint64_t size) { return size & 0xFFFFFFFFull; }

}  // namespace

void ActivityUpdate::SetRetryDelay(std::chrono::milliseconds first) { g_retryDelayMs.store(first.count()); }

std::chrono::milliseconds ActivityUpdate::GetRetryDelay() { return std::chrono::milliseconds(g_retryDelayMs.load()); }

std::chrono::milliseconds ActivityUpdate::RetryPause(std::int32_t failures) {
  // Built from the same attempt count and first delay as a real job, so the answer matches the
  // pauses that job is given.
  return FetchAttempts(kAttempts, GetRetryDelay()).PauseAfter(failures);
}

FetchJob ActivityUpdate::pvt_VolumeJob(const Volume& volume) const {
  // The three paths share the patch folder: a volume named a.bin gives a.bin.torrent,
  // a.bin.download and the finished a.bin.
  const String patchPath = qx::utils::PathVariables::Instance().GetPatchPath();
  FetchJob job;
  job.size = Low32(volume.size);
  job.torrentFile = String::Format(L"%s/%s.torrent", patchPath, volume.name);
  job.partialFile = String::Format(L"%s/%s.download", patchPath, volume.name);
  // The finished file takes the volume's name from the update answer, never the
  // name the downloaded torrent file holds.
  job.finalName = volume.name;
  job.webSeeds = volume.web_seeds;
  job.connections = kConnectionsPerWebSeed;
  job.url = volume.http_url;
  job.file = String::Format(L"%s/%s", patchPath, volume.name);
  return job;
}

FetchSettings ActivityUpdate::pvt_FetchSettings() const {
  FetchSettings settings = ReadFetchSettings(false);
  // The activity's own transport replaces the one the settings were read with.
  settings.transport = static_cast<TRANSPORT_TYPE>(transportKind.load());
  return settings;
}

// Takes the next volume still to come over HTTP. False means none is left, and currentVolume is
// null from then on.
bool ActivityUpdate::pvt_StartHttpJob() {
  currentVolume = FindVolumeToFetch(patchInfo.archives, Volume::STATE_HTTP);
  if (!currentVolume) return false;
  httpJob = std::make_unique<HttpFetchJob>(pvt_VolumeJob(*currentVolume), pvt_FetchSettings().speedLimit,
                                           FetchAttempts(kAttempts, GetRetryDelay()));
  return true;
}

// One turn of the step. It makes a job when there is none, handles the outcomes of the job's step,
// drops a job that is over and posts the progress; the following turn then finds the next volume.
// done is written only when no volume is left. False means the failure has already been shown and
// reported, so the caller need not show it again.
bool ActivityUpdate::pvt_DownloadByHttp(bool& done) {
  if (!httpJob && !pvt_StartHttpJob()) {
    done = true;
    return true;
  }
  // The pause after a failed attempt shows nothing new.
  if (httpJob->IsPausing()) return true;

  bool result = true;
  bool diskFull = false;
  bool localError = false;
  for (const HttpFetchJob::Outcome& outcome : httpJob->Step()) {
    if (outcome.kind == HttpFetchJob::Outcome::started) {
      pvt_OnHttpStarted(outcome.attempt);
      continue;
    }
    if (outcome.kind == HttpFetchJob::Outcome::complete) {
      pvt_OnVolumeDownloaded(outcome.transfer);
      continue;
    }
    const qx::Alert& error = *outcome.error;
    // Reported for an attempt that will be retried as well as for a final failure.
    StatisticsCollector::ReportInterrupted();
    if (outcome.kind == HttpFetchJob::Outcome::retrying) {
      Log(LOG_WARNING, String::Format(L"http request failed. what: %s, msg: %s", error.GetName(), error.GetDetail()));
    } else if (outcome.local) {
      // The transfer's own file failed (a name too long, a full disk): the network
      // is not at fault, and another attempt would fail alike.
      localError = true;
      // 112 is the Windows code for a full disk. The cast relies on a local outcome carrying a
      // qx::SysException.
      diskFull = static_cast<const qx::SysException&>(error).GetCode() == 112;
      Log(LOG_ERROR, String::Format(L"local file error. file: \"%s\", what: %s, msg: %s", currentVolume->name,
                                    error.GetName(), error.GetDetail()));
    } else {
      Log(LOG_ERROR, String::Format(L"http request failed. what: %s, msg: %s", error.GetName(), error.GetDetail()));
    }
    // A retry keeps the step going; a final error, local or not, fails it.
    result = outcome.kind == HttpFetchJob::Outcome::retrying;
  }
  // Read before the job is dropped, because the progress below still needs it.
  const std::int64_t fileSize = httpJob->GetFileSize();
  if (httpJob->IsOver()) httpJob.reset();
  pvt_PostHttpProgress(fileSize);

  if (!result) ReportDownloadFailure(diskFull, localError ? L"APP_ERROR_FILE_IO" : L"UPDATE_ERROR_HTTP_DOWNLOAD", 2);
  return result;
}

// Sums what is on disk over all volumes. A finished volume counts in full, the current one by the
// live file size, the others by downloaded_size: a finished 100, a current file at 40 and another
// with 10 give 150. A negative size means no live size is known, so the current volume counts by
// downloaded_size too.
std::uint64_t ActivityUpdate::pvt_PresentBytes(std::int64_t currentFileSize) const {
  std::uint64_t present = 0;
  for (const PatchInfo::ArchivePtr& archive : patchInfo.archives) {
    for (const PatchInfo::VolumePtr& volume : archive->GetVolumes()) {
      if (volume->unpacked) {
        present += Low32(volume->size);
      } else if (currentFileSize >= 0 && volume == currentVolume) {
        present += static_cast<std::uint64_t>(currentFileSize);
      } else {
        present += volume->downloaded_size;
      }
    }
  }
  return present;
}

void ActivityUpdate::pvt_OnHttpStarted(std::int32_t attempt) {
  progress.ResetTransferred();
  Log(LOG_INFO, String::Format(L"send http request(attempt: %d). file: \"%s\", size: %.0f, url: \"%s\"", attempt,
                               currentVolume->name, static_cast<double>(Low32(currentVolume->size)),
                               currentVolume->http_url));
  std::uint64_t total = 0;
  for (const PatchInfo::ArchivePtr& archive : patchInfo.archives) total += archive->GetSize();
  const std::uint64_t present = pvt_PresentBytes(-1);
  // Cut to a whole percent below: 5 of 1000 bytes is 0.5, counts as 0 and resets the bar, while 25
  // of 1000 gives 2 and leaves it alone. An empty total counts as 0 instead of dividing by it.
  const double share = total == 0 ? 0.0 : static_cast<double>(present) / static_cast<double>(total) * 100.0;
  // With bytes already present the bar keeps what it showed.
  if (static_cast<std::int32_t>(share) != 0) return;
  Page().SetProgressBar(0, L"", nullptr);
  Page().SetProgressButton(PROGRESS_BUTTON_CANCEL, false);
  Page().SetStatusMsg(pvt_CaptionText(L"UPDATE_TARGET_STATE_HTTP_INIT"), STATUS_TYPE_DOWNLOADING, 0);
}

void ActivityUpdate::pvt_OnVolumeDownloaded(const qx::http::ResponseInfo& transfer) {
  Log(LOG_INFO, L"http request complete.");
  // Set as soon as the volume is downloaded: FindVolumeToFetch then passes over it, and
  // pvt_PresentBytes counts its full size instead of the live one.
  currentVolume->unpacked = true;
  DownloadRecord record;
  record.fileName = currentVolume->name;
  record.bytes = static_cast<std::uint32_t>(transfer.received);
  record.size = static_cast<std::uint32_t>(transfer.total);
  record.duration = static_cast<std::uint32_t>(transfer.end_time - transfer.start_time);
  record.transport = L"http";
  record.source = String(transfer.server_address.c_str());
  // Kept for the summary of all downloads; AddDownloadBytes below adds the same record to the
  // part's amount at once.
  downloadRecords.push_back(record);
  StatisticsEventMaps stats;
  stats.seconds = record.duration;
  stats.AddBytes(StatisticsEventMaps::SOURCE_CDN, currentVolume->http_name, record.bytes);
  StatisticsCollector::Report([](StatisticsCollector& collector) { collector.SetReportPending(); });
  AddDownloadBytes(record);
  StatisticsCollector::Report([&](StatisticsCollector& collector) { collector.AddDownloadStats(stats); });
}

void ActivityUpdate::pvt_PostHttpProgress(std::int64_t fileSize) {
  if (!progress.IsSampleDue()) return;
  progress.SetDone(pvt_PresentBytes(fileSize));
  if (currentVolume) {
    // Leaves out what downloaded_size already covers: with 300 there and the file now at 500, 200
    // were transferred. A file shorter than that would give a negative number, which is shown as
    // 0.
    const std::int64_t fresh = fileSize - static_cast<std::int64_t>(currentVolume->downloaded_size);
    progress.SetTransferred(fresh > 0 ? static_cast<std::uint64_t>(fresh) : 0);
  }
  progress.AddSample();
  PostFetchProgress(progress, true, pvt_CaptionText(L"UPDATE_TARGET_STATE_DOWNLOAD_PROGRESS"), 0);
}
