// The update activity's BitTorrent steps: the volumes' torrent files over HTTP,
// then the volumes through one torrent download action. A volume whose torrent
// file or torrent fails goes to the HTTP step, unless the transport is
// BitTorrent only, where the update stops with the torrent error. Each call does
// a bounded amount of work and never waits.
#include <vector>

#include "Actions/ActionTorrents.h"
#include "Actions/PageState.h"
#include "Actions/qxAlertFamilies.h"
#include "Actions/PageState.h"
#include "Activities/ActivityUpdate.h"
#include "Base/qxLog.h"
#include "Base/qxPathVariables.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Http/qxFetchLimits.h"
#include "Http/qxHttpRequestDataHelper.h"
#include "Http/qxHttpRequestInfo.h"
#include "Platform/Errors.h"
#include "Stats/StatisticsCollector.h"

using qx::PatchInfo;
using qx::String;
using qx::utils::LauncherInfoSingle;
using Volume = qx::PatchInfo::ArchiveVolumeFile;

namespace {

PageState& Page() { return PageState::Current(); }

constexpr std::int32_t kAttempts = 5;
constexpr std::int32_t kConnectionsPerWebSeed = 5;
// The time-left text while nothing has arrived yet counts down from this bound.
constexpr std::int32_t kTorrentTimeBound = 9999;

std::uint32_t Low32(std::uint64_t size) { return static_cast<std::uint32_t>(size & 0xFFFFFFFFull); }

// A torrent error that says the disk is full.
bool IsDiskFull(const qx::Alert& alert) {
  const auto* error = dynamic_cast<const qx::ptp_error*>(&alert);
  return error != nullptr && error->GetErrorCategory() == &boost::system::system_category() &&
         static_cast<std::uint32_t>(error->GetErrorValue()) == qx::platform::ERROR_DISK_FULL;
}

}  // namespace

