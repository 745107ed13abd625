#pragma once
// The ban plug-in, added to every torrent whether upload is allowed or not: it
// notes which BitTorrent peers' addresses sent blocks of each piece, bans those of a
// piece that fails the hash check (PeerBanList), and keeps banned addresses out:
// their connections close at the handshake or at their next block or tick, and
// what they send meanwhile is dropped. Web seeds' connections get no watcher. A
// peer that shared a failed piece with a bad one is banned with it: the web seeds
// bring what it would have.
//
// Runs on libtorrent's network thread only; the senders it notes are its own.
#include <cstdint>
#include <libtorrent/address.hpp>
#include <libtorrent/extensions.hpp>
#include <libtorrent/peer_connection_handle.hpp>
#include <map>
#include <memory>
#include <set>

#include "Torrent/PeerBans.h"

namespace qx::ptp {

class PeerBanPlugin : public libtorrent::torrent_plugin {
 public:
  // The addresses that sent blocks of each piece not yet checked.
  using Senders = std::map<libtorrent::piece_index_t, std::set<libtorrent::address>>;

  class PeerPlugin : public libtorrent::peer_plugin {
   public:
    PeerPlugin(libtorrent::peer_connection_handle connection, std::shared_ptr<Senders> senders,
               std::shared_ptr<PeerBanList> bans);

    libtorrent::string_view type() const override { return "qx_peer_ban"; }
    bool on_handshake(libtorrent::span<char const> reserved) override;
    // Notes the sender; a banned one's block is dropped.
    bool on_piece(const libtorrent::peer_request& piece, libtorrent::span<char const> data) override;
    void tick() override;

   private:
    // Closes the connection when its address is banned; true then.
    bool pvt_closeWhenBanned();

    libtorrent::peer_connection_handle pvt_connection;
    libtorrent::address pvt_address;
    std::shared_ptr<Senders> pvt_senders;
    std::shared_ptr<PeerBanList> pvt_bans;
  };

  PeerBanPlugin(std::int32_t torrent, std::shared_ptr<PeerBanList> bans)
      : pvt_torrent(torrent), pvt_bans(std::move(bans)) {}

  // A watcher for each BitTorrent peer's connection; none for web seeds.
  std::shared_ptr<libtorrent::peer_plugin> new_connection(const libtorrent::peer_connection_handle& connection) override;
  void on_piece_pass(libtorrent::piece_index_t index) override;
  void on_piece_failed(libtorrent::piece_index_t index) override;

 private:
  std::int32_t pvt_torrent;
  std::shared_ptr<PeerBanList> pvt_bans;
  const std::shared_ptr<Senders> pvt_senders = std::make_shared<Senders>();
};

}  // namespace qx::ptp
