#pragma once
// What each web seed of a torrent has brought, as its connections count it on
// libtorrent's network thread: the payload received, the pieces it took part in
// that passed the hash check, and the seconds in which it owed bytes (an answer of
// its was outstanding). The download action reads it at its samples to judge each
// seed by the progress it brings (its own thread; the lock is held only to add or
// copy).
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace qx::ptp {

struct WebSeedProgress {
  std::int64_t received = 0;
  std::uint64_t passedPieces = 0;
  std::uint32_t owedSeconds = 0;

  bool operator==(const WebSeedProgress&) const = default;
};

class WebSeedProgressTable {
 public:
  // Adds what a connection of the seed counted since it last told.
  void Add(std::int32_t torrent, const std::string& url, const WebSeedProgress& more);
  // Every seed of the torrent by its URL (the copy's, as its connections hold it).
  std::map<std::string, WebSeedProgress> Of(std::int32_t torrent) const;
  // Drops the torrent's counts (its id goes to a torrent added anew).
  void Forget(std::int32_t torrent);
  void Clear();

 private:
  mutable std::mutex pvt_mutex;
  std::map<std::int32_t, std::map<std::string, WebSeedProgress>> pvt_torrents;
};

}  // namespace qx::ptp
