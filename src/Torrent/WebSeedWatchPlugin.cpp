#include "Torrent/WebSeedWatchPlugin.h"

#include <libtorrent/peer_connection.hpp>
#include <libtorrent/web_connection_base.hpp>

namespace lt = libtorrent;

namespace qx::ptp {

std::shared_ptr<lt::peer_plugin> WebSeedWatchPlugin::new_connection(const lt::peer_connection_handle& connection) {
  const lt::connection_type type = connection.type();
  if (type != lt::connection_type::url_seed && type != lt::connection_type::http_seed) return nullptr;
  // A web seed's connection knows its URL; the handle does not tell it.
  const std::shared_ptr<lt::peer_connection> native = connection.native_handle();
  if (!native) return nullptr;
  const std::string url = static_cast<const lt::web_connection_base*>(native.get())->url();
  // The plug-in lives as long as its connection, which it must not keep alive.
  const std::weak_ptr<lt::peer_connection> weak = native;
  return std::make_shared<PeerPlugin>(pvt_torrent, url, pvt_queue, pvt_progress, [weak]() -> ConnectionCounts {
    const std::shared_ptr<lt::peer_connection> alive = weak.lock();
    if (!alive) return {};
    return {alive->statistics().total_payload_download(), alive->outstanding_bytes()};
  });
}

void WebSeedWatchPlugin::PeerPlugin::on_piece_failed(lt::piece_index_t) { ++pvt_failedPieces; }

void WebSeedWatchPlugin::PeerPlugin::on_piece_pass(lt::piece_index_t) {
  ++pvt_passedPieces;
  if (pvt_progress) pvt_progress->Add(pvt_torrent, pvt_url, {0, 1, 0});
}

void WebSeedWatchPlugin::PeerPlugin::tick() {
  if (!pvt_counts) return;
  const ConnectionCounts counts = pvt_counts();
  pvt_count(counts, counts.owed > 0 ? 1 : 0);
}

void WebSeedWatchPlugin::PeerPlugin::pvt_count(const ConnectionCounts& counts, std::uint32_t owedSeconds) {
  const std::int64_t more = counts.received > pvt_counted ? counts.received - pvt_counted : 0;
  pvt_counted += more;
  if (pvt_progress && (more > 0 || owedSeconds > 0)) pvt_progress->Add(pvt_torrent, pvt_url, {more, 0, owedSeconds});
}

void WebSeedWatchPlugin::PeerPlugin::on_disconnect(const lt::error_code& error) {
  if (pvt_reported) return;
  const ConnectionCounts counts = pvt_counts ? pvt_counts() : ConnectionCounts{};
  pvt_count(counts, 0);
  // libtorrent closes a connection for corrupt pieces once it holds it to blame: it
  // alone sent a failed piece, or it took part in too many.
  const std::optional<WebSeedFault::Kind> fault = FaultOfClosedWebSeed(error, pvt_failedPieces, counts.owed);
  if (!fault) return;
  pvt_reported = true;
  WebSeedFault posted{pvt_torrent, pvt_url, *fault, pvt_passedPieces};
  if (*fault == WebSeedFault::Kind::ShortAnswer) posted.missingBytes = counts.owed;
  pvt_queue->Post(std::move(posted));
}

}  // namespace qx::ptp
