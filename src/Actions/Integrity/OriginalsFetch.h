#pragma once
// The fetch of the originals of a check's damaged files: one FetchRun over them,
// and what the check says of it in the log and to the page.
//
// Its first stage finds each file's source: its torrent file from the update
// service, or a look at the file itself over HTTP (HEAD) when the transport is HTTP
// or the torrent file cannot be had; a few are on the wire at once, and the log
// names a window of them ahead, by number. Once a torrent file runs out of time, the
// torrent files' origin is taken as too slow for the others: they are looked at
// over HTTP at once, so a slow origin holds the check for one deadline, not one per
// file. Each look has its own deadline, so a slow service that keeps answering is
// asked about every file; one that lets a look run out of time while it has
// answered none for as long is taken as stalled: the looks not yet answered are not
// sent, and their files stay unrepaired, as when a look fails.
//
// Then the torrents, one per content, with the file's address as web seed; a
// finished download is copied to the other files of its content. Then the
// BitTorrent downloads are put in place, and the rest comes over HTTP, one file
// after another with one attempt each, an earlier download of the right content
// used as it is and a shorter one resumed. Every original goes into place only
// with its listed content. The repair is complete only when every listed file is
// valid at the end.
//
// The fetch's facts pass through the repair on their way to the run's sink: the
// repair words them itself, its lines numbering its requests, and keeps what it
// learns of each content; what the fetch asks of it is in the fetch's setup.
#include <chrono>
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
#include "Actions/Run/UpdateEvents.h"
#include "Base/qxAlert.h"
#include "Base/qxString.h"
#include "Torrent/ProgressMeter.h"

class OriginalsFetch {
 public:
  // Where a stage of the fetch stands after a turn.
  enum class Stage {
    Going,     // its next turn is due at NextDue, or when a transfer's end wakes the run
    Done,
    GivenUp,   // the service does not have a file: the check gives its repair up
    Failed,    // the player was told why
    DiskFull,  // the player was told which disk and how much the repair still needs
  };

  // files: every listed file as the comparison left it; totalBytes: those of the
  // files not valid. wake: called on a transfer's thread when the transfer ends.
  OriginalsFetch(const UpdateContext& context, const qx::String& part, std::vector<IntegrityFile> files,
                 std::uint64_t totalBytes, bool privatePtp, std::function<void()> wake);
  ~OriginalsFetch();
  OriginalsFetch(const OriginalsFetch&) = delete;
  OriginalsFetch& operator=(const OriginalsFetch&) = delete;

  // The stages, in this order; each is given turns until it is no longer Going.
  // The sources: the torrent files and the looks.
  Stage FindSources();
  // The torrents: the session wakes the run when it has news.
  Stage Torrents();
  // The BitTorrent downloads into place, in one turn.
  Stage PlaceDownloads();
  // The rest over HTTP, each file into place as it comes; at its end, whether
  // every listed file is valid.
  Stage Http();

  // When the running stage next has work of its own; none while it waits for a
  // transfer to end.
  std::optional<std::chrono::steady_clock::time_point> NextDue() const { return pvt_fetch->NextDue(); }
  // The bytes the repair has put in place (copies of a download aside).
  std::uint64_t RepairedBytes() const { return pvt_repairedBytes; }
  // Why a stage ended as Failed or DiskFull.
  const UpdateError& Failure() const { return pvt_failure; }

 private:
  using InfoHash = libtorrent::sha1_hash;
  // Where the fetch tells its facts: heard by the repair, then passed on to the run's sink.
  class Heard : public UpdateEvents {
   public:
    explicit Heard(OriginalsFetch& owner) : pvt_owner(owner) {}

   protected:
    void OnEvent(const UpdateEvent& event) override;

   private:
    OriginalsFetch& pvt_owner;
  };
  // Where the HTTP downloads stand.
  enum class Downloads { Pending, Over, NotFound, Failed, DiskFull };
  // A request of the sources, in the order the log names them.
  struct SourceRequest {
    std::size_t file = 0;  // the fetch's index
    bool probe = false;    // a look at the file, not its torrent file
    std::uint32_t id = 0;  // its number once named
    bool ended = false;
  };
  // What became of the torrent of a content.
  struct Content {
    std::size_t holder = 0;  // the file whose torrent brings it
    bool failed = false;
  };

  IntegrityFile& pvt_File(std::size_t fetchIndex) { return pvt_files[pvt_damaged[fetchIndex]]; }
  std::uint64_t pvt_StillToFetch(std::uint64_t doneBytes) const;

  // The sources.
  void pvt_AddRequest(std::size_t file, bool probe);
  // Names the requests of the window; the log's "prepare" lines.
  void pvt_NameRequests();
  // The file's request has ended: its entry, with its number.
  SourceRequest& pvt_EndRequest(std::size_t file);
  // A failed request as the update service's requests tell it: timed out when it
  // received nothing for too long, else what its transfer and the server said.
  std::shared_ptr<const qx::Alert> pvt_RequestError(const SourceRequest& request, const event::FetchReply& reply);
  void pvt_LogReply(const SourceRequest& request, const event::FetchReply& reply) const;

