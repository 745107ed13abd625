#pragma once
// The web-seed plug-in, added to every torrent: it watches each web seed's
// connection and queues what the seed did wrong (data that fails the hash check, an
// answer that is not the range asked for) under the seed's URL, which libtorrent's
// alerts of these cases do not carry. It runs on libtorrent's network thread and
// touches nothing but its own fields and the queue.
#include <cstdint>
#include <libtorrent/extensions.hpp>
#include <libtorrent/peer_connection_handle.hpp>
#include <memory>
#include <string>

#include "Torrent/WebSeedFaults.h"

namespace qx::ptp {

class WebSeedWatchPlugin : public libtorrent::torrent_plugin {
 public:
  class PeerPlugin : public libtorrent::peer_plugin {
   public:
    PeerPlugin(std::int32_t torrent, std::string url, std::shared_ptr<WebSeedFaultQueue> queue)
        : pvt_torrent(torrent), pvt_url(std::move(url)), pvt_queue(std::move(queue)) {}

    libtorrent::string_view type() const override { return "qx_web_seed_watch"; }
    // Called on every connection that took part in a piece that failed its hash.
    void on_piece_failed(libtorrent::piece_index_t index) override;
    void on_piece_pass(libtorrent::piece_index_t index) override;
    void on_disconnect(const libtorrent::error_code& error) override;

   private:
    std::int32_t pvt_torrent;
    std::string pvt_url;
    std::shared_ptr<WebSeedFaultQueue> pvt_queue;
    std::uint64_t pvt_failedPieces = 0;
    std::uint64_t pvt_passedPieces = 0;
    bool pvt_reported = false;
  };

  WebSeedWatchPlugin(std::int32_t torrent, std::shared_ptr<WebSeedFaultQueue> queue)
      : pvt_torrent(torrent), pvt_queue(std::move(queue)) {}

  // A watcher for each web seed's connection; none for BitTorrent peers.
  std::shared_ptr<libtorrent::peer_plugin> new_connection(const libtorrent::peer_connection_handle& connection) override;

 private:
  std::int32_t pvt_torrent;
  std::shared_ptr<WebSeedFaultQueue> pvt_queue;
};

}  // namespace qx::ptp
