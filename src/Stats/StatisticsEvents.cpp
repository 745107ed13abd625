#include "Stats/StatisticsEvents.h"

#include <set>

#include "Config/qxCommandLine.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Stats/StatisticsIdentifiers.h"
#include "Stats/StatisticsManager.h"
#include "Stats/StatisticsMessage.h"

namespace {

using qx::utils::LauncherInfoSingle;

StatisticsMessage Events(const char* event) { return StatisticsMessage::Create(StatisticsMessage::KIND_EVENTS, event); }
StatisticsMessage Launcher(const char* event) {
  return StatisticsMessage::Create(StatisticsMessage::KIND_LAUNCHER, event);
}

bool IsChainCompleted() { return LauncherInfoSingle::GetLocked()->GetChainsConfig().IsChainCompleted(); }

std::string InstalledVersion(const qx::String& part) {
  return LauncherInfoSingle::GetLocked()->GetValue(part).ToUtf8();
}

// Whether some target of the report is a part that is not a system part.
bool HasRealTarget() {
  const std::set<std::string> targets = GetLockedStatisticsReport()->targets;
  for (const std::string& target : targets) {
    if (!qx::Content::IsSystemPart(qx::String(target.c_str()))) return true;
  }
  return false;
}

}  // namespace

void StatisticsEvents::OnLauncherStarted(const qx::utils::CommandLine& commandLine) {
  std::string statsUrl;
  bool speedLimited = false;
  {
    auto prefs = LauncherInfoSingle::GetLocked();
    statsUrl = prefs->GetStatsServiceUrl().ToUtf8();
    speedLimited = prefs->GetDownloadingSpeedLimit() > 0;
  }
  if (const auto messenger = StatisticsManager::Instance().GetMessenger(StatisticsMessage::KIND_LAUNCHER)) {
    messenger->SetUrl(statsUrl);
  }
  if (commandLine.HasOption(L"-postinstall")) pvt_Send(Launcher("client_installation_finished"));
  pvt_Send(Events("launcher_started"));
  if (speedLimited) GetLockedStatisticsReport()->download_speed_limited = true;
}

void StatisticsEvents::OnLauncherClosed() {
  if (!IsChainCompleted()) {
    pvt_Send(Events("launcher_closed_before_installation_finished").AddChainId().AddPartId());
  } else {
    pvt_Send(Events("launcher_closed"));
  }
}

void StatisticsEvents::OnGameLaunched(const qx::String& parameterName) {
  StatisticsMessage launched = Launcher("game_launched");
  launched.AddChainId().AddPartAppTypeId().AddGameLanguage().AddWindowsScaling().AddParameterName(
      parameterName.ToUtf8());
  std::vector<qx::String> parts;
  {
    auto prefs = LauncherInfoSingle::GetLocked();
    const qx::Content& content = prefs->GetChainsConfig();
    // The parts before the current one (all of them before the first part).
    for (std::int32_t i = 0; i < content.GetPartCount() && i != content.GetCurrentIndex(); ++i) {
      parts.push_back(content.GetPartName(i));
    }
  }
  for (const qx::String& part : parts) launched.AddInstalledVersion(part);
  pvt_Send(launched);
  if (IsChainCompleted()) {
    pvt_Send(Events("game_launched_after_install").AddChainId().AddPartAppTypeId());
  } else {
    pvt_Send(Events("game_launched_before_install").AddChainId().AddPartId().AddPartAppTypeId());
  }
}

void StatisticsEvents::OnInstallationInterrupted() {
  GetLockedStatisticsReport()->interrupted = true;
  pvt_keeper.MarkInterrupted();
  pvt_Send(Events("installation_interrupted").AddChainId().AddPartId());
  if (!pvt_IsCurrentPartSystem()) {
    pvt_Send(Launcher("pause_game_process")
                 .AddGameLanguage()
                 .AddAppTypeId()
                 .AddPartId()
                 .AddPartVersions()
                 .AddChainId()
                 .AddProcessName(pvt_keeper.GetPartPhase()));
  }
}

void StatisticsEvents::OnUpdateRequest() {
  StatisticsMessage request = Launcher("update_request");
  request.AddAppTypeId().AddGameLanguage().AddChainId().AddAutoUpdates().AddEnableUpdateSeeding().AddAutoUpdateCheck();
  const qx::Content::StringList parts = LauncherInfoSingle::GetLocked()->GetChainsConfig().GetChainParts();
  for (const qx::String& part : parts) request.AddInstalledVersion(part);
  pvt_Send(request);
}

