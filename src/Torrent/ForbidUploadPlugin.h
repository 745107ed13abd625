#pragma once
// The session extension of a session started with upload forbidden: every
// BitTorrent peer counts as upload-only for us once its handshake is done, so its
// interest and its requests are never served. (libtorrent 2.0 gives plug-ins no way
// to flag the connection itself; swallowing the two messages has the same effect.)
// The extension stays in the session when a later start allows upload; it then
// lets everything through.
#include <atomic>
#include <libtorrent/extensions.hpp>
#include <libtorrent/peer_connection_handle.hpp>
#include <memory>
#include <utility>

// Whether the running session forbids upload: set by the session at each start, read
// by the extension for every message.
using UploadForbiddenFlag = std::shared_ptr<const std::atomic<bool>>;

class qxPeerForbidUploadPlugin : public libtorrent::peer_plugin {
 public:
  qxPeerForbidUploadPlugin(libtorrent::peer_connection_handle connection, UploadForbiddenFlag forbidden)
      : pvt_connection(std::move(connection)), pvt_forbidden(std::move(forbidden)) {}

  libtorrent::string_view type() const override { return "qx_forbid_upload"; }
  bool on_handshake(libtorrent::span<char const> reserved) override;
  bool on_interested() override;
  bool on_request(const libtorrent::peer_request& request) override;

  // A connection that has failed already is left alone.
  static bool ShouldMarkUploadOnly(bool failed) { return !failed; }
  bool IsUploadOnly() const { return pvt_uploadOnly; }

 private:
  bool pvt_refuses() const { return pvt_uploadOnly && pvt_forbidden->load(); }

  libtorrent::peer_connection_handle pvt_connection;
  UploadForbiddenFlag pvt_forbidden;
  bool pvt_uploadOnly = false;
};

class qxTorrentForbidUploadPlugin : public libtorrent::torrent_plugin {
 public:
  explicit qxTorrentForbidUploadPlugin(UploadForbiddenFlag forbidden) : pvt_forbidden(std::move(forbidden)) {}

  std::shared_ptr<libtorrent::peer_plugin> new_connection(const libtorrent::peer_connection_handle& connection) override;

 private:
  UploadForbiddenFlag pvt_forbidden;
};
