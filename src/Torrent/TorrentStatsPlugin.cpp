/*
 * Feeds what libtorrent's peer callbacks report into a counter kept per connection. new_connection
 * gives a connection its own PeerPlugin, and they share the torrent plug-in's store. Most
 * callbacks take a fresh snapshot (key, class, payload total) and hand it to the counter; when the
 * connection is gone there is no snapshot and the counter is left alone.
 */
#include "Torrent/TorrentStatsPlugin.h"

#include <boost/algorithm/hex.hpp>
#include <cctype>

#include "Torrent/PeerStatsTable.h"

namespace lt = libtorrent;

namespace stats {

// Letter case decides between two branches: an id starting "-qx" matches the launcher letters as
// "-QX" does, while "-lt" must be lower case and "-LT" ends as PEER_TYPE_OTHER.
PeerClassification ClassifyPeer(const lt::peer_id& id, lt::peer_source_flags_t source, bool webSeed) {
  PeerClassification result;
  const char* bytes = id.data();
  const auto upper = [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); };
  const bool launcher = upper(bytes[1]) == kLauncherFingerprint[0] && upper(bytes[2]) == kLauncherFingerprint[1];
  if (!webSeed && launcher) {
    result.type = PEER_TYPE_LAUNCHER;
    result.sourceClass = PEER_SOURCE_P2P;
  } else if (webSeed || bytes[0] == 0) {
    result.type = PEER_TYPE_WEB_SEEDS;
    result.sourceClass = PEER_SOURCE_CDN;
  } else if (bytes[1] == 'l' && bytes[2] == 't') {
    result.type = PEER_TYPE_STATIC_SEEDS;
    result.sourceClass = PEER_SOURCE_STATIC_SEEDS;
  } else {
    result.type = PEER_TYPE_OTHER;
    result.sourceClass = PEER_SOURCE_P2P;
  }
  // A source can hold several bits, so the order of these tests is a ranking: tracker and DHT
  // together give tracker. A peer known only from resume data or an incoming connection gets
  // PEER_PROVIDER_NONE.
  if (result.type == PEER_TYPE_WEB_SEEDS) {
    result.provider = PEER_PROVIDER_NONE;
  } else if (source & lt::peer_info::tracker) {
    result.provider = PEER_PROVIDER_TRACKER;
  } else if (source & lt::peer_info::dht) {
    result.provider = PEER_PROVIDER_DHT;
  } else if (source & lt::peer_info::pex) {
    result.provider = PEER_PROVIDER_PEER_EXCHANGE;
  } else if (source & lt::peer_info::lsd) {
    result.provider = PEER_PROVIDER_LSD;
  } else {
    result.provider = PEER_PROVIDER_NONE;
  }
  return result;
}

std::string PeerKey(const lt::peer_id& id, const lt::tcp::endpoint& endpoint) {
  std::string key;
  boost::algorithm::hex_lower(id.data(), id.data() + id.size(), std::back_inserter(key));
  const lt::address address = endpoint.address();
  const std::string port = std::to_string(endpoint.port());
  key += '/';
  key += address.is_v6() ? "[" + address.to_string() + "]:" + port : address.to_string() + ":" + port;
  return key;
}

PeerSnapshot SnapshotOf(const lt::peer_info& info) {
  PeerSnapshot snapshot;
  snapshot.key = PeerKey(info.pid, info.ip);
  const bool webSeed = (info.connection_type & (lt::peer_info::web_seed | lt::peer_info::http_seed)) != lt::connection_type_t{};
  snapshot.classification = ClassifyPeer(info.pid, info.source, webSeed);
  snapshot.cleanBytes = info.total_download;
  snapshot.bytes = info.total_download;
  return snapshot;
}

std::shared_ptr<lt::peer_plugin> TorrentPlugin::new_connection(const lt::peer_connection_handle& connection) {
  return std::make_shared<PeerPlugin>(connection, pvt_store);
}

TorrentPlugin::PeerPlugin::~PeerPlugin() {
  // The connection has normally said goodbye through on_disconnect; if it still
  // exists, count what is left.
  PeerSnapshot now;
  if (pvt_snapshot(now)) pvt_counter.OnClose(now);
}

// The handle does not keep the connection alive, so it is tested before use. On false the snapshot
// is left as it was, and callers must not count it.
bool TorrentPlugin::PeerPlugin::pvt_snapshot(PeerSnapshot& snapshot) const {
  if (!pvt_connection.native_handle()) return false;
  lt::peer_info info;
  pvt_connection.get_peer_info(info);
  snapshot = SnapshotOf(info);
  return true;
}

bool TorrentPlugin::PeerPlugin::on_unchoke() {
  PeerSnapshot now;
  if (!pvt_counter.IsStarted() && pvt_snapshot(now)) pvt_counter.OnUnchoke(now);
  // True would tell libtorrent that the message is dealt with and keep it from its own handling.
  return false;
}

void TorrentPlugin::PeerPlugin::on_piece_pass(lt::piece_index_t) {
  PeerSnapshot now;
  if (pvt_snapshot(now)) pvt_counter.OnPiecePass(now);
}

// Needs no snapshot, so a failure is counted even when the connection is gone.
void TorrentPlugin::PeerPlugin::on_piece_failed(lt::piece_index_t) { pvt_counter.OnPieceFailed(); }

void TorrentPlugin::PeerPlugin::on_disconnect(const lt::error_code&) {
  PeerSnapshot now;
  if (pvt_snapshot(now)) pvt_counter.OnClose(now);
}

}  // namespace stats
