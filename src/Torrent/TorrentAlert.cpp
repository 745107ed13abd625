/*
 * Copies a libtorrent alert into a plain value that owns its strings, so it stays usable after
 * libtorrent frees the alert. The fields common to all alerts are filled first, then the torrent's
 * id, then the fields of the one concrete type that matches. An alert of any other type keeps the
 * defaults there, such as -1 for the index.
 */
#include "Torrent/TorrentAlert.h"

#include <charconv>
#include <cstring>
#include <libtorrent/alert_types.hpp>

#include "Torrent/Torrents.h"

namespace lt = libtorrent;

namespace qx::ptp {
namespace {

// A hybrid torrent has both hashes and is known here by its v1 hash; a v2-only one gets its
// SHA-256 hash cut to 20 bytes.
lt::sha1_hash V1OrBest(const lt::info_hash_t& hashes) { return hashes.has_v1() ? hashes.v1 : hashes.get_best(); }

// A web seed that answered with an error status says so in the alert's message,
// the status first ("404 Not Found"); one that failed otherwise carries an error code.
int StatusOf(const lt::url_seed_alert& alert) {
  if (alert.error) return 0;
  const char* text = alert.error_message();
  int status = 0;
  // Parsing stops at the first character that is no digit, so "404 Not Found" gives 404; a text
  // that does not begin with a number leaves the status at 0.
  std::from_chars(text, text + std::strlen(text), status);
  return status;
}

}  // namespace

TorrentAlert TorrentAlert::CopyOf(const lt::alert& alert) {
  TorrentAlert copy;
  copy.type = alert.type();
  copy.category = alert.category();
  copy.what = alert.what();
  copy.message = alert.message();
  // torrent_alert is a base class, which alert_cast cannot find because it compares the exact
  // alert type; hence the dynamic_cast here and alert_cast for the concrete types below.
  if (const auto* a = dynamic_cast<const lt::torrent_alert*>(&alert)) {
    copy.torrent = Torrents::TorrentId(a->handle);
  }
  if (const auto* removed = lt::alert_cast<lt::torrent_removed_alert>(&alert)) {
    copy.infoHash = V1OrBest(removed->info_hashes);
  } else if (const auto* seed = lt::alert_cast<lt::url_seed_alert>(&alert)) {
    // Both ways of failing are kept apart: with an error code set the status stays 0, otherwise it
    // comes from the server's message.
    copy.error = seed->error;
    copy.text = seed->server_url();
    copy.status = StatusOf(*seed);
  } else if (const auto* fileError = lt::alert_cast<lt::file_error_alert>(&alert)) {
    copy.error = fileError->error;
    copy.text = fileError->filename();
  } else if (const auto* renamed = lt::alert_cast<lt::file_renamed_alert>(&alert)) {
    copy.index = static_cast<int>(renamed->index);
    copy.text = renamed->new_name();
  } else if (const auto* renameFailed = lt::alert_cast<lt::file_rename_failed_alert>(&alert)) {
    copy.index = static_cast<int>(renameFailed->index);
    copy.error = renameFailed->error;
  } else if (const auto* hashFailed = lt::alert_cast<lt::hash_failed_alert>(&alert)) {
    copy.index = static_cast<int>(hashFailed->piece_index);
  } else if (const auto* finished = lt::alert_cast<lt::piece_finished_alert>(&alert)) {
    copy.index = static_cast<int>(finished->piece_index);
  } else if (const auto* changed = lt::alert_cast<lt::state_changed_alert>(&alert)) {
    copy.state = static_cast<int>(changed->state);
    // Kept with the new state so that a reader can tell which transition took place.
    copy.previousState = static_cast<int>(changed->prev_state);
  } else if (const auto* torrentError = lt::alert_cast<lt::torrent_error_alert>(&alert)) {
    copy.error = torrentError->error;
    copy.text = torrentError->filename();
  } else if (const auto* peerError = lt::alert_cast<lt::peer_error_alert>(&alert)) {
    copy.error = peerError->error;
  } else if (const auto* disconnected = lt::alert_cast<lt::peer_disconnected_alert>(&alert)) {
    copy.error = disconnected->error;
  } else if (const auto* listening = lt::alert_cast<lt::listen_succeeded_alert>(&alert)) {
    copy.port = listening->port;
    copy.text = listening->address.to_string();
  } else if (const auto* listenFailed = lt::alert_cast<lt::listen_failed_alert>(&alert)) {
    copy.error = listenFailed->error;
    copy.port = listenFailed->port;
    copy.text = listenFailed->listen_interface();
  }
  return copy;
}

}  // namespace qx::ptp
