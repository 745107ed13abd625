#pragma once
// The statistics collector's events: which messages each one sends, in order, to
// the collector's statistics sender, with the transaction ids that tie a step's
// start and end together. What an event records besides goes to the report keeper
// and the collector's records; what it tells of the settings and the chain it reads
// from the collector's settings. It runs under the collector's lock.
#include <cstdint>
#include <string>

#include "Base/qxString.h"
#include "Base/qxSync.h"
#include "Stats/StatisticsReportKeeper.h"
#include "Stats/StatisticsSettings.h"

namespace qx::utils {
class CommandLine;
}
class StatisticsMessage;
class StatisticsManager;

class StatisticsEvents {
 public:
  // The keeper, the records and the sender must outlive the events.
  StatisticsEvents(StatisticsReportKeeper& keeper, StatisticsRecords& records, StatisticsManager& sender,
                   StatisticsReportKeeper::SettingsSource settings)
      : pvt_keeper(keeper), pvt_records(records), pvt_sender(sender), pvt_settings(std::move(settings)) {}

  // Events of the shell.
  // Gives the launcher endpoint its base URL (the stats_service_url setting), sends
  // "client_installation_finished" after "-postinstall", then "launcher_started".
  void OnLauncherStarted(const qx::utils::CommandLine& commandLine);
  void OnLauncherClosed();
  // The game client was started with the given launch parameters.
  void OnGameLaunched(const qx::String& parameterName);
  // The user cancelled the update: marks the report and the running phase interrupted.
  void OnInstallationInterrupted();

  // Events of the update.
  void OnUpdateRequest();
  void OnPartUpdateStarted();
  void OnPartUpdateFinished();
  // A part has patches to fetch, up to the given version.
  void OnGameInstallationStarted(const qx::String& part, const qx::String& newVersion);
  void OnPartDownloadStarted(const qx::String& newVersion);
  void OnPartDownloadFinished();
  void OnPartUnpackStarted();
  void OnPartUnpackFinished(bool succeeded);
  void OnPartInstallStarted();
  void OnPartInstallFinished(bool succeeded);
  void OnIntegrityRequest();
  void OnIntegrityStarted();
  void OnIntegrityFinished(std::uint64_t amount);
  // The phase that failed: download, unpack, install (or the part phase).
  void OnErrorOccurred(StatisticsReportKeeper::Phase processType);
  // The update's time, and "game_installation_finished" when the selected chain is
  // complete. The report that may follow is the collector's (OnGameInstallationFinished).
  void OnGameInstallationFinished();

  // The launch-available mark and the part install timing back to their start.
  void Reset();

 private:
  void pvt_Send(const StatisticsMessage& message);
  // Messages of each endpoint that tell of the collector's settings.
  StatisticsMessage pvt_Events(const char* event) const;
  StatisticsMessage pvt_Launcher(const char* event) const;
  bool pvt_IsCurrentPartSystem() const;
  // Whether some target of the report is a part that is not a system part.
  bool pvt_HasRealTarget() const;
  // The start of the part's unpack or install: the part phase, the event, a new
  // transaction id and the launcher message that carries it.
  void pvt_StartPartStep(StatisticsReportKeeper::Phase phase, const char* event, const char* launcherEvent,
                         std::string& transactionId);

  StatisticsReportKeeper& pvt_keeper;
  StatisticsRecords& pvt_records;
  StatisticsManager& pvt_sender;
  StatisticsReportKeeper::SettingsSource pvt_settings;
  qx::utils::StopWatch pvt_partInstallWatch;
  bool pvt_launchAvailableSent = false;
  std::string pvt_installationTransactionId;
  std::string pvt_integrityTransactionId;
  std::string pvt_downloadTransactionId;
  std::string pvt_unpackTransactionId;
  std::string pvt_installTransactionId;
};
