#pragma once
// The one driver of a list of fetches, for an update's volumes and a repair's
// originals alike. Each file goes through the sources in FetchChain's order: its
// torrent file over HTTP (a few side by side, with the looks at the files of a
// caller that looks before it fetches), its torrent, then HTTP itself, one file
// after another. The caller steps one source's stage at a time, in that order,
// with what it does between them; a stage never waits. FetchRun keeps each file's
// FetchState and ends each file once: whole, or given up. What happens on the way
// goes as events into the run's sink, saying whose fetch it is (the page, the log
// and the statistics word them there), each request by its number; where the fetch
// asks whether it goes on, and where a file comes whole, the caller's answers are
// in its FetchRunSetup.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Actions/Fetch/FetchAttempts.h"
#include "Actions/Fetch/FetchChain.h"
#include "Actions/Fetch/FetchDeadline.h"
#include "Actions/Fetch/FetchJob.h"
#include "Actions/Fetch/HttpFetchJob.h"
#include "Actions/Fetch/TorrentFetch.h"
#include "Actions/Run/FetchStage.h"
#include "Actions/Run/StepResult.h"
#include "Actions/Run/UpdateEvents.h"

namespace qx::ptp {
class Torrents;
}

// The time-left text of a torrent download, while nothing has arrived yet, counts down from this bound.
inline constexpr std::int32_t kTorrentTimeBound = 9999;

// Where a stage's downloads stand, for the caller's progress bar.
struct FetchProgress {
  FetchSource source = FetchSource::None;  // Torrent or Http
  // The bytes of the files on disk as the stage counts them: the whole files not
  // fetched by the stage, and what the stage has of the others.
  std::uint64_t done = 0;
  // The payload the stage has received so far.
  std::uint64_t transferred = 0;
  // Of transferred, what the file on its way over HTTP has received since its attempt began.
  std::uint64_t transferredOfCurrent = 0;
  // The torrents' estimate of their own bytes done.
  std::uint64_t downloaded = 0;
  std::int32_t timeBound = 0;
  // An attempt over HTTP began in the turn.
  bool attemptBegan = false;
};

// How a caller's fetch goes.
struct FetchRunSetup {
  FetchOwner whose = FetchOwner::Update;
  FetchChain chain;
  // The chain a torrent the session refuses falls back by, asked once as the
  // torrents begin; none: chain.
  std::function<FetchChain()> refusedChain;
  std::size_t torrentFilesAtOnce = 4;
  qx::http::retry_policy torrentFileRetry = qx::http::kTorrentFileRetry;
  // Each attempt at a torrent file is held to its kind's deadline as well.
  bool torrentFileDeadline = false;
  // A file that starts with a look (HttpProbe), or whose torrent file cannot be had,
  // is looked at over HTTP in the torrent-file stage and goes to HTTP once the look
  // finds it there. Each look has its own deadline; a service that lets one run out
  // while it has answered none for as long is taken as stalled, and no further look
  // is sent.
  bool probeFirst = false;
  // At most this many torrents in the session at once; the next are added as they finish.
  std::size_t torrentsAtOnce = SIZE_MAX;
  // Its first pause is the pacing's (FetchPacing::retryDelay).
  qx::http::retry_policy httpRetry = qx::http::kVolumeRetry;
  // A transfer that receives nothing for this long fails (0: no limit).
  std::uint32_t httpIdleSeconds = 0;
  std::int32_t httpTimeBound = 0;
  // The torrents' session, the name of their action and where it reports to.
  qx::ptp::Torrents* session = nullptr;
  qx::String torrentName;
  UpdateEvents* events = nullptr;
  TorrentFetch::FinalFailure finalFailure;
  // The torrents' settings; none: the chain's.
  std::optional<FetchSettings> torrentSettings;
  // The session is opened (and closed, with its statistics) even when no file awaits a torrent.
  bool sessionWithoutTorrents = false;
  // The bytes of the whole fetch as the caller counts them, for its events.
  std::uint64_t totalBytes = 0;
  // Requests are named (numbered, and told) ahead of their answers: of the torrent
  // files and looks at most this many named and not yet answered; over HTTP, the
  // files up to this many places past the last one whole.
  std::size_t namedAhead = SIZE_MAX;

