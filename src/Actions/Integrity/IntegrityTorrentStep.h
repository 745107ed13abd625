#pragma once
// The BitTorrent downloads of the originals, driven by FetchRun: one torrent per
// content, whose download is copied to every other file of the same content.
// The files a torrent does not bring go to the HTTP step.
#include <cstddef>
#include <cstdint>
#include <libtorrent/sha1_hash.hpp>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Actions/Fetch/FetchRun.h"
#include "Actions/Integrity/IntegrityCheckState.h"
#include "Actions/Integrity/IntegrityStep.h"

class IntegrityTorrentStep : public IntegrityStep, private FetchListener {
 public:
  explicit IntegrityTorrentStep(IntegrityCheckState& state) : pvt_state(state) {}
  ~IntegrityTorrentStep() override;

  StepResult Run() override;

 private:
  using InfoHash = libtorrent::sha1_hash;

  // Groups the files by content, the fetch's files in that order; false when no file has a torrent.
  bool pvt_Begin();
  // The files of the torrent's content that wait for it (of every torrent: none) go to the HTTP step.
  void pvt_FallBackToHttp(std::optional<std::size_t> torrent);
  // Puts a copy of the finished download in place of another file of its content.
  void pvt_CopyDownload(const qx::String& source, std::optional<std::uint32_t>& sourceSum, IntegrityFile& other);

  bool TorrentAdmitted(std::size_t file) override;
  void TorrentAdded(std::size_t file) override;
  void TorrentRefused(std::size_t file, bool fellBack) override;
  void TorrentNews(std::optional<std::size_t> file, const qx::Alert& alert) override;
  void TorrentComplete(std::size_t file, const qx::Alert& alert) override;
  void TorrentFailed(std::size_t file, const qx::Alert& alert, bool final) override;
  bool SessionFailed(std::int32_t id, const qx::Alert& alert) override;
  void Progress(const FetchProgress& progress) override;

  IntegrityCheckState& pvt_state;
  std::unique_ptr<FetchRun> pvt_fetch;
  // By the fetch's index: the file, its content, and the file whose torrent brings it.
  std::vector<IntegrityFile*> pvt_files;
  std::vector<InfoHash> pvt_hashes;
  std::vector<std::optional<std::size_t>> pvt_torrentFor;
  // Of each content: the file whose torrent brings it, once added.
  std::map<InfoHash, std::size_t> pvt_torrentOf;
  // A refused torrent that may not fall back ended the downloads.
  bool pvt_refused = false;
};