bool ActivityUpdate::pvt_GetTorrentFiles(bool& done) {
  auto* transfer = static_cast<qx::http::http_request_data_helper*>(httpTransfer.get());
  if (transfer == nullptr) {
    currentVolume = FindVolumeToFetch(patchInfo.archives, Volume::STATE_TORRENT_PENDING);
    if (!currentVolume) {
      done = true;
      return true;
    }
    --attemptsLeft;
    Log(LOG_INFO, String::Format(L"send http request(attempt: %d). url: \"%s\"", kAttempts - attemptsLeft,
                                 currentVolume->torrent));
    Page().SetProgressBar(0, L"", nullptr);
    Page().SetProgressButton(PROGRESS_BUTTON_CANCEL, false);
    Page().SetStatusMsg(pvt_CaptionText(L"UPDATE_TARGET_STATE_GET_PATCH_LIST"), STATUS_TYPE_DOWNLOADING, 0);
    auto started = std::make_unique<qx::http::http_request_data_helper>();
    transfer = started.get();
    httpTransfer = std::move(started);
    const qx::http::fetch_limits limits = qx::http::limits_of(qx::http::fetch_kind::torrent_file);
    transfer->Start(currentVolume->torrent.ToUtf8(), qx::http::get, limits.deadline, limits.max_body);
  }

  bool result = true;
  if (transfer->isIdle()) {
    if (const std::shared_ptr<qx::Alert> error = transfer->getError()) {
      const String text = String::Format(L"http request failed. what: %s msg: %s", error->GetName(), error->GetDetail());
      if (attemptsLeft != 0) {
        Log(LOG_WARNING, text);
      } else if (transportKind.load() == TRANSPORT_TORRENT) {
        result = false;
        Log(LOG_ERROR, text);
        StatisticsCollector::ReportInterrupted();
      } else {
        currentVolume->state = Volume::STATE_HTTP;
        attemptsLeft = kAttempts;
        Log(LOG_WARNING, text);
      }
    } else {
      Log(LOG_INFO, L"http request complete.");
      const std::size_t length = transfer->read(nullptr, 0, 0);
      std::vector<char> body;
      if (length != 0) {
        body.assign(length + 1, '\0');
        transfer->read(body.data(), length, 0);
      }
      const String name = currentVolume->name + L".torrent";
      if (SaveTorrentFile(name, body.empty() ? nullptr : body.data(), length)) {
        Log(LOG_INFO, String::Format(L"torrent file created. name: \"%s\"", name));
        currentVolume->state = Volume::STATE_TORRENT_READY;
        attemptsLeft = kAttempts;
      } else if (transportKind.load() != TRANSPORT_TORRENT) {
        currentVolume->state = Volume::STATE_HTTP;
      } else {
        result = false;
      }
    }
    httpTransfer.reset();
  }

  if (!result && transportKind.load() == TRANSPORT_TORRENT) {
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

bool ActivityUpdate::pvt_DownloadByTorrent(bool& done) {
  if (!currentAction) {
    bool ok = true;
    bool forbidUpload = false;
    for (const PatchInfo::ArchivePtr& archive : patchInfo.archives) forbidUpload |= archive->IsPrivatePtpEnabled();
    if (!forbidUpload) forbidUpload = LauncherInfoSingle::GetLocked()->GetSeedingMode() == 0;

    auto action = std::make_unique<ActionTorrents>(GetTargetName(), forbidUpload);
    const String patchPath = qx::utils::PathVariables::Instance().GetPatchPath();
    for (const PatchInfo::ArchivePtr& archive : patchInfo.archives) {
      for (const PatchInfo::VolumePtr& volume : archive->GetVolumes()) {
        if (volume->state != Volume::STATE_TORRENT_READY || volume->unpacked) continue;
        const String downloadPath = String::Format(L"%s/%s.download", patchPath, volume->name);
        const String torrentPath = String::Format(L"%s/%s.torrent", patchPath, volume->name);
        // The finished file takes the volume's name from the update answer, never
        // the name the downloaded torrent file holds.
        const std::int32_t id = action->AddTorrent(torrentPath, downloadPath, volume->name, Low32(volume->size),
                                                   volume->web_seeds, kConnectionsPerWebSeed);
        if (id != -1) {
          patchInfo.torrent_volumes[id] = volume;
          StatisticsCollector::Report([](StatisticsCollector& collector) { collector.SetReportPending(); });
          continue;
        }
        StatisticsCollector::ReportInterrupted();
        const String text = String::Format(L"can't create torrent. file: \"%s\"", torrentPath);
        if (LauncherInfoSingle::GetLocked()->GetLauncherTransport() == TRANSPORT_TORRENT) {
          ok = false;
          Log(LOG_ERROR, text);
          Page().FailedState(ActionText(L"UPDATE_STATE_CANCELED"));
          UpdateLaunchButtonState();
          Page().CriticalError(GetTargetCaption(), ActionText(L"UPDATE_ERROR_PTP_DOWNLOAD"), 0);
          break;
        }
        Log(LOG_WARNING, text);
        volume->state = Volume::STATE_HTTP;
      }
      if (!ok) break;
    }
    if (!ok || patchInfo.torrent_volumes.empty()) {
      patchInfo.torrent_volumes.clear();
      done = true;
      return ok;
    }
    currentAction = std::move(action);
    Page().SetProgressBar(0, L"", nullptr);
    Page().SetProgressButton(PROGRESS_BUTTON_CANCEL, false);
    Page().SetStatusMsg(pvt_CaptionText(L"UPDATE_TARGET_STATE_PTP_INIT"), STATUS_TYPE_DOWNLOADING, 0);
  }

  auto& action = static_cast<ActionTorrents&>(*currentAction);
  action.Run();

  bool keepGoing = true;
  bool diskFull = false;
  while (keepGoing) {
    const std::unique_ptr<qx::Alert> alert = action.PopAlert();
    if (!alert) break;
    const auto id = static_cast<std::int32_t>(alert->GetContext());
    if (alert->GetCategory() == qx::ALERT_CATEGORY_PROGRESS) {
      const auto found = patchInfo.torrent_volumes.find(id);
      if (found == patchInfo.torrent_volumes.end()) continue;
      const PatchInfo::VolumePtr volume = found->second;
      if (const auto* complete = dynamic_cast<const qx::ptp_complete_alert*>(alert.get())) {
        Log(LOG_INFO, String::Format(L"torrent file complete. file: \"%s\"", volume->name));
        DownloadRecord record;
        record.fileName = volume->name;
        record.bytes = static_cast<std::uint32_t>(complete->GetCount());
        record.size = Low32(volume->size);
        record.duration = static_cast<std::uint32_t>(complete->GetRunTime());
        record.transport = L"ptp";
        downloadRecords.push_back(record);
        AddDownloadBytes(record);
        volume->unpacked = true;
        patchInfo.torrent_volumes.erase(found);
      } else {
        Log(LOG_INFO, String::Format(L"torrent downloading. file: \"%s\",  what: %s, msg: %s", volume->name,
                                     alert->GetName(), alert->GetDetail()));
      }
      continue;
    }
    if (alert->GetCategory() != qx::ALERT_CATEGORY_ERROR || id == -1) continue;
    diskFull = IsDiskFull(*alert);
    const auto found = patchInfo.torrent_volumes.find(id);
    if (found == patchInfo.torrent_volumes.end()) {
      Log(LOG_ERROR, String::Format(L"torrent session. what: %s, msg: %s", alert->GetName(), alert->GetDetail()));
      keepGoing = false;
      continue;
    }
    const PatchInfo::VolumePtr volume = found->second;
    StatisticsCollector::ReportInterrupted();
    const String text = String::Format(L"torrent downloading. file: \"%s\",  what: %s, msg: %s", volume->name,
                                       alert->GetName(), alert->GetDetail());
    if (diskFull || transportKind.load() == TRANSPORT_TORRENT) {
      Log(LOG_ERROR, text);
      keepGoing = false;
    } else {
      Log(LOG_WARNING, text);
    }
    volume->state = Volume::STATE_HTTP;
    action.RemoveTorrent(id);
    patchInfo.torrent_volumes.erase(found);
  }

  if (progress.IsSampleDue()) {
    std::uint64_t present = 0;
    for (const PatchInfo::ArchivePtr& archive : patchInfo.archives) {
      for (const PatchInfo::VolumePtr& volume : archive->GetVolumes()) {
        if (volume->state != Volume::STATE_TORRENT_READY && volume->unpacked) present += Low32(volume->size);
      }
    }
    const std::int64_t downloaded = action.GetDownloadedBytes();
    progress.SetDone(static_cast<std::uint64_t>(downloaded) + present);
    progress.SetTransferred(static_cast<std::uint64_t>(action.GetCompletedBytes()));
    progress.AddSample();
    if (downloaded != 0) {
      Page().SetProgressBar(progress.GetPercent(), progress.FormatStats().c_str(), progress.FormatSpeed().c_str());
      Page().SetStatusMsg(pvt_CaptionText(L"UPDATE_TARGET_STATE_DOWNLOAD_PROGRESS"), STATUS_TYPE_DOWNLOADING, 0);
    } else {
      Page().SetProgressBar(progress.GetPercent(), progress.FormatTimeLeft(kTorrentTimeBound).c_str(), nullptr);
    }
  }

  if (!keepGoing || action.IsFinished()) {
    while (!patchInfo.torrent_volumes.empty()) {
      const auto first = patchInfo.torrent_volumes.begin();
      if (first->second->state == Volume::STATE_TORRENT_READY) first->second->state = Volume::STATE_HTTP;
      patchInfo.torrent_volumes.erase(first);
    }
    currentAction.reset();
    done = true;
    if (!keepGoing) ReportDownloadFailure(diskFull, L"UPDATE_ERROR_PTP_DOWNLOAD", 0);
  }
  return keepGoing;
}
