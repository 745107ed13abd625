#pragma once
// The identifiers of the statistics (new GUIDs, the installation id), the
// two date forms of the statistics, and the first-game flag.
#include <boost/date_time/posix_time/ptime.hpp>
#include <cstdint>
#include <functional>
#include <string>

namespace stats {

// A new random GUID as 32 upper-case hexadecimal digits (its 16 bytes read as four
// little-endian 32-bit words); "unknown" when none can be made.
std::string NewGuidString();

// The installation id kept in the registry value "installation_id" under
// "Software\QuorvexNet\Launcher": a stored value of exactly 40 characters is
// returned as it is; otherwise a new id (SHA-1 of a new GUID) is stored and
// returned. "unknown" when the registry or the GUID fails.
std::string LoadInstallationId();

// Whether another product of the maker keeps a "Launcher" key beside ours.
bool IsOtherGameInstalled();
// The negation of IsOtherGameInstalled, fixed at the first call for the whole run.
bool IsFirstGame();

// The run's application mode (0 normal, 2 check updates, 3 background, 4 open
// ports): the application installs its source at start-up; without one it is 0.
void SetApplicationModeSource(std::function<std::int32_t()> source);
// The mode is 2 (check updates) or 3 (background): the launcher updates on its own.
bool IsAutoUpdateMode();

// "%Y-%m-%dT%H:%M:%S" of the current UTC time; empty when it cannot be had.
std::string GetEventDateUtc();
// "%Y-%m-%d %H:%M:%S" of the current local time, then " +HHMM" (or " -HHMM"),
// the local offset from UTC.
std::string FormatEventTime();
// The same for a given local time and the UTC time of the same moment.
std::string FormatEventTime(const boost::posix_time::ptime& local, const boost::posix_time::ptime& utc);

}  // namespace stats
