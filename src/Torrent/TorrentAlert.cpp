#include "Torrent/TorrentAlert.h"

#include <libtorrent/alert_types.hpp>

#include "Torrent/Torrents.h"

namespace lt = libtorrent;

namespace qx::ptp {
namespace {

lt::sha1_hash V1OrBest(const lt::info_hash_t& hashes) { return hashes.has_v1() ? hashes.v1 : hashes.get_best(); }

}  // namespace

TorrentAlert TorrentAlert::CopyOf(const lt::alert& alert) {
  TorrentAlert copy;
  copy.type = alert.type();
  copy.category = alert.category();
  copy.what = alert.what();
  copy.message = alert.message();
  if (const auto* a = dynamic_cast<const lt::torrent_alert*>(&alert)) {
    copy.torrent = Torrents::TorrentId(a->handle);
  }
  if (const auto* a = lt::alert_cast<lt::torrent_removed_alert>(&alert)) {
    copy.infoHash = V1OrBest(a->info_hashes);
  } else if (const auto* a = lt::alert_cast<lt::url_seed_alert>(&alert)) {
    copy.error = a->error;
    copy.text = a->server_url();
  } else if (const auto* a = lt::alert_cast<lt::file_error_alert>(&alert)) {
    copy.error = a->error;
    copy.text = a->filename();
  } else if (const auto* a = lt::alert_cast<lt::file_renamed_alert>(&alert)) {
    copy.index = static_cast<int>(a->index);
    copy.text = a->new_name();
  } else if (const auto* a = lt::alert_cast<lt::file_rename_failed_alert>(&alert)) {
    copy.index = static_cast<int>(a->index);
    copy.error = a->error;
  } else if (const auto* a = lt::alert_cast<lt::hash_failed_alert>(&alert)) {
    copy.index = static_cast<int>(a->piece_index);
  } else if (const auto* a = lt::alert_cast<lt::piece_finished_alert>(&alert)) {
    copy.index = static_cast<int>(a->piece_index);
  } else if (const auto* a = lt::alert_cast<lt::state_changed_alert>(&alert)) {
    copy.state = static_cast<int>(a->state);
    copy.previousState = static_cast<int>(a->prev_state);
  } else if (const auto* a = lt::alert_cast<lt::torrent_error_alert>(&alert)) {
    copy.error = a->error;
    copy.text = a->filename();
  } else if (const auto* a = lt::alert_cast<lt::peer_error_alert>(&alert)) {
    copy.error = a->error;
  } else if (const auto* a = lt::alert_cast<lt::peer_disconnected_alert>(&alert)) {
    copy.error = a->error;
  } else if (const auto* a = lt::alert_cast<lt::listen_succeeded_alert>(&alert)) {
    copy.port = a->port;
    copy.text = a->address.to_string();
  } else if (const auto* a = lt::alert_cast<lt::listen_failed_alert>(&alert)) {
    copy.error = a->error;
    copy.port = a->port;
    copy.text = a->listen_interface();
  }
  return copy;
}

}  // namespace qx::ptp
