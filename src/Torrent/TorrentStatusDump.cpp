/*
 * Builds the text report of a running session. GetStatusText writes a table of session totals,
 * then appends a block from TorrentStatusText for each torrent, whose peers go through the small
 * helpers that turn numbers and flag bits into words, letters and sizes. The lock is held for the
 * whole dump while libtorrent is asked for live state, so other users of the lock wait until it
 * ends.
 */
#include "Torrent/TorrentStatusDump.h"

#include <libtorrent/session.hpp>
#include <libtorrent/torrent_status.hpp>
#include <limits>
#include <vector>

#include "Base/qxTextHelpers.h"
#include "Base/qxTextTable.h"
#include "Torrent/Torrents.h"

namespace lt = libtorrent;

namespace qx::ptp {

// The numbers are those of lt::torrent_status::state_t, which TorrentStatusText casts to an
// integer, so the cases must keep step with that enum.
String TorrentStateName(std::int32_t state) {
  switch (state) {
    case 0: return L"queued for checking";
    case 1: return L"checking files";
    case 2: return L"downloading metadata";
    case 3: return L"downloading";
    case 4: return L"finished";
    case 5: return L"seeding";
    case 6: return L"allocating";
    case 7: return L"checking_resume_data";
    default: return L"unknown";
  }
}

String ConnectionTypeName(std::int32_t type) {
  switch (type) {
    case CONNECTION_STANDARD: return L"standard bittorent";
    case CONNECTION_WEB_SEED: return L"web seed";
    case CONNECTION_HTTP_SEED: return L"http seed";
    case CONNECTION_UTP: return L"bittorent utp";
    default: return L"unknown";
  }
}

// uTP is a property of the socket and not of the connection type, so it is read from the flags,
// and only after both seed kinds are ruled out.
std::int32_t ConnectionKindOf(const lt::peer_info& peer) {
  if (peer.connection_type & lt::peer_info::web_seed) return CONNECTION_WEB_SEED;
  if (peer.connection_type & lt::peer_info::http_seed) return CONNECTION_HTTP_SEED;
  if (peer.flags & lt::peer_info::utp_socket) return CONNECTION_UTP;
  return CONNECTION_STANDARD;
}

// A letter is read by its position: 'r' in sixth place is a remote connection, in tenth a read
// held by the rate limiter. An interesting remote seed with extensions, upload only and reading
// from the network, gives "I...ers..R..U".
String PeerFlagsText(const lt::peer_info& peer) {
  const auto flag = [&peer](lt::peer_flags_t bit, wchar_t set, wchar_t clear) {
    return (peer.flags & bit) ? set : clear;
  };
  // Lower case means waiting for the rate limiter, upper case waiting for the network. The limiter
  // is tested first and wins if both bits are set; any other state, such as waiting for the disk,
  // shows as a dot.
  const auto bandwidth = [](lt::bandwidth_state_flags_t state, wchar_t limit, wchar_t network) {
    if (state & lt::peer_info::bw_limit) return limit;
    if (state & lt::peer_info::bw_network) return network;
    return L'.';
  };
  String text;
  text += flag(lt::peer_info::interesting, L'I', L'.');
  text += flag(lt::peer_info::choked, L'C', L'.');
  text += flag(lt::peer_info::remote_interested, L'i', L'.');
  text += flag(lt::peer_info::remote_choked, L'c', L'.');
  text += flag(lt::peer_info::supports_extensions, L'e', L'.');
  text += flag(lt::peer_info::local_connection, L'l', L'r');
  text += flag(lt::peer_info::seed, L's', L'.');
  text += flag(lt::peer_info::on_parole, L'p', L'.');
  text += flag(lt::peer_info::optimistic_unchoke, L'O', L'.');
  text += bandwidth(peer.read_state, L'r', L'R');
  text += bandwidth(peer.write_state, L'w', L'W');
  text += flag(lt::peer_info::snubbed, L'S', L'.');
  text += flag(lt::peer_info::upload_only, L'U', L'D');
  return text;
}

// Each source keeps its place, so a peer found through both the tracker and DHT reads "T_D___".
String PeerSourceText(lt::peer_source_flags_t source) {
  const auto letter = [source](lt::peer_source_flags_t bit, wchar_t set) { return (source & bit) ? set : L'_'; };
  String text;
  text += letter(lt::peer_info::tracker, L'T');
  text += letter(lt::peer_info::pex, L'P');
  text += letter(lt::peer_info::dht, L'D');
  text += letter(lt::peer_info::lsd, L'L');
  text += letter(lt::peer_info::resume_data, L'R');
  text += letter(lt::peer_info::incoming, L'I');
  return text;
}

String FormatSize64(std::uint64_t bytes, const wchar_t* suffix) {
  // The bound makes the cast to 32 bits lossless: 4294967295 still goes to FormatSize, while
  // 4294967296 is written below as "4096.00MB".
  if (bytes <= std::numeric_limits<std::uint32_t>::max()) {
    return qx::utils::FormatSize(static_cast<std::uint32_t>(bytes), suffix);
  }
  return String::Format(L"%.2fMB%s", static_cast<double>(bytes) / 1048576.0, suffix ? suffix : L"");
}

String Torrents::GetStatusText() {
  // GetSessionStatus and TorrentStatusText take this lock again on the same thread, so it has to
  // be a recursive one.
  std::lock_guard lock(pvt_lock);
  if (pvt_state.Load() != STATE_RUNNING || !pvt_holder || !pvt_holder->session) return L"Torrent is stopped\r\n";
  lt::session& session = *pvt_holder->session;
  SessionStatus status;
  // The result needs no test: the call refuses only on the conditions checked above, under the
  // same lock. Its byte totals include torrents already removed; its rates and peer count cover
  // the listed ones only.
  GetSessionStatus(status);
  String text = L"Torrent information:\r\n";
  qx::utils::TextTable table;
  table.AddRow({L"State", L"Port", L"Connections", L"Download rate", L"Downloaded", L"Upload rate", L"Uploaded"});
  table.AddRow({session.is_paused() ? L"paused" : L"running", std::to_wstring(session.listen_port()),
                std::to_wstring(status.num_peers), FormatSize64(status.download_rate, L"/s"),
                FormatSize64(status.total_download), FormatSize64(status.upload_rate, L"/s"),
                FormatSize64(status.total_upload)});
  text += table.ToString();
  for (const lt::torrent_handle& handle : session.get_torrents()) {
    // The try sits inside the loop so that a vanished torrent costs only its own block. The text
    // is appended after the call returns, so no half-built table gets in.
    try {
      text += TorrentStatusText(handle);
    } catch (const lt::system_error&) {
      // A torrent that goes away while it is described is left out.
    }
  }
  return text;
}

String Torrents::TorrentStatusText(const lt::torrent_handle& handle) {
  std::lock_guard lock(pvt_lock);
  // The torrent can still go away after this test; the calls below then throw lt::system_error,
  // which GetStatusText catches.
  if (!handle.is_valid()) return {};
  // The name is filled in only when its flag is asked for, which all() does.
  const lt::torrent_status status = handle.status(lt::status_flags_t::all());
  String name(status.name.c_str());
  // The listed entry's name wins, since AddTorrent may have been given one that differs from the
  // torrent's own. The latter remains for a torrent that has no entry.
  if (pvt_holder) {
    const auto found = pvt_holder->torrents.find(TorrentId(handle));
    if (found != pvt_holder->torrents.end()) name = found->second->name;
  }
  qx::utils::TextTable table;
  table.AddRow({L"Name", L"State", L"Download rate", L"Downloaded"});
  table.AddRow({name, TorrentStateName(static_cast<std::int32_t>(status.state)),
                FormatSize64(static_cast<std::uint64_t>(status.download_rate), L"/s"),
                FormatSize64(static_cast<std::uint64_t>(status.total_download))});
  String text = table.ToString();

  std::vector<lt::peer_info> peers;
  handle.get_peer_info(peers);
  // Without peers the block ends here, with no heading over an empty table.
  if (peers.empty()) return text;
  text += L"Peers:\r\n";
  qx::utils::TextTable peerTable;
  peerTable.AddRow({L"Download rate", L"Downloaded", L"Upload rate", L"Uploaded", L"Source", L"Flags",
                    L"Connection type", L"IP"});
  // Cells are matched to the headings by order alone, so a column added or moved above must change
  // here too.
  for (const lt::peer_info& peer : peers) {
    peerTable.AddRow({FormatSize64(static_cast<std::uint64_t>(peer.down_speed), L"/s"),
                      FormatSize64(static_cast<std::uint64_t>(peer.total_download)),
                      FormatSize64(static_cast<std::uint64_t>(peer.up_speed), L"/s"),
                      FormatSize64(static_cast<std::uint64_t>(peer.total_upload)), PeerSourceText(peer.source),
                      PeerFlagsText(peer), ConnectionTypeName(ConnectionKindOf(peer)),
                      qx::utils::WidenString(peer.ip.address().to_string())});
  }
  return text + peerTable.ToString();
}

}  // namespace qx::ptp