  // The caller's answers where the fetch asks, each file by its index, called on
  // the thread that steps the fetch after the event of what happened, if any.
  // Whether the file may have its torrent now (none: it may); a file refused here
  // is left as it is, and its torrent is not asked for again in this stage.
  std::function<bool(std::size_t file)> admitTorrent;
  // A look failed: whether the fetch goes on (none: it does).
  std::function<bool(std::size_t file, const event::FetchReply& reply)> probeFailed;
  // An error of the session itself (id -1: a refused add, told apart before):
  // whether the torrents go on (none: they do not).
  std::function<bool(std::int32_t id)> sessionFailed;
  // The file is whole over HTTP (request: its number), its transfer as it came:
  // whether the fetch goes on (none: it does; the caller may find the file wrong).
  std::function<bool(std::size_t file, std::uint32_t request, const qx::http::ResponseInfo& transfer)> httpWhole;
  // The file is whole by BitTorrent (alert: the session's ptp_complete_alert): what
  // the caller keeps of it.
  std::function<void(std::size_t file, const std::shared_ptr<const qx::Alert>& alert)> torrentWhole;
  // Called on a transfer's thread when a torrent file's or a file's transfer ends,
  // and on the torrent session's when it has news: the caller may wait for it, up
  // to NextDue, rather than poll.
  std::function<void()> wake;
};

class FetchRun {
 public:
  // How a file ended; Pending while it has not.
  enum class End { Pending, Whole, GivenUp };
  struct File {
    FetchJob job;
    FetchState state;  // where the file starts: a source chosen, or whole already
    End end = End::Pending;
  };

  FetchRun(std::vector<File> files, FetchRunSetup setup);
  ~FetchRun();
  FetchRun(const FetchRun&) = delete;
  FetchRun& operator=(const FetchRun&) = delete;

  // One turn of a stage: the files still to come from its source. Done when none
  // is left to it, Failed when the stage ended the fetch.
  StepResult TorrentFiles();
  StepResult Torrents();
  StepResult Http();
  // The stage that ran is over for the caller: what it leaves behind ends now, as
  // it would with the fetch (the torrent files' requests asked to end are waited
  // for; the torrents' action closes, telling its session's end). Without it they
  // end when the fetch goes, or, for the torrents, as HTTP begins.
  void EndStage();
  // Between stages: the caller found the file whole elsewhere, or wrong and to come
  // again from another source; the next stage takes it as it now stands.
  void Restate(std::size_t file, const FetchState& state);

  const std::vector<File>& Files() const { return pvt_files; }
  const File& At(std::size_t file) const { return pvt_files[file]; }
  // The failure that ended a stage said the disk is full.
  bool DiskFull() const { return pvt_diskFull; }
  // The failure that ended HTTP was the file's own, not the network's.
  bool LocalFailure() const { return pvt_localFailure; }
  // The failure that ended HTTP was the server's 404.
  bool NotFound() const { return pvt_notFound; }
  // A torrent the session refused, with no source after it, ended the torrents.
  bool Refused() const { return pvt_refused; }
  // Where the running (or last) stage stands.
  FetchProgress Progress() const;
  // Where the last turn of the torrents or of HTTP left its stage, as the turn
  // ended; none when the turn had nothing new to show (HTTP pausing between
  // attempts, or nothing to fetch).
  const std::optional<FetchProgress>& TurnProgress() const { return pvt_turnProgress; }
  // When the running stage next has something to do that no wake-up tells: for
  // the torrent files and HTTP see HttpFetchJob::NextDue (none while the stage only
  // waits for its transfers); for the torrents, their action's (TorrentFetch::NextDue);
  // now while the stage has nothing under way.
  std::optional<FetchAttempts::Clock::time_point> NextDue() const;

 private:
  struct TorrentFileRequest {
    std::size_t file = 0;
    std::unique_ptr<HttpFetchJob> job;
    bool left = false;  // its file went to HTTP while the job could go on
    bool probe = false;  // a look at the file, not its torrent file
  };

  // A request of the torrent-file stage in the order its files were queued, numbered once named.
  struct NamedRequest {
    std::size_t file = 0;
    bool probe = false;
    std::uint32_t number = 0;
    bool ended = false;
  };

