/*
 * Traces failed pieces back to the addresses that sent them. The peer plug-ins note each block's
 * sender in a record shared with the torrent plug-in, which taints those senders in the ban list
 * when the piece fails its check. Banned addresses are disconnected at the handshake, at the next
 * block or at the next tick.
 */
#include "Torrent/PeerBanPlugin.h"

#include <libtorrent/error_code.hpp>
#include <libtorrent/operations.hpp>
#include <libtorrent/peer_request.hpp>

namespace lt = libtorrent;

namespace qx::ptp {

// The address is read from pvt_connection because the parameter has been moved from by then;
// pvt_connection must therefore be declared first.
PeerBanPlugin::PeerPlugin::PeerPlugin(lt::peer_connection_handle connection, std::shared_ptr<Senders> senders,
                                      std::shared_ptr<PeerBanList> bans)
    : pvt_connection(std::move(connection)),
      pvt_address(pvt_connection.remote().address()),
      pvt_senders(std::move(senders)),
      pvt_bans(std::move(bans)) {}

bool PeerBanPlugin::PeerPlugin::pvt_closeWhenBanned() {
  if (!pvt_bans->IsBanned(pvt_address)) return false;
  if (!pvt_connection.is_disconnecting()) {
    pvt_connection.disconnect(lt::errors::peer_banned, lt::operation_t::bittorrent);
  }
  return true;
}

bool PeerBanPlugin::PeerPlugin::on_handshake(lt::span<char const>) {
  pvt_closeWhenBanned();
  return true;
}

bool PeerBanPlugin::PeerPlugin::on_piece(const lt::peer_request& piece, lt::span<char const>) {
  // True drops the block, and a banned sender is not recorded for the piece.
  if (pvt_closeWhenBanned()) return true;
  (*pvt_senders)[piece.piece].insert(pvt_address);
  return false;
}

void PeerBanPlugin::PeerPlugin::tick() { pvt_closeWhenBanned(); }

std::shared_ptr<lt::peer_plugin> PeerBanPlugin::new_connection(const lt::peer_connection_handle& connection) {
  if (connection.type() != lt::connection_type::bittorrent) return nullptr;
  return std::make_shared<PeerPlugin>(connection, pvt_senders, pvt_bans);
}

// Forgets the senders, so a later failure of the same piece blames only those who send it again.
void PeerBanPlugin::on_piece_pass(lt::piece_index_t index) { pvt_senders->erase(index); }

void PeerBanPlugin::on_piece_failed(lt::piece_index_t index) {
  const auto found = pvt_senders->find(index);
  if (found == pvt_senders->end()) return;
  for (const lt::address& address : found->second) pvt_bans->Taint(pvt_torrent, address);
  pvt_senders->erase(found);
}

}  // namespace qx::ptp
