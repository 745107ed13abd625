#pragma once
// The statistics plug-in, added to every torrent: it classifies each peer (by its
// peer id and how it was found) and counts what we download from it into the
// session's per-peer table, which the statistics accumulation folds into the report.
#include <libtorrent/extensions.hpp>
#include <libtorrent/peer_connection_handle.hpp>
#include <libtorrent/peer_info.hpp>
#include <memory>
#include <string>

#include "Torrent/PeerStatsCounter.h"

namespace stats {

// The two letters our own session puts in its peer id.
inline constexpr char kLauncherFingerprint[] = "QX";

// Web seeds are known by their connection: libtorrent 2.0 gives them a peer id too.
PeerClassification ClassifyPeer(const libtorrent::peer_id& id, libtorrent::peer_source_flags_t source,
                                bool webSeed);
// 40 lower-case hex digits of the peer id, "/", then address and port ("[v6]:port").
std::string PeerKey(const libtorrent::peer_id& id, const libtorrent::tcp::endpoint& endpoint);
// The download totals are payload bytes: libtorrent 2.0 tells a plug-in no per-peer
// protocol totals, so both counts hold the payload.
PeerSnapshot SnapshotOf(const libtorrent::peer_info& info);

class TorrentPlugin : public libtorrent::torrent_plugin {
 public:
  class PeerPlugin : public libtorrent::peer_plugin {
   public:
    PeerPlugin(libtorrent::peer_connection_handle connection, std::shared_ptr<PeerStatsStore> store)
        : pvt_connection(std::move(connection)), pvt_counter(std::move(store)) {}
    ~PeerPlugin() override;

    libtorrent::string_view type() const override { return "qx_stats"; }
    bool on_unchoke() override;
    void on_piece_pass(libtorrent::piece_index_t index) override;
    void on_piece_failed(libtorrent::piece_index_t index) override;
    void on_disconnect(const libtorrent::error_code& error) override;

   private:
    // False when the connection is gone.
    bool pvt_snapshot(PeerSnapshot& snapshot) const;

    libtorrent::peer_connection_handle pvt_connection;
    PeerStatsCounter pvt_counter;
  };

  explicit TorrentPlugin(std::shared_ptr<PeerStatsStore> store) : pvt_store(std::move(store)) {}

  std::shared_ptr<libtorrent::peer_plugin> new_connection(const libtorrent::peer_connection_handle& connection) override;

 private:
  std::shared_ptr<PeerStatsStore> pvt_store;
};

}  // namespace stats
