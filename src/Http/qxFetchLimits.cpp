#include "Http/qxFetchLimits.h"

namespace qx::http {
namespace {

constexpr std::int64_t kMiB = 1024 * 1024;

fetch_limits Limits(fetch_kind kind) {
  switch (kind) {
    case fetch_kind::answer:
      // One item of about a kilobyte per package volume (name, size, addresses,
      // web seeds); the largest updates list some hundreds. 20 s is what the
      // update query has always allowed its answer.
      return {8 * kMiB, 20};
    case fetch_kind::torrent_file:
      // libtorrent itself refuses to load a torrent file of more than 10 MB;
      // one volume's file is some kilobytes. A minute carries 10 MB at 1.5 Mbit/s.
      // Without the deadline, a drip of a few bytes a second counts as stalled
      // while a hundred bytes a second still brings some kilobytes in a minute.
      return {10'000'000, 60, 100};
    case fetch_kind::check_list:
      // One line of path, size and checksum per installed file: a game of
      // 300,000 files lists about 30 MiB. Five minutes carry that at 1 Mbit/s.
      return {32 * kMiB, 300};
    case fetch_kind::news:
      // An HTML fragment beside the update, pictures included.
      return {4 * kMiB, 60};
    case fetch_kind::probe:
      return {0, 60};
  }
  return {0, 60};
}

}  // namespace

fetch_limits limits_of(fetch_kind kind, const transfer_limits& limits) {
  fetch_limits result = Limits(kind);
  if (limits.deadline > 0) result.deadline = limits.deadline;
  return result;
}

}  // namespace qx::http
