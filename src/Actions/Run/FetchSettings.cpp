#include "Actions/Run/FetchSettings.h"

#include "Base/qxLog.h"

std::int32_t FetchSettings::FailureLevel(bool final) const { return FallsBack(final) ? LOG_WARNING : LOG_ERROR; }

FetchSettings FetchSettings::From(const qx::utils::LauncherSettings& settings) {
  FetchSettings fetch;
  fetch.transport = settings.launcher_transport;
  fetch.speedLimit = settings.downloading_speed_limit;
  fetch.forbidUpload = settings.seeding_mode == SEEDING_OFF;
  fetch.torrentPort = settings.torrent_ports_begin;
  fetch.connectionsLimit = settings.connections_limit;
  return fetch;
}
