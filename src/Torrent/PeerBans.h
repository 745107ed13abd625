#pragma once
// The addresses of BitTorrent peers that sent blocks of pieces failing the hash
// check. Such an address is banned from every torrent of the session for as long as
// the session lasts (the launcher's run, over all its starts), whatever port it
// comes back from: a peer that reconnects from a new port is a new peer entry to
// libtorrent, whose own bans stop only that entry. Web seeds are never in it (their
// faults are the web-seed plug-in's).
//
// Filled by the torrents' ban plug-ins on libtorrent's network thread, read there
// for every connection and block, and emptied of its news by the download action;
// the lock is held only to add, look up or take.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <libtorrent/address.hpp>

namespace qx::ptp {

// A piece of a torrent that failed the hash check with blocks from the address.
struct PeerTaint {
  std::int32_t torrent = -1;  // the session's id of the torrent
  std::string address;
  bool banned = false;  // this piece got the address banned: the first it tainted

  bool operator==(const PeerTaint&) const = default;
};

class PeerBanList {
 public:
  // posted: called after each piece is reported, on the reporter's thread, without
  // the list's lock.
  explicit PeerBanList(std::function<void()> posted = {}) : pvt_posted(std::move(posted)) {}

  // The address sent blocks of the torrent's piece that failed: it is banned.
  void Taint(std::int32_t torrent, const libtorrent::address& address);
  bool IsBanned(const libtorrent::address& address) const;
  // The pieces reported since the last call.
  std::vector<PeerTaint> Take();
  // Drops the reports not taken yet (a new start of the session); the bans stay.
  void ForgetNews();

 private:
  mutable std::mutex pvt_mutex;
  std::set<libtorrent::address> pvt_banned;
  std::vector<PeerTaint> pvt_news;
  // Whether any address is banned: the lookup of every block skips the lock while none is.
  std::atomic<bool> pvt_any{false};
  const std::function<void()> pvt_posted;
};

}  // namespace qx::ptp
