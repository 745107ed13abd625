#pragma once
// How much the launcher takes from its preferences and its command line. Generous for
// any real value, so that a damaged or planted file or command line cannot fill the
// memory, the log or an update query, nor keep a check going through endless addresses.
#include <cstddef>
#include <cstdint>

#include "Base/qxString.h"

namespace qx::utils {

// Characters of one value (a setting of the preferences, a command-line option's value).
inline constexpr std::size_t kLongestValue = 4096;
// Update-service addresses of the preferences.
inline constexpr std::size_t kMostServiceAddresses = 64;
// Bytes of the preferences file (or its staged copy): far more than all bounded values
// take; a larger file is not read at all.
inline constexpr std::uint64_t kLargestPreferencesFile = 1024 * 1024;

// A value as a log line quotes it: whole when short, else its start and its length.
String QuotedValue(const String& value);

}  // namespace qx::utils
