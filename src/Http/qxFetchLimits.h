#pragma once
// What an in-memory fetch may bring and how long it may take. Each body kept in
// memory is capped by what it can be, and each such fetch has an overall deadline
// after which it fails as any failed fetch does: a server that streams without
// end, or drips a few bytes a second, cannot hold the memory or the update.
// Downloads into files (package volumes, originals) are bounded by their expected
// size instead and keep their low-speed rule: they resume, and a slow but moving
// download must finish.
#include <cstdint>

namespace qx::http {

enum class fetch_kind {
  answer,        // the update service's answer (update query, check-updates run, integrity information)
  torrent_file,  // the torrent file of a package volume or of an original
  check_list,    // an integrity check list
  news,          // the dynamic content shown beside the update
  probe,         // a HEAD request: no body, headers only
};

struct fetch_limits {
  std::int64_t max_body;  // bytes; 0 for no cap (a probe has no body)
  std::int32_t deadline;  // seconds for the whole fetch
};

fetch_limits limits_of(fetch_kind kind);

// Replaces every deadline (tests of slow servers cannot wait a minute); 0
// restores them.
void set_fetch_deadline_for_testing(std::int32_t seconds);

}  // namespace qx::http