  // The torrents.
  // Reads the contents of the torrent files at hand; false when none can be read.
  bool pvt_GroupByContent();
  // The files waiting for the torrent of the holder (none: for any torrent) go to HTTP.
  void pvt_FallBackToHttp(std::optional<std::size_t> holder);
  // Puts a copy of the finished download in place of another file of its content.
  void pvt_CopyDownload(const qx::String& source, std::optional<std::uint32_t>& sourceSum, std::size_t other);
  // A BitTorrent download into place; false when it could be neither placed nor fetched again.
  bool pvt_PlaceDownload(std::size_t file);

  // HTTP.
  Downloads pvt_QueueHttpFiles();
  // An earlier download of the file in the patch folder: placed, to be resumed or fetched, or failed.
  enum class EarlierDownload { Placed, Fetch, Failed };
  EarlierDownload pvt_UseEarlierDownload(std::size_t file);
  void pvt_BeginHttp();
  // Logs the requests prepared, a window of files ahead of the one on its way.
  void pvt_PrepareHttp(std::size_t upTo);
  Downloads pvt_PlaceHttpDownload(std::uint32_t id, std::size_t file);
  Stage pvt_EndHttp(Downloads downloads, std::uint64_t stillToFetch = 0);
  // The failure when a file is still not valid at the end; none when all are.
  std::optional<UpdateErrorCode> pvt_UnrepairedFailure() const;

  // The fetch's setup, with the repair's answers to what it asks.
  FetchRunSetup pvt_Setup(std::function<void()> wake);
  // Whether the file may have its torrent now; whether the fetch goes on with the file whole over HTTP.
  bool pvt_AdmitTorrent(std::size_t file);
  bool pvt_HttpWhole(std::size_t file);
  // The fetch's progress bar as its last turn left it.
  void pvt_ShowTurn();

  // The fetch's facts, as the repair hears them; the others it leaves.
  void pvt_Hear(const event::TorrentFileArrived& e);
  void pvt_Hear(const event::TorrentFileFailed& e);
  void pvt_Hear(const event::TorrentFileLeft& e);
  void pvt_Hear(const event::ProbeAnswered& e);
  void pvt_Hear(const event::ProbeFailed& e);
  void pvt_Hear(const event::ProbeNotSent& e);
  void pvt_Hear(const event::TorrentAdded& e);
  void pvt_Hear(const event::TorrentRefused& e);
  void pvt_Hear(const event::TorrentNews& e);
  void pvt_Hear(const event::TorrentWhole& e);
  void pvt_Hear(const event::TorrentFailed& e);
  void pvt_Hear(const event::TorrentSessionFailed& e);
  void pvt_Hear(const event::HttpFailed& e);
  template <typename Kind>
  void pvt_Hear(const Kind&) {}

  const UpdateContext pvt_context;
  const qx::String pvt_part;
  const FetchChain pvt_chain;
  const std::uint64_t pvt_totalBytes;
  // Every listed file; the damaged ones by the fetch's index.
  std::vector<IntegrityFile> pvt_files;
  std::vector<std::size_t> pvt_damaged;
  Heard pvt_heard{*this};
  std::unique_ptr<FetchRun> pvt_fetch;
  ProgressMeter pvt_progress;
  std::uint64_t pvt_repairedBytes = 0;

  bool pvt_sourcesBegun = false;
  std::vector<SourceRequest> pvt_requests;
  // By the fetch's index: its latest request.
  std::vector<std::size_t> pvt_requestOf;
  std::size_t pvt_named = 0;
  std::size_t pvt_pendingNamed = 0;
  std::uint32_t pvt_nextId = 1;
  // How the sources ended when they did not end well.
  bool pvt_notFound = false;
  bool pvt_diskFull = false;

  bool pvt_torrentsBegun = false;
  bool pvt_anyTorrent = false;
  // By the fetch's index: the file's content, and the file whose torrent brings it.
  std::vector<std::optional<InfoHash>> pvt_hashes;
  std::vector<std::optional<std::size_t>> pvt_torrentFor;
  std::map<InfoHash, Content> pvt_contents;
  // A refused torrent that may not fall back ended the downloads.
  bool pvt_torrentRefused = false;

  bool pvt_httpBegun = false;
  // The files to fetch over HTTP, in order: a file's request id is its place, from 1.
  std::vector<std::size_t> pvt_httpQueue;
  std::vector<std::uint32_t> pvt_httpId;  // by the fetch's index
  std::size_t pvt_httpPrepared = 0;
  Downloads pvt_downloads = Downloads::Pending;
  UpdateError pvt_failure;
};
