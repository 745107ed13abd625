#pragma once
// What web seeds did wrong, as the session's web-seed plug-in sees it on
// libtorrent's network thread, queued for the download action, which the queue
// wakes to read it on its own thread. libtorrent's alerts of these cases name no
// web seed (a failed hash names only the piece; a wrong answer to a range names
// only the server's address, which the numbered copies of one web seed share).
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <libtorrent/error_code.hpp>

namespace qx::ptp {

struct WebSeedFault {
  enum class Kind {
    // Sent data that failed the hash check: libtorrent closed the connection for
    // corrupt pieces after pieces it took part in had failed.
    WrongData,
    // Answered a range with other bytes than those asked for: the whole file with
    // 200, or another range.
    WrongRange,
    // Its answer ended short of the range it answers: the server closed the
    // connection, or held it silent until libtorrent gave up on it, or said with its
    // length that the answer is shorter than the range, while bytes were still owed.
    ShortAnswer,
  };
  std::int32_t torrent = -1;  // the session's id of the torrent
  std::string url;            // the web seed, as the torrent holds it
  Kind kind = Kind::WrongData;
  // The pieces the connection took part in that passed the check: when several
  // connections sent blocks of a failed piece, libtorrent may blame one that sends
  // right data.
  std::uint64_t passedPieces = 0;
  // ShortAnswer: the bytes the connection was still owed.
  std::int64_t missingBytes = 0;

  bool operator==(const WebSeedFault&) const = default;
};

// What a web seed's connection that libtorrent closes with the error did wrong, if
// anything; failedPieces: the pieces it took part in that failed the hash check;
// owedBytes: the bytes of its requests still outstanding. A connection that the
// server closed or left silent (libtorrent timed it out) while it owed bytes ended
// its answer short; libtorrent's own closes (the torrent finished, the seed
// removed) are no fault.
std::optional<WebSeedFault::Kind> FaultOfClosedWebSeed(const libtorrent::error_code& error,
                                                       std::uint64_t failedPieces, std::int64_t owedBytes = 0);

// Filled by the plug-ins, emptied by the session's caller; the lock is held only to
// add or take.
class WebSeedFaultQueue {
 public:
  // posted: called after each fault is queued, on the poster's thread, without the
  // queue's lock.
  explicit WebSeedFaultQueue(std::function<void()> posted = {}) : pvt_posted(std::move(posted)) {}

  void Post(WebSeedFault fault);
  std::vector<WebSeedFault> Take();
  // Drops what is queued for the torrent (its id goes to a torrent added anew).
  void Forget(std::int32_t torrent);

 private:
  std::mutex pvt_mutex;
  std::vector<WebSeedFault> pvt_faults;
  const std::function<void()> pvt_posted;
};

}  // namespace qx::ptp
