// The update activity's HTTP download step. Package volumes come over HTTP with
// resume, one after another, each with five attempts and a short pause that
// grows between them.
#include <algorithm>
#include <atomic>

#include "Actions/PageState.h"
#include "Actions/PageState.h"
#include "Activities/ActivityUpdate.h"
#include "Base/qxLog.h"
#include "Base/qxPathVariables.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Http/qxHttpRequestFileHelper.h"
#include "Stats/StatisticsCollector.h"
#include "Stats/StatisticsEventMaps.h"

using qx::PatchInfo;
using qx::String;
using qx::utils::LauncherInfoSingle;
using Volume = qx::PatchInfo::ArchiveVolumeFile;

namespace {

PageState& Page() { return PageState::Current(); }

std::atomic<std::int64_t> g_retryDelayMs{1000};

constexpr std::int32_t kAttempts = 5;

std::uint64_t Low32(std::uint64_t size) { return size & 0xFFFFFFFFull; }

}  // namespace

void ActivityUpdate::SetRetryDelay(std::chrono::milliseconds first) { g_retryDelayMs.store(first.count()); }

std::chrono::milliseconds ActivityUpdate::GetRetryDelay() { return std::chrono::milliseconds(g_retryDelayMs.load()); }

bool ActivityUpdate::pvt_IsRetryPending() const {
  return pvt_retryAt != std::chrono::steady_clock::time_point{} && std::chrono::steady_clock::now() < pvt_retryAt;
}

std::chrono::milliseconds ActivityUpdate::RetryPause(std::int32_t failures) {
  // 1, 2, 4, 8 times the first pause: a short network blip is waited out.
  const std::int32_t doublings = std::clamp(failures, 1, kAttempts) - 1;
  return GetRetryDelay() * (1 << doublings);
}

void ActivityUpdate::pvt_ScheduleRetry() {
  ++pvt_failedAttempts;
  pvt_retryAt = std::chrono::steady_clock::now() + RetryPause(pvt_failedAttempts);
}

