#pragma once
// One libtorrent alert, copied. libtorrent 2.0 keeps its alerts only until the next
// pop, so the session hands out these copies of what callers read: the alert's
// kind, its torrent's id and its texts, and the few fields of the alerts that the
// download action handles.
#include <cstdint>
#include <string>

#include <libtorrent/alert.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/sha1_hash.hpp>

namespace qx::ptp {

struct TorrentAlert {
  int type = 0;  // libtorrent's alert_type of the alert's class
  libtorrent::alert_category_t category;
  std::int32_t torrent = -1;  // the torrent's id; -1 for the session's own alerts
  libtorrent::sha1_hash infoHash;  // torrent_removed_alert: the torrent that is gone
  std::string what;
  std::string message;
  libtorrent::error_code error;  // alerts that report a failure
  // url_seed_alert: the web seed; file_error_alert: the file; file_renamed_alert:
  // the new name; listen alerts: the interface.
  std::string text;
  // file alerts: the file's index; hash_failed_alert and piece_finished_alert: the piece.
  int index = -1;
  int port = 0;         // listen_succeeded_alert
  // url_seed_alert: the HTTP status the web seed answered with; 0 when it failed
  // without an answer.
  int status = 0;
  int state = -1;       // state_changed_alert: torrent_status::state_t
  int previousState = -1;

  template <typename T>
  bool Is() const {
    return type == T::alert_type;
  }

  static TorrentAlert CopyOf(const libtorrent::alert& alert);
};

}  // namespace qx::ptp
