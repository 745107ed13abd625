/*
 * Copies the transport, limits and port out of the preferences into a plain value, and grades a
 * failed source for the log.
 */
#include "Actions/Run/FetchSettings.h"

#include "Base/qxLog.h"
#include "Config/qxLauncherInfo.h"

std::int32_t FetchSettings::FailureLevel(bool final) const { return FallsBack(final) ? LOG_WARNING : LOG_ERROR; }

FetchSettings FetchSettings::From(const qx::utils::LauncherInfo& preferences) {
  FetchSettings fetch;
  fetch.transport = preferences.GetLauncherTransport();
  fetch.speedLimit = preferences.GetDownloadingSpeedLimit();
  // Every seeding mode other than off leaves uploading allowed.
  fetch.forbidUpload = preferences.GetSeedingMode() == SEEDING_OFF;
  fetch.torrentPort = preferences.GetTorrentPort();
  fetch.connectionsLimit = preferences.GetConnectionsLimit();
  return fetch;
}
