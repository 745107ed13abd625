/*
 * Turns each step of the launcher and of the update into messages, which take their values from
 * the records and settings and go to the sender. The order inside an event therefore matters: a
 * phase, version or time is recorded before the message that tells it, and cleared only after. A
 * step's start stores a new transaction id in a member and its finish sends the same id, so a
 * finish must follow its own start. There is no lock of its own around these members; the caller
 * holds the collector's.
 */
#include "Stats/StatisticsEvents.h"

#include <set>

#include "Config/qxCommandLine.h"
#include "Stats/StatisticsIdentifiers.h"
#include "Stats/StatisticsManager.h"
#include "Stats/StatisticsMessage.h"

void StatisticsEvents::OnLauncherStarted(const qx::utils::CommandLine& commandLine) {
  const std::string statsUrl = pvt_settings().StatsServiceUrl().ToUtf8();
  // The address must be set before the first launcher message, which may follow at once below.
  // Without a messenger of this kind the address is dropped and the events still go out.
  if (const auto messenger = pvt_sender.GetMessenger(StatisticsMessage::KIND_LAUNCHER)) {
    messenger->SetUrl(statsUrl);
  }
  if (commandLine.HasOption(L"-postinstall")) pvt_Send(pvt_Launcher("client_installation_finished"));
  pvt_Send(pvt_Events("launcher_started"));
  pvt_keeper.UpdateSpeedLimited();
}

void StatisticsEvents::OnLauncherClosed() {
  // The part id is added only for an unfinished chain, where it tells how far the installation had
  // come.
  if (!pvt_settings().ChainCompleted()) {
    pvt_Send(pvt_Events("launcher_closed_before_installation_finished").AddChainId().AddPartId());
  } else {
    pvt_Send(pvt_Events("launcher_closed"));
  }
}

void StatisticsEvents::OnGameLaunched(const qx::String& parameterName) {
  const StatisticsSettings& settings = pvt_settings();
  StatisticsMessage launched = pvt_Launcher("game_launched");
  launched.AddChainId().AddPartAppTypeId().AddGameLanguage().AddWindowsScaling().AddParameterName(
      parameterName.ToUtf8());
  // One installed version for each part ahead of the current one; the current part itself is not
  // in this list.
  for (const qx::String& part : settings.PartsBeforeCurrent()) launched.AddInstalledVersion(part);
  pvt_Send(launched);
  // The launcher message above goes out in both cases; the chain's state only chooses which event
  // joins it.
  if (settings.ChainCompleted()) {
    pvt_Send(pvt_Events("game_launched_after_install").AddChainId().AddPartAppTypeId());
  } else {
    pvt_Send(pvt_Events("game_launched_before_install").AddChainId().AddPartId().AddPartAppTypeId());
  }
}

void StatisticsEvents::OnInstallationInterrupted() {
  // Two marks are set: one for the report as a whole, one through the keeper for what is running
  // now. Both come before the messages, so that these already see the interruption.
  pvt_keeper.SetInReport(&StatisticsReport::interrupted, true);
  pvt_keeper.MarkInterrupted();
  pvt_Send(pvt_Events("installation_interrupted").AddChainId().AddPartId());
  if (!pvt_IsCurrentPartSystem()) {
    // The part phase is not reset by this event, so the process name is the phase that the user
    // cut short.
    pvt_Send(pvt_Launcher("pause_game_process")
                 .AddGameLanguage()
                 .AddAppTypeId()
                 .AddPartId()
                 .AddPartVersions()
                 .AddChainId()
                 .AddProcessName(pvt_keeper.GetPartPhase()));
  }
}

void StatisticsEvents::OnUpdateRequest() {
  StatisticsMessage request = pvt_Launcher("update_request");
  request.AddAppTypeId().AddGameLanguage().AddChainId().AddAutoUpdates().AddEnableUpdateSeeding().AddAutoUpdateCheck();
  // Covers the parts of the whole chain, unlike the launch message, which stops before the current
  // part.
  for (const qx::String& part : pvt_settings().ChainParts()) request.AddInstalledVersion(part);
  pvt_Send(request);
}

void StatisticsEvents::OnPartUpdateStarted() { pvt_Send(pvt_Events("part_update_started").AddChainId().AddPartId()); }

void StatisticsEvents::OnPartUpdateFinished() { pvt_Send(pvt_Events("part_update_finished").AddChainId().AddPartId()); }