void StatisticsEvents::OnPartUpdateStarted() { pvt_Send(Events("part_update_started").AddChainId().AddPartId()); }

void StatisticsEvents::OnPartUpdateFinished() { pvt_Send(Events("part_update_finished").AddChainId().AddPartId()); }

void StatisticsEvents::OnGameInstallationStarted(const qx::String& part, const qx::String& newVersion) {
  GetLockedStatisticsUpdateData()->new_versions[part] = newVersion;
  const bool system = qx::Content::IsSystemPart(part);
  if (!system && !HasRealTarget()) {
    pvt_installationTransactionId = stats::NewGuidString();
    pvt_Send(Launcher("game_installation_started")
                 .AddChainId()
                 .AddIsThisFirstGame()
                 .AddGameLanguage()
                 .AddAutoUpdateStartInstallation()
                 .AddVersionFrom(part, InstalledVersion(part))
                 .AddVersionTo(part, newVersion.ToUtf8())
                 .AddTransactionId(pvt_installationTransactionId));
    pvt_Send(Events("game_installation_started").AddChainId());
  }
  if (!system && !pvt_launchAvailableSent && LauncherInfoSingle::GetLocked()->GetChainsConfig().HasReachedAppType()) {
    pvt_Send(Events("game_launch_available").AddChainId());
    pvt_launchAvailableSent = true;
  }
  GetLockedStatisticsReport()->targets.insert(part.ToUtf8());
}

void StatisticsEvents::OnPartDownloadStarted(const qx::String& newVersion) {
  pvt_keeper.SetPartPhase(StatisticsReportKeeper::PHASE_DOWNLOAD);
  pvt_downloadTransactionId = stats::NewGuidString();
  const std::string part = pvt_currentPart();
  StatisticsEventRecord record;
  record.version_from = InstalledVersion(qx::String(part.c_str()));
  record.version_to = newVersion.ToUtf8();
  {
    auto data = GetLockedStatisticsUpdateData();
    record.interrupted = data->download_records[part].interrupted;
    data->download_records[part] = record;
  }
  pvt_Send(Events("part_download_started").AddChainId().AddPartId());
  if (!pvt_IsCurrentPartSystem()) {
    pvt_Send(Launcher("game_part_download_started")
                 .AddAppTypeId()
                 .AddChainId()
                 .AddGameLanguage()
                 .AddSpeedLimit()
                 .AddDownloadVersions()
                 .AddTransactionId(pvt_downloadTransactionId));
  }
}

void StatisticsEvents::OnPartDownloadFinished() {
  if (!pvt_IsCurrentPartSystem() && pvt_keeper.HasPartDownloadAmount()) {
    pvt_Send(Launcher("game_part_download_finished")
                 .AddAppTypeId()
                 .AddChainId()
                 .AddGameLanguage()
                 .AddDownloadVersions()
                 .AddSpeedLimit()
                 .AddDownloadAmountOfData()
                 .AddDownloadInterrupted()
                 .AddCdnStats()
                 .AddTorrentHashFail()
                 .AddTransactionId(pvt_downloadTransactionId));
  }
  pvt_Send(Events("part_download_finished").AddChainId().AddPartId());
  const std::string part = pvt_currentPart();
  GetLockedStatisticsUpdateData()->download_records.erase(part);
  pvt_keeper.SetPartPhase(StatisticsReportKeeper::PHASE_NONE);
}

void StatisticsEvents::pvt_StartPartStep(StatisticsReportKeeper::Phase phase, const char* event,
                                         const char* launcherEvent, std::string& transactionId) {
  pvt_keeper.SetPartPhase(phase);
  pvt_Send(Events(event).AddChainId().AddPartId());
  transactionId = stats::NewGuidString();
  pvt_Send(Launcher(launcherEvent)
               .AddAppTypeId()
               .AddChainId()
               .AddGameLanguage()
               .AddPartVersions()
               .AddTransactionId(transactionId));
}

void StatisticsEvents::OnPartUnpackStarted() {
  pvt_StartPartStep(StatisticsReportKeeper::PHASE_UNPACK, "part_unpack_started", "game_part_unpack_started",
                    pvt_unpackTransactionId);
}