bool ActivityUpdate::pvt_DownloadByHttp(bool& done) {
  const String patchPath = qx::utils::PathVariables::Instance().GetPatchPath();
  auto* transfer = static_cast<qx::http::http_request_file_helper*>(httpTransfer.get());
  if (transfer == nullptr) {
    currentVolume = FindVolumeToFetch(patchInfo.archives, Volume::STATE_HTTP);
    if (!currentVolume) {
      done = true;
      return true;
    }
    if (pvt_IsRetryPending()) return true;
    progress.ResetTransferred();
    --attemptsLeft;
    Log(LOG_INFO, String::Format(L"send http request(attempt: %d). file: \"%s\", size: %.0f, url: \"%s\"",
                                 kAttempts - attemptsLeft, currentVolume->name,
                                 static_cast<double>(Low32(currentVolume->size)), currentVolume->http_url));
    std::uint64_t present = 0;
    std::uint64_t total = 0;
    for (const PatchInfo::ArchivePtr& archive : patchInfo.archives) {
      for (const PatchInfo::VolumePtr& volume : archive->GetVolumes()) {
        present += volume->unpacked ? Low32(volume->size) : volume->downloaded_size;
      }
      total += archive->GetSize();
    }
    const double share = total == 0 ? 0.0 : static_cast<double>(present) / static_cast<double>(total) * 100.0;
    if (static_cast<std::int32_t>(share) == 0) {
      Page().SetProgressBar(0, L"", nullptr);
      Page().SetProgressButton(PROGRESS_BUTTON_CANCEL, false);
      Page().SetStatusMsg(pvt_CaptionText(L"UPDATE_TARGET_STATE_HTTP_INIT"), STATUS_TYPE_DOWNLOADING, 0);
    }
    std::uint32_t speedLimit = 0;
    {
      auto info = LauncherInfoSingle::GetLocked();
      speedLimit = info->GetDownloadingSpeedLimit();
    }
    auto started = std::make_unique<qx::http::http_request_file_helper>();
    transfer = started.get();
    httpTransfer = std::move(started);
    // A file that cannot be prepared leaves its error in the transfer, which then
    // counts as a failed attempt below.
    transfer->Start(currentVolume->http_url.ToUtf8(), String::Format(L"%s/%s", patchPath, currentVolume->name),
                    static_cast<std::int64_t>(Low32(currentVolume->size)), speedLimit);
  }

  bool result = true;
  bool diskFull = false;
  bool localError = false;
  const std::int64_t fileSize = transfer->getFileSize();
  if (transfer->isIdle()) {
    if (const std::shared_ptr<qx::Alert> error = transfer->getError()) {
      const String text = String::Format(L"http request failed. what: %s, msg: %s", error->GetName(), error->GetDetail());
      // The transfer's own file failed (a name too long, a full disk): the
      // network is not at fault, and another attempt would fail alike.
      const auto* system = dynamic_cast<const qx::SysException*>(error.get());
      localError = system != nullptr;
      diskFull = localError && system->GetCode() == 112;
      StatisticsCollector::ReportInterrupted();
      if (localError) {
        result = false;
        Log(LOG_ERROR, String::Format(L"local file error. file: \"%s\", what: %s, msg: %s", currentVolume->name,
                                      error->GetName(), error->GetDetail()));
      } else if (attemptsLeft <= 0) {
        result = false;
        Log(LOG_ERROR, text);
      } else {
        Log(LOG_WARNING, text);
        pvt_ScheduleRetry();
      }
    } else {
      Log(LOG_INFO, L"http request complete.");
      currentVolume->unpacked = true;
      qx::http::ResponseInfo info;
      transfer->getTransferInfo(info);
      DownloadRecord record;
      record.fileName = currentVolume->name;
      record.bytes = static_cast<std::uint32_t>(info.received);
      record.size = static_cast<std::uint32_t>(info.total);
      record.duration = static_cast<std::uint32_t>(info.end_time - info.start_time);
      record.transport = L"http";
      record.source = String(info.server_address.c_str());
      downloadRecords.push_back(record);
      attemptsLeft = kAttempts;
      pvt_retryAt = {};
      pvt_failedAttempts = 0;
      StatisticsEventMaps stats;
      stats.seconds = record.duration;
      stats.AddBytes(StatisticsEventMaps::SOURCE_CDN, currentVolume->http_name, record.bytes);
      StatisticsCollector::Report([](StatisticsCollector& collector) { collector.SetReportPending(); });
      AddDownloadBytes(record);
      StatisticsCollector::Report([&](StatisticsCollector& collector) { collector.AddDownloadStats(stats); });
    }
    httpTransfer.reset();
  }

  if (progress.IsSampleDue()) {
    std::uint64_t present = 0;
    for (const PatchInfo::ArchivePtr& archive : patchInfo.archives) {
      for (const PatchInfo::VolumePtr& volume : archive->GetVolumes()) {
        if (volume->unpacked) {
          present += Low32(volume->size);
        } else if (volume == currentVolume) {
          present += static_cast<std::uint64_t>(fileSize);
        } else {
          present += volume->downloaded_size;
        }
      }
    }
    progress.SetDone(present);
    if (currentVolume) {
      const std::int64_t fresh = fileSize - static_cast<std::int64_t>(currentVolume->downloaded_size);
      progress.SetTransferred(fresh > 0 ? static_cast<std::uint64_t>(fresh) : 0);
    }
    progress.AddSample();
    Page().SetProgressBar(progress.GetPercent(), progress.FormatStats(), progress.FormatSpeed());
    Page().SetStatusMsg(pvt_CaptionText(L"UPDATE_TARGET_STATE_DOWNLOAD_PROGRESS"), STATUS_TYPE_DOWNLOADING, 0);
  }

  if (!result) ReportDownloadFailure(diskFull, localError ? L"APP_ERROR_FILE_IO" : L"UPDATE_ERROR_HTTP_DOWNLOAD", 2);
  return result;
}
