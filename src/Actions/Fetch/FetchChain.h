#pragma once
// The one way a file is fetched, for an update's volume and a repair's original
// alike. BitTorrent first: its torrent file "<name>.torrent", then the torrent,
// which downloads into "<name>.download" and renames it to "<name>" when whole;
// HTTP after it, into "<name>" itself, resumed from what that holds. A source that
// fails hands the file on to HTTP unless the settings allow BitTorrent only or the
// failure is one no other source mends. A file with a listed checksum goes into
// place only when its content has it (VerifyAndPlace). The caller keeps each
// file's FetchState and asks the chain which source it goes to next.
#include <cstdint>
#include <optional>

#include "Actions/Fetch/FetchJob.h"
#include "Actions/Run/FetchSettings.h"
#include "Actions/Run/FetchStage.h"
#include "Base/qxString.h"

class FetchChain {
 public:
  explicit FetchChain(const FetchSettings& settings = {}) : pvt_settings(settings) {}

  // The files on disk of a fetch of the named file into the folder, from the
  // address (its only web seed; its torrent file beside it, with ".torrent").
  static FetchJob Job(const qx::String& folder, const qx::String& name, std::uint64_t size, const qx::String& url);
  // The names on disk: the fetched file in the folder, and beside it its torrent
  // file and its download while it is partial.
  static qx::String FilePath(const qx::String& folder, const qx::String& name);
  static qx::String TorrentPath(const qx::String& file) { return file + L".torrent"; }
  static qx::String PartialPath(const qx::String& file) { return file + L".download"; }

  // Where a file starts: its torrent file, when it has one and BitTorrent is
  // allowed; else HTTP, looked at first when the caller looks.
  FetchSource Entry(bool hasTorrent, bool probeFirst = false) const;
  // After the source failed the file (final: a failure no other source mends):
  // the source it goes on to, or nothing when the chain gives it up.
  std::optional<FetchSource> AfterFailure(FetchSource failed, bool final = false, bool probeFirst = false) const;
  // Whether a failed BitTorrent source hands its files on to HTTP, and the log
  // level of such a failure.
  bool FallsBack(bool final = false) const { return pvt_settings.FallsBack(final); }
  std::int32_t FailureLevel(bool final = false) const { return pvt_settings.FailureLevel(final); }

  const FetchSettings& Settings() const { return pvt_settings; }

 private:
  FetchSettings pvt_settings;
};