void StatisticsEvents::OnPartUnpackFinished(bool succeeded) {
  pvt_Send(Events("part_unpack_finished").AddChainId().AddPartId());
  if (succeeded && !pvt_IsCurrentPartSystem()) {
    pvt_Send(Launcher("game_part_unpack_finished")
                 .AddGameLanguage()
                 .AddPartVersions()
                 .AddAppTypeId()
                 .AddChainId()
                 .AddUnpackTime()
                 .AddUnpackInterrupted()
                 .AddTransactionId(pvt_unpackTransactionId));
  }
  const std::string part = pvt_currentPart();
  GetLockedStatisticsUpdateData()->unpack_records[part] = StatisticsCounterFlag();
  pvt_keeper.SetPartPhase(StatisticsReportKeeper::PHASE_NONE);
}

void StatisticsEvents::OnPartInstallStarted() {
  pvt_StartPartStep(StatisticsReportKeeper::PHASE_INSTALL, "part_install_started", "game_part_install_started",
                    pvt_installTransactionId);
  pvt_partInstallWatch.Start();
}

void StatisticsEvents::OnPartInstallFinished(bool succeeded) {
  pvt_Send(Events("part_install_finished").AddChainId().AddPartId());
  pvt_partInstallWatch.Stop();
  const std::string part = pvt_currentPart();
  GetLockedStatisticsUpdateData()->install_records[part].seconds = pvt_partInstallWatch.GetSeconds();
  if (succeeded && !pvt_IsCurrentPartSystem()) {
    pvt_Send(Launcher("game_part_install_finished")
                 .AddPartVersions()
                 .AddGameLanguage()
                 .AddChainId()
                 .AddAppTypeId()
                 .AddInstallTime()
                 .AddInstallInterrupted()
                 .AddTransactionId(pvt_installTransactionId));
  }
  pvt_keeper.SetPartPhase(StatisticsReportKeeper::PHASE_NONE);
}

void StatisticsEvents::OnIntegrityRequest() {
  pvt_Send(Events("integrity_request").AddChainId().AddPartId());
  pvt_integrityTransactionId = stats::NewGuidString();
  pvt_Send(Launcher("integrity_game_part_started")
               .AddGameLanguage()
               .AddInstalledVersion(qx::String(pvt_currentPart().c_str()))
               .AddTypeLaunch()
               .AddTransactionId(pvt_integrityTransactionId));
}

void StatisticsEvents::OnIntegrityStarted() { pvt_Send(Events("integrity_started").AddChainId().AddPartId()); }

void StatisticsEvents::OnIntegrityFinished(std::uint64_t amount) {
  GetLockedStatisticsUpdateData()->amount_of_data = amount;
  pvt_Send(Events("integrity_finished").AddChainId().AddPartId());
  pvt_Send(Launcher("integrity_game_part_finished")
               .AddGameLanguage()
               .AddInstalledVersion(qx::String(pvt_currentPart().c_str()))
               .AddAmountOfData()
               .AddTransactionId(pvt_integrityTransactionId));
}

void StatisticsEvents::OnErrorOccurred(StatisticsReportKeeper::Phase processType) {
  pvt_Send(Launcher("error_occurred")
               .AddGameLanguage()
               .AddPartVersions()
               .AddAppTypeId()
               .AddChainId()
               .AddProcessName(processType));
}

void StatisticsEvents::OnGameInstallationFinished() {
  pvt_keeper.RecordUpdateTime();
  if (!IsChainCompleted() || !HasRealTarget()) return;
  pvt_Send(Launcher("game_installation_finished")
               .AddChainId()
               .AddPartAppTypeId()
               .AddGameLanguage()
               .AddTransactionId(pvt_installationTransactionId)
               .AddAllPartVersions());
  pvt_Send(Events("game_installation_finished").AddChainId());
  GetLockedStatisticsUpdateData()->versions_at_start.clear();
}

void StatisticsEvents::Reset() {
  pvt_partInstallWatch = qx::utils::StopWatch();
  pvt_launchAvailableSent = false;
}

void StatisticsEvents::pvt_Send(const StatisticsMessage& message) { StatisticsManager::Instance().Send(message); }

bool StatisticsEvents::pvt_IsCurrentPartSystem() const {
  return qx::Content::IsSystemPart(qx::String(pvt_currentPart().c_str()));
}
