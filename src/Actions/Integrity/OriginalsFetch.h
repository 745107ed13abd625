#pragma once
// The damaged files of a check as the files of one FetchRun, and what the repair
// does of its own between and after the fetch's sources: one torrent per content,
// a finished download copied to the other files of its content, every original
// into place only with its listed content, and the final check that every listed
// file is valid.
//
// The fetch finds each file's source first: its torrent file from the update
// service, or a look at the file itself over HTTP (HEAD) when the transport is HTTP
// or the torrent file cannot be had; a few are on the wire at once, and the log
// names a window of them ahead, by number. Once a torrent file runs out of time, the
// torrent files' origin is taken as too slow for the others: they are looked at
// over HTTP at once, so a slow origin holds the check for one deadline, not one per
// file. Each look has its own deadline, so a slow service that keeps answering is
// asked about every file; one that lets a look run out of time while it has
// answered none for as long is taken as stalled: the looks not yet answered are not
// sent, and their files stay unrepaired, as when a look fails. Then the torrents,
// with the file's address as web seed; then the BitTorrent downloads are put in
// place, and the rest comes over HTTP, one file after another with one attempt
// each, an earlier download of the right content used as it is and a shorter one
// resumed. The fetch's facts go to the run's sink, which words them.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <libtorrent/sha1_hash.hpp>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Actions/Fetch/FetchRun.h"
#include "Actions/Integrity/IntegrityFile.h"
#include "Actions/Run/UpdateContext.h"
#include "Actions/Run/UpdateError.h"
#include "Base/qxAlert.h"
#include "Base/qxString.h"
#include "Torrent/ProgressMeter.h"

class OriginalsFetch {
 public:
  // How the files to come over HTTP stand before their transfers.
  enum class HttpQueue { Empty, Queued, Failed };

  // files: every listed file as the comparison left it; totalBytes: those of the
  // files not valid. wake: called on a transfer's thread when the transfer ends.
  OriginalsFetch(const UpdateContext& context, const qx::String& part, std::vector<IntegrityFile> files,
                 std::uint64_t totalBytes, bool privatePtp, std::function<void()> wake);
  ~OriginalsFetch();
  OriginalsFetch(const OriginalsFetch&) = delete;
  OriginalsFetch& operator=(const OriginalsFetch&) = delete;

  FetchRun& Fetch() { return *pvt_fetch; }
  const FetchRun& Fetch() const { return *pvt_fetch; }
  // No listed file is damaged.
  bool NothingDamaged() const { return pvt_damaged.empty(); }
  // The service does not have a file that it listed: the check gives its repair up.
  bool NotFound() const { return pvt_notFound || pvt_fetch->NotFound(); }

  // The torrents: before them, the contents of the torrent files at hand (false
  // when none can be read: no torrent is added); after each of their turns, the
  // files that wait for a failed torrent of their content go to HTTP; after them,
  // what they did not bring.
  bool GroupByContent();
  void FollowFailedTorrents();
  void TorrentsOver();
  // The BitTorrent downloads into place; false when one could be neither placed nor fetched again.
  bool PlaceDownloads();
  // Before HTTP: the earlier downloads used, and the rest queued with what a shorter one holds.
  HttpQueue QueueHttp();
  // Whether the original that came over HTTP went into place.
  bool HttpPlaced() const { return !pvt_placingFailed; }
  // The progress bar as the fetch's last turn left it; Reset as a download begins.
  void ResetProgress();
  void ShowTurn();

  // The bytes the repair has put in place (copies of a download aside).
  std::uint64_t RepairedBytes() const { return pvt_repairedBytes; }
  // The bytes of the damaged files beyond those given.
  std::uint64_t StillToFetch(std::uint64_t doneBytes) const;
  // The failure when a file is still not valid at the end; none when all are.
  std::optional<UpdateErrorCode> Unrepaired() const;

 private:
  using InfoHash = libtorrent::sha1_hash;

  IntegrityFile& pvt_File(std::size_t fetchIndex) { return pvt_files[pvt_damaged[fetchIndex]]; }
  FetchRunSetup pvt_Setup(std::function<void()> wake);
  // Whether the file may have its torrent now: one torrent per content.
  bool pvt_AdmitTorrent(std::size_t file);
  // A torrent brought the file: copies of it for the other files of its content.
  void pvt_TorrentWhole(std::size_t file, const std::shared_ptr<const qx::Alert>& alert);
  // Puts a copy of the finished download in place of another file of its content.
  void pvt_CopyDownload(const qx::String& source, std::optional<std::uint32_t>& sourceSum, std::size_t other);
  bool pvt_PlaceDownload(std::size_t file);
  // An earlier download of the file in the patch folder: placed, to be resumed or fetched, or failed.
  enum class EarlierDownload { Placed, Fetch, Failed };
  EarlierDownload pvt_UseEarlierDownload(std::size_t file);
  bool pvt_HttpWhole(std::size_t file, std::uint32_t request);
  bool pvt_PlaceHttpDownload(std::uint32_t request, std::size_t file);

  const UpdateContext pvt_context;
  const qx::String pvt_part;
  const FetchChain pvt_chain;
  const std::uint64_t pvt_totalBytes;
  // Every listed file; the damaged ones by the fetch's index.
  std::vector<IntegrityFile> pvt_files;
  std::vector<std::size_t> pvt_damaged;
  std::unique_ptr<FetchRun> pvt_fetch;
  ProgressMeter pvt_progress;
  std::uint64_t pvt_repairedBytes = 0;
  bool pvt_notFound = false;
  bool pvt_placingFailed = false;
  // By the fetch's index: the file's content, and the file whose torrent brings it.
  std::vector<std::optional<InfoHash>> pvt_hashes;
  std::vector<std::optional<std::size_t>> pvt_torrentFor;
  std::map<InfoHash, std::size_t> pvt_holders;
};