void StatisticsEvents::OnGameInstallationStarted(const qx::String& part, const qx::String& newVersion) {
  const StatisticsSettings& settings = pvt_settings();
  // The lock lasts for this statement alone and is free again before messages are built from the
  // same records.
  pvt_records.LockUpdateData()->new_versions[part] = newVersion;
  const bool system = settings.IsSystemPart(part);
  // True for the first part of a report that is not a system part. With no targets yet, part A
  // sends the start and is then added; part B finds A among the targets, sends nothing and leaves
  // the transaction id as it is.
  if (!system && !pvt_HasRealTarget()) {
    pvt_installationTransactionId = stats::NewGuidString();
    pvt_Send(pvt_Launcher("game_installation_started")
                 .AddChainId()
                 .AddIsThisFirstGame()
                 .AddGameLanguage()
                 .AddAutoUpdateStartInstallation()
                 .AddVersionFrom(part, settings.InstalledVersion(part).ToUtf8())
                 .AddVersionTo(part, newVersion.ToUtf8())
                 .AddTransactionId(pvt_installationTransactionId));
    pvt_Send(pvt_Events("game_installation_started").AddChainId());
  }
  // Sent at most once until Reset clears the mark. The mark is set only after sending, so a part
  // that comes before the app type is reached leaves the chance to a later one.
  if (!system && !pvt_launchAvailableSent && settings.ReachedAppType()) {
    pvt_Send(pvt_Events("game_launch_available").AddChainId());
    pvt_launchAvailableSent = true;
  }
  // Must stay after the check for a real target: added earlier, the part would find itself there
  // and the installation's start would never be sent.
  pvt_records.LockReport()->targets.insert(part.ToUtf8());
}

void StatisticsEvents::OnPartDownloadStarted(const qx::String& newVersion) {
  pvt_keeper.SetPartPhase(StatisticsReportKeeper::PHASE_DOWNLOAD);
  pvt_downloadTransactionId = stats::NewGuidString();
  const StatisticsSettings& settings = pvt_settings();
  const qx::String current = settings.CurrentPart();
  const std::string part = current.ToUtf8();
  StatisticsEventRecord record;
  record.version_from = settings.InstalledVersion(current).ToUtf8();
  record.version_to = newVersion.ToUtf8();
  {
    auto data = pvt_records.LockUpdateData();
    // The new record replaces the old one, but the interrupted mark is carried over, so a download
    // taken up again after a break still reports it. A part without a record gets a default one
    // here first.
    record.interrupted = data->download_records[part].interrupted;
    data->download_records[part] = record;
  }
  // The lock was released with the block above, before this message is built from the records.
  pvt_Send(pvt_Events("part_download_started").AddChainId().AddPartId());
  if (!pvt_IsCurrentPartSystem()) {
    pvt_Send(pvt_Launcher("game_part_download_started")
                 .AddAppTypeId()
                 .AddChainId()
                 .AddGameLanguage()
                 .AddSpeedLimit()
                 .AddDownloadVersions()
                 .AddTransactionId(pvt_downloadTransactionId));
  }
}

