#pragma once
// The web seeds a torrent is given: each server URL once, or numbered copies of it
// ("?seed=1" ... "?seed=5", or "&seed=n" after an existing query): libtorrent keeps
// distinct URLs as distinct web seeds, so the server is up to five web seeds of the
// torrent, each with a connection of its own. The servers ignore the query.
#include <cstdint>
#include <string>
#include <vector>

#include "Base/qxString.h"

namespace qx::ptp {

inline constexpr std::int32_t kMaxSeedCopies = 5;

// The UTF-8 URLs to add, in order: empty URLs are skipped, the seed count is
// clamped to 1..5.
std::vector<std::string> ExpandWebSeeds(const std::vector<String>& urls, std::int32_t seedCount);

}  // namespace qx::ptp
