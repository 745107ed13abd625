/*
 * Marks a connection upload-only at its handshake and from then on swallows the peer's interest
 * and requests while the shared flag forbids upload.
 */
#include "Torrent/ForbidUploadPlugin.h"

namespace lt = libtorrent;

bool qxPeerForbidUploadPlugin::on_handshake(lt::span<char const>) {
  if (pvt_connection.native_handle() && ShouldMarkUploadOnly(pvt_connection.failed())) pvt_uploadOnly = true;
  return true;
}

// True tells libtorrent that the message is dealt with, so it does not act on it.
bool qxPeerForbidUploadPlugin::on_interested() { return pvt_refuses(); }

bool qxPeerForbidUploadPlugin::on_request(const lt::peer_request&) { return pvt_refuses(); }

std::shared_ptr<lt::peer_plugin> qxTorrentForbidUploadPlugin::new_connection(const lt::peer_connection_handle& connection) {
  return std::make_shared<qxPeerForbidUploadPlugin>(connection, pvt_forbidden);
}