void StatisticsEvents::OnPartDownloadFinished() {
  // A finish without a recorded amount of data sends only the plain event below.
  if (!pvt_IsCurrentPartSystem() && pvt_keeper.HasPartDownloadAmount()) {
    pvt_Send(pvt_Launcher("game_part_download_finished")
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
  pvt_Send(pvt_Events("part_download_finished").AddChainId().AddPartId());
  const std::string part = CurrentPartName(pvt_settings());
  // Erased only after the message that reports it. The erased record takes the interrupted mark
  // along, so the part's next download does not inherit it.
  pvt_records.LockUpdateData()->download_records.erase(part);
  pvt_keeper.SetPartPhase(StatisticsReportKeeper::PHASE_NONE);
}

// The transaction id comes in by reference to the caller's member, because the finish event has to
// send it again. The phase is set first, so both messages are built with the new step already
// running.
void StatisticsEvents::pvt_StartPartStep(StatisticsReportKeeper::Phase phase, const char* event,
                                         const char* launcherEvent, std::string& transactionId) {
  pvt_keeper.SetPartPhase(phase);
  pvt_Send(pvt_Events(event).AddChainId().AddPartId());
  transactionId = stats::NewGuidString();
  pvt_Send(pvt_Launcher(launcherEvent)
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

// A failed unpack still sends the plain event, but no launcher message.
void StatisticsEvents::OnPartUnpackFinished(bool succeeded) {
  pvt_Send(pvt_Events("part_unpack_finished").AddChainId().AddPartId());
  if (succeeded && !pvt_IsCurrentPartSystem()) {
    pvt_Send(pvt_Launcher("game_part_unpack_finished")
                 .AddGameLanguage()
                 .AddPartVersions()
                 .AddAppTypeId()
                 .AddChainId()
                 .AddUnpackTime()
                 .AddUnpackInterrupted()
                 .AddTransactionId(pvt_unpackTransactionId));
  }
  const std::string part = CurrentPartName(pvt_settings());
  // Cleared on success and on failure alike, and only after the message that carries the unpack
  // time and interruption. Otherwise the next unpack of this part would start from old values.
  pvt_records.LockUpdateData()->unpack_records[part] = StatisticsCounterFlag();
  pvt_keeper.SetPartPhase(StatisticsReportKeeper::PHASE_NONE);
}

void StatisticsEvents::OnPartInstallStarted() {
  pvt_StartPartStep(StatisticsReportKeeper::PHASE_INSTALL, "part_install_started", "game_part_install_started",
                    pvt_installTransactionId);
  // Started after both start messages are handed over, so that the work of building them is not
  // counted as install time.
  pvt_partInstallWatch.Start();
}

void StatisticsEvents::OnPartInstallFinished(bool succeeded) {
  pvt_Send(pvt_Events("part_install_finished").AddChainId().AddPartId());
  pvt_partInstallWatch.Stop();
  const std::string part = CurrentPartName(pvt_settings());
  // Must come before the message below, which reports the install time. Only the seconds are
  // written; the rest of the part's record stays as it was.
  pvt_records.LockUpdateData()->install_records[part].seconds = pvt_partInstallWatch.GetSeconds();
  if (succeeded && !pvt_IsCurrentPartSystem()) {
    pvt_Send(pvt_Launcher("game_part_install_finished")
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
  pvt_Send(pvt_Events("integrity_request").AddChainId().AddPartId());
  // Kept until OnIntegrityFinished; OnIntegrityStarted sends no id.
  pvt_integrityTransactionId = stats::NewGuidString();
  pvt_Send(pvt_Launcher("integrity_game_part_started")
               .AddGameLanguage()
               .AddInstalledVersion(pvt_settings().CurrentPart())
               .AddTypeLaunch()
               .AddTransactionId(pvt_integrityTransactionId));
}

void StatisticsEvents::OnIntegrityStarted() { pvt_Send(pvt_Events("integrity_started").AddChainId().AddPartId()); }

void StatisticsEvents::OnIntegrityFinished(std::uint64_t amount) {
  // AddAmountOfData takes no argument, so the amount has to be in the records before the message
  // is built.
  pvt_records.LockUpdateData()->amount_of_data = amount;
  pvt_Send(pvt_Events("integrity_finished").AddChainId().AddPartId());
  pvt_Send(pvt_Launcher("integrity_game_part_finished")
               .AddGameLanguage()
               .AddInstalledVersion(pvt_settings().CurrentPart())
               .AddAmountOfData()
               .AddTransactionId(pvt_integrityTransactionId));
}

// The process name is the phase given by the caller, not the keeper's current part phase as for an
// interruption. No phase is changed here.
void StatisticsEvents::OnErrorOccurred(StatisticsReportKeeper::Phase processType) {
  pvt_Send(pvt_Launcher("error_occurred")
               .AddGameLanguage()
               .AddPartVersions()
               .AddAppTypeId()
               .AddChainId()
               .AddProcessName(processType));
}

void StatisticsEvents::OnGameInstallationFinished() {
  // Recorded even when the chain is incomplete or only system parts were updated and no message
  // follows.
  pvt_keeper.RecordUpdateTime();
  if (!pvt_settings().ChainCompleted() || !pvt_HasRealTarget()) return;
  pvt_Send(pvt_Launcher("game_installation_finished")
               .AddChainId()
               .AddPartAppTypeId()
               .AddGameLanguage()
               .AddTransactionId(pvt_installationTransactionId)
               .AddAllPartVersions());
  pvt_Send(pvt_Events("game_installation_finished").AddChainId());
  // Cleared only now, after the message with all part versions was built. The report's targets are
  // left in place; a reset of the report is up to the collector.
  pvt_records.LockUpdateData()->versions_at_start.clear();
}

// The transaction ids stay: the next start of each step overwrites its own.
void StatisticsEvents::Reset() {
  pvt_partInstallWatch = qx::utils::StopWatch();
  pvt_launchAvailableSent = false;
}

void StatisticsEvents::pvt_Send(const StatisticsMessage& message) { pvt_sender.Send(message); }

StatisticsMessage StatisticsEvents::pvt_Events(const char* event) const {
  return StatisticsMessage::Create(StatisticsMessage::KIND_EVENTS, event, pvt_records, pvt_settings());
}

StatisticsMessage StatisticsEvents::pvt_Launcher(const char* event) const {
  return StatisticsMessage::Create(StatisticsMessage::KIND_LAUNCHER, event, pvt_records, pvt_settings());
}

bool StatisticsEvents::pvt_IsCurrentPartSystem() const {
  const StatisticsSettings& settings = pvt_settings();
  return settings.IsSystemPart(settings.CurrentPart());
}

bool StatisticsEvents::pvt_HasRealTarget() const {
  const StatisticsSettings& settings = pvt_settings();
  // Works on a copy, so the report's lock is not held while the settings are asked. An empty set
  // gives false.
  const std::set<std::string> targets = pvt_records.LockReport()->targets;
  for (const std::string& target : targets) {
    if (!settings.IsSystemPart(qx::String(target.c_str()))) return true;
  }
  return false;
}
