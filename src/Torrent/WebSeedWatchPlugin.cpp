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
  return std::make_shared<PeerPlugin>(pvt_torrent, url, pvt_queue);
}

void WebSeedWatchPlugin::PeerPlugin::on_piece_failed(lt::piece_index_t) { ++pvt_failedPieces; }

void WebSeedWatchPlugin::PeerPlugin::on_piece_pass(lt::piece_index_t) { ++pvt_passedPieces; }

void WebSeedWatchPlugin::PeerPlugin::on_disconnect(const lt::error_code& error) {
  // libtorrent closes a connection for corrupt pieces once it holds it to blame: it
  // alone sent a failed piece, or it took part in too many.
  if (pvt_reported) return;
  const std::optional<WebSeedFault::Kind> fault = FaultOfClosedWebSeed(error, pvt_failedPieces);
  if (!fault) return;
  pvt_reported = true;
  pvt_queue->Post({pvt_torrent, pvt_url, *fault, pvt_passedPieces});
}

}  // namespace qx::ptp