  // Torrent files and looks.
  void pvt_Queue(std::size_t file, bool probe);
  // Names the requests the window has room for.
  void pvt_NameRequests();
  // The file's request has ended: its number (0: never named).
  std::uint32_t pvt_EndRequest(std::size_t file);
  std::uint32_t pvt_RequestOf(std::size_t file) const;
  // A file that failed its torrent file and went to its look: the look is queued and the window moves.
  void pvt_LookQueued(std::size_t file);
  bool pvt_StepRequest(TorrentFileRequest& request);
  bool pvt_OnTorrentFile(TorrentFileRequest& request, const HttpFetchJob::Outcome& outcome);
  bool pvt_OnProbe(TorrentFileRequest& request, const HttpFetchJob::Outcome& outcome);
  bool pvt_FallBack(std::size_t file, const FetchChain& chain, bool final = false, bool probe = false);
  // The file's torrent file failed: it goes on, to its look when the caller looks first.
  bool pvt_LeaveTorrentFile(std::size_t file);
  void pvt_LeaveSlowOrigin();
  // A look ended, by time or with anything the service said.
  void pvt_ProbeEnded(bool outOfTime);
  void pvt_StopProbes();
  void pvt_StopTorrentFiles();
  // Torrents.
  bool pvt_AddTorrents();
  bool pvt_OnTorrentEvent(TorrentFetch::Event& event);
  // A torrent that ended without its file leaves no partial download behind: the
  // file comes over HTTP into its own name, or the part fails, and what the torrent
  // wrote is of no later use (its pieces were the ones that failed or never came).
  void pvt_DropPartial(std::size_t file);
  void pvt_EndTorrents();
  std::uint64_t pvt_TorrentDoneBytes() const;
  // HTTP.
  bool pvt_StartHttp();
  bool pvt_OnHttp(const HttpFetchJob::Outcome& outcome);
  // Names the files over HTTP up to the place given (from 1).
  void pvt_NameHttp(std::size_t upTo);
  std::uint64_t pvt_HttpDoneBytes() const;
  // The turn's end, for TurnProgress.
  void pvt_TurnShown();
  void pvt_Emit(const UpdateEvent& event) const { pvt_setup.events->Emit(event); }
  // The facts of a name, an address and a reply, as the events tell them.
  const qx::String& pvt_Name(std::size_t file) const {
    const FetchJob& job = pvt_files[file].job;
    return job.title.empty() ? job.finalName : job.title;
  }
  static event::FetchReply pvt_Reply(const HttpFetchJob::Outcome& outcome);

  std::vector<File> pvt_files;
  const FetchRunSetup pvt_setup;
  FetchSource pvt_stage = FetchSource::None;
  bool pvt_diskFull = false;
  bool pvt_localFailure = false;
  bool pvt_notFound = false;
  bool pvt_refused = false;
  std::optional<FetchProgress> pvt_turnProgress;
  bool pvt_attemptBegan = false;

  std::optional<std::deque<std::size_t>> pvt_torrentFilesWaiting;
  std::vector<TorrentFileRequest> pvt_requests;
  // Requests asked to end when their files went to HTTP: kept, never stepped
  // again, until the fetch goes.
  std::vector<TorrentFileRequest> pvt_leaving;
  std::vector<NamedRequest> pvt_named;
  std::vector<std::size_t> pvt_namedOf;  // by file: its latest request
  std::size_t pvt_nameNext = 0;
  std::size_t pvt_namedPending = 0;
  std::uint32_t pvt_nextNumber = 1;
  bool pvt_slowOrigin = false;
  // From the first look on, running again from each look the service ended: once
  // it is over, the service has said nothing for as long as a look may take.
  std::optional<FetchDeadline> pvt_probeSilence;
  bool pvt_probesStalled = false;

  std::unique_ptr<TorrentFetch> pvt_torrents;
  std::deque<std::size_t> pvt_torrentsWaiting;
  std::map<std::int32_t, std::size_t> pvt_torrentFiles;  // by torrent id
  std::optional<FetchChain> pvt_refusedChain;
  bool pvt_torrentsStarted = false;

  std::optional<std::deque<std::size_t>> pvt_httpWaiting;
  std::unique_ptr<HttpFetchJob> pvt_http;
  std::size_t pvt_httpFile = 0;
  // What the file on its way held when its attempt began.
  std::uint64_t pvt_attemptFrom = 0;
  // What the stage's files held when it began.
  std::uint64_t pvt_httpFrom = 0;
  std::vector<std::size_t> pvt_httpFiles;
  std::vector<std::uint32_t> pvt_httpNumber;  // by file: its place, from 1
  std::size_t pvt_httpNamed = 0;
};
