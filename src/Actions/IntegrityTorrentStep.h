#pragma once
// The BitTorrent downloads of the originals: one torrent per content, whose
// download is copied to every other file of the same content. The files a
// torrent does not bring go to the HTTP step.
#include <cstdint>
#include <deque>
#include <libtorrent/sha1_hash.hpp>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Actions/IntegrityCheckState.h"
#include "Actions/IntegrityStep.h"
#include "Actions/TorrentFetch.h"

class IntegrityTorrentStep : public IntegrityStep {
 public:
  explicit IntegrityTorrentStep(IntegrityCheckState& state) : pvt_state(state) {}

  StepResult Run() override;

 private:
  using InfoHash = libtorrent::sha1_hash;
  struct HashEntry {
    std::optional<std::int32_t> torrentId;
    IntegrityFile* file = nullptr;
  };

  // Groups the files by content; false when no file has a torrent.
  bool pvt_Begin();
  void pvt_GroupByInfoHash();
  // Adds torrents while slots are free; false when one is refused and no other way is allowed.
  bool pvt_AddTorrents();
  // The torrent of the file: its id, -1 when the session refused it, nothing when
  // the file was passed over.
  std::optional<std::int32_t> pvt_AddTorrent(IntegrityFile& file);
  // Whether the downloads go on after the event.
  bool pvt_OnEvent(const TorrentFetch::Event& event);
  // The files of the torrent's content that wait for it go to the HTTP step.
  void pvt_FallBackToHttp(std::optional<std::int32_t> torrentId);
  void pvt_OnComplete(std::int32_t torrentId);
  // Puts a copy of the finished download in place of another file of its content.
  void pvt_CopyDownload(const qx::String& source, std::optional<std::uint32_t>& sourceSum, IntegrityFile& other);
  void pvt_PostProgress();

  IntegrityCheckState& pvt_state;
  std::unique_ptr<TorrentFetch> pvt_fetch;
  std::map<std::uint32_t, IntegrityFile*> pvt_pending;
  std::deque<InfoHash> pvt_pendingInfoHashes;
  std::map<InfoHash, std::vector<HashEntry>> pvt_filesByInfoHash;
  // The failure that ended the downloads said the disk is full.
  bool pvt_diskFull = false;
};
