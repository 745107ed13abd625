/*
 * Copies the launcher's preferences into a plain settings value, so that a fetch works on a
 * snapshot, and picks the log level for failures.
 */
#include "Actions/FetchSettings.h"

#include "Base/qxLog.h"
#include "Config/qxLauncherInfoSingle.h"

std::int32_t FetchSettings::FailureLevel(bool final) const { return FallsBack(final) ? LOG_WARNING : LOG_ERROR; }

FetchSettings ReadFetchSettings(bool privatePtp) {
  auto preferences = qx::utils::LauncherInfoSingle::GetLocked();
  FetchSettings settings;
  settings.transport = preferences->GetLauncherTransport();
  settings.speedLimit = preferences->GetDownloadingSpeedLimit();
  // A private run forbids uploading whatever the seeding mode says.
  settings.forbidUpload = privatePtp || preferences->GetSeedingMode() == SEEDING_OFF;
  settings.torrentPort = preferences->GetTorrentPort();
  settings.connectionsLimit = preferences->GetConnectionsLimit();
  return settings;
}
