#pragma once
// The web-seed plug-in, added to every torrent: it watches each web seed's
// connection and queues what the seed did wrong (data that fails the hash check, an
// answer that is not the range asked for, an answer that ends short of its range)
// under the seed's URL, which libtorrent's alerts of these cases do not carry, and
// counts what the seed brings into the progress table (payload received, pieces
// passed, seconds with bytes owed). It runs on libtorrent's network thread and
// touches nothing but its own fields, the queue and the table.
#include <cstdint>
#include <functional>
#include <libtorrent/extensions.hpp>
#include <libtorrent/peer_connection_handle.hpp>
#include <memory>
#include <string>

#include "Torrent/WebSeedFaults.h"
#include "Torrent/WebSeedProgress.h"

namespace qx::ptp {

class WebSeedWatchPlugin : public libtorrent::torrent_plugin {
 public:
  // What a connection has received and is still owed, as libtorrent counts it.
  struct ConnectionCounts {
    std::int64_t received = 0;  // payload bytes since the connection began
    std::int64_t owed = 0;      // bytes of its requests still outstanding
  };

  class PeerPlugin : public libtorrent::peer_plugin {
   public:
    // counts: reads the connection's counts (none: nothing received, nothing owed);
    // progress: where what the seed brought is counted (none: not counted).
    PeerPlugin(std::int32_t torrent, std::string url, std::shared_ptr<WebSeedFaultQueue> queue,
               std::shared_ptr<WebSeedProgressTable> progress = nullptr,
               std::function<ConnectionCounts()> counts = {})
        : pvt_torrent(torrent),
          pvt_url(std::move(url)),
          pvt_queue(std::move(queue)),
          pvt_progress(std::move(progress)),
          pvt_counts(std::move(counts)) {}

    libtorrent::string_view type() const override { return "qx_web_seed_watch"; }
    // Called on every connection that took part in a piece that failed its hash.
    void on_piece_failed(libtorrent::piece_index_t index) override;
    void on_piece_pass(libtorrent::piece_index_t index) override;
    void on_disconnect(const libtorrent::error_code& error) override;
    // Once a second: what came since, and whether bytes were owed.
    void tick() override;

   private:
    // Adds the payload received since the last count to the table, and the second.
    void pvt_count(const ConnectionCounts& counts, std::uint32_t owedSeconds);

    std::int32_t pvt_torrent;
    std::string pvt_url;
    std::shared_ptr<WebSeedFaultQueue> pvt_queue;
    std::shared_ptr<WebSeedProgressTable> pvt_progress;
    std::function<ConnectionCounts()> pvt_counts;
    std::uint64_t pvt_failedPieces = 0;
    std::uint64_t pvt_passedPieces = 0;
    std::int64_t pvt_counted = 0;  // payload already added to the table
    bool pvt_reported = false;
  };

  WebSeedWatchPlugin(std::int32_t torrent, std::shared_ptr<WebSeedFaultQueue> queue,
                     std::shared_ptr<WebSeedProgressTable> progress = nullptr)
      : pvt_torrent(torrent), pvt_queue(std::move(queue)), pvt_progress(std::move(progress)) {}

  // A watcher for each web seed's connection; none for BitTorrent peers.
  std::shared_ptr<libtorrent::peer_plugin> new_connection(const libtorrent::peer_connection_handle& connection) override;

 private:
  std::int32_t pvt_torrent;
  std::shared_ptr<WebSeedFaultQueue> pvt_queue;
  std::shared_ptr<WebSeedProgressTable> pvt_progress;
};

}  // namespace qx::ptp
