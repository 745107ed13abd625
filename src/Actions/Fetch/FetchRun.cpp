/*
 * Takes a set of files through three stages, TorrentFiles, Torrents and Http, each called again
 * and again while it answers Continue. A file's state.source names the source it waits for;
 * success or fallback moves it on, and a file with no source left ends as given up. A stage
 * gathers its files on its first turn, so the stage before it must have settled their sources by
 * then. What happens is told as events and through the setup's hooks, some of which can end a
 * stage. Progress, NextDue and EndStage act on the stage last entered.
 */
#include "Actions/Fetch/FetchRun.h"

#include <algorithm>
#include <utility>

#include "Actions/Fetch/FetchAttempts.h"
#include "Actions/Run/DiskSpaceText.h"
#include "Base/qxFileOps.h"
#include "Base/qxLog.h"
#include "Http/qxFetchLimits.h"
#include "Platform/FileSystem.h"

namespace {

// Stops at the largest value instead of wrapping: place 3 with ahead at SIZE_MAX gives SIZE_MAX,
// where plain addition would give 2 and name almost nothing.
std::size_t PlacesPast(std::size_t place, std::size_t ahead) { return ahead > SIZE_MAX - place ? SIZE_MAX : place + ahead; }

}  // namespace

// SIZE_MAX in pvt_namedOf marks a file that has no queued request, and 0 in pvt_httpNumber one
// that the HTTP stage has not taken up, as its numbers start at 1.
FetchRun::FetchRun(std::vector<File> files, FetchRunSetup setup)
    : pvt_files(std::move(files)), pvt_setup(std::move(setup)), pvt_namedOf(pvt_files.size(), SIZE_MAX),
      pvt_httpNumber(pvt_files.size(), 0) {}

FetchRun::~FetchRun() {
  // All are asked to end before any is waited for.
  pvt_StopTorrentFiles();
}

// The end is worked out anew from the stage, so a file given up earlier is pending again unless it
// is whole. Waiting lists already built are not touched.
void FetchRun::Restate(std::size_t file, const FetchState& state) {
  File& at = pvt_files[file];
  at.state = state;
  at.end = state.Reached(FetchStage::Whole) ? End::Whole : End::Pending;
}

// Drops the work of the current stage but leaves pvt_stage as it is, so Progress still names that
// stage. The jobs must be told to stop before the lists are cleared, because clearing destroys
// them one after another.
void FetchRun::EndStage() {
  if (pvt_stage == FetchSource::TorrentFile) {
    pvt_StopTorrentFiles();
    pvt_requests.clear();
    pvt_leaving.clear();
  } else if (pvt_stage == FetchSource::Torrent) {
    pvt_torrents.reset();
  }
}

FetchProgress FetchRun::Progress() const {
  FetchProgress progress;
  progress.source = pvt_stage;
  if (pvt_stage == FetchSource::Torrent && pvt_torrents) {
    progress.downloaded = static_cast<std::uint64_t>(pvt_torrents->GetDownloadedBytes());
    progress.done = pvt_TorrentDoneBytes();
    progress.transferred = static_cast<std::uint64_t>(pvt_torrents->GetCompletedBytes());
    progress.timeBound = kTorrentTimeBound;
  } else if (pvt_stage == FetchSource::Http) {
    progress.done = pvt_HttpDoneBytes();
    // What this stage brought is all its files hold now less what they held at its start. Two
    // files that began with 10 and 0 bytes and now hold 40 and 5 give 45 - 10 = 35. The running
    // file is asked through its job, since its state is brought up to date only when the job ends.
    std::uint64_t present = 0;
    for (const std::size_t file : pvt_httpFiles) {
      const File& at = pvt_files[file];
      present += pvt_http && file == pvt_httpFile ? pvt_http->GetPresentBytes() : at.state.bytes;
    }
    // A file that starts over can hold less than before; the comparison answers 0 then, where the
    // unsigned subtraction would wrap to a huge number.
    progress.transferred = present > pvt_httpFrom ? present - pvt_httpFrom : 0;
    if (pvt_http) {
      const std::uint64_t now = pvt_http->GetPresentBytes();
      // The mark is set in pvt_StartHttp, once for each job, so a retry of the same file does not
      // move it.
      progress.transferredOfCurrent = now > pvt_attemptFrom ? now - pvt_attemptFrom : 0;
    }
    progress.timeBound = pvt_setup.httpTimeBound;
  }
  return progress;
}

// Keeps a picture of the turn's end, which has to be taken before the job it reads from is reset.
// The sign that an attempt began is handed out once and then cleared.
void FetchRun::pvt_TurnShown() {
  pvt_turnProgress = Progress();
  pvt_turnProgress->attemptBegan = pvt_attemptBegan;
  pvt_attemptBegan = false;
}

event::FetchReply FetchRun::pvt_Reply(const HttpFetchJob::Outcome& outcome) {
  return event::FetchReply{.error = outcome.error,
                           .status = outcome.status,
                           .local = outcome.local,
                           .slow = outcome.slow,
                           .unkept = outcome.unkept,
                           .refusedSize = outcome.refusedSize,
                           .contentLength = outcome.contentLength,
                           .transferCode = outcome.transferCode,
                           .transferText = outcome.transferText,
                           .errorBody = outcome.errorBody};
}

// Torrent files ---------------------------------------------------------------

std::optional<FetchAttempts::Clock::time_point> FetchRun::NextDue() const {
  using Due = std::optional<FetchAttempts::Clock::time_point>;
  // The clock's epoch stands for work that is due at once, as when a stage has no job yet and
  // needs a turn to create one.
  constexpr FetchAttempts::Clock::time_point kNow{};
  if (pvt_stage == FetchSource::Http) return pvt_http ? pvt_http->NextDue() : Due(kNow);
  if (pvt_stage == FetchSource::Torrent) return pvt_torrents ? Due(pvt_torrents->NextDue()) : Due(kNow);
  if (pvt_stage != FetchSource::TorrentFile || pvt_requests.empty()) return kNow;
  // The earliest time among the requests wins. It stays empty when no request names one, which is
  // not the same as being due now.
  Due due;
  for (const TorrentFileRequest& request : pvt_requests) {
    const Due next = request.job->NextDue();
    if (next && (!due || *next < *due)) due = next;
  }
  return due;
}

// One turn of the stage that fetches torrent files and sends probes: it steps the requests on
// their way, fills free places from the queue, and then clears up after a slow origin or stalled
// probes. It is done when both the requests and the queue are empty.
StepResult FetchRun::TorrentFiles() {
  pvt_stage = FetchSource::TorrentFile;
  // The list is built on the first turn only. Being optional, it tells a queue not yet built from
  // one that has run empty.
  if (!pvt_torrentFilesWaiting) {
    pvt_torrentFilesWaiting.emplace();
    for (std::size_t file = 0; file < pvt_files.size(); ++file) {
      const FetchState& state = pvt_files[file].state;
      if (state.Awaits(FetchSource::TorrentFile, false) || (pvt_setup.probeFirst && state.Awaits(FetchSource::HttpProbe, false))) {
        pvt_torrentFilesWaiting->push_back(file);
        // Queued for naming in the same order as for sending, so the numbers given out follow the
        // order of the requests.
        pvt_Queue(file, state.source == FetchSource::HttpProbe);
      }
    }
    pvt_NameRequests();
  }
  // The finished requests first: the room they leave goes to the files waiting;
  // then the attempts due, then the files waiting.
  for (int round = 0; round < 2; ++round) {
    for (TorrentFileRequest& request : pvt_requests) {
      if (!pvt_StepRequest(request)) {
        pvt_StopTorrentFiles();
        return StepResult::Failed;
      }
    }
    std::erase_if(pvt_requests, [](const TorrentFileRequest& request) { return request.job->IsOver(); });
  }
  std::deque<std::size_t>& waiting = *pvt_torrentFilesWaiting;
  const qx::http::transfer_limits& limits = pvt_setup.chain.Settings().pacing.transfer;
  // The front file leaves the queue only in the loop's step, after its request was made. A file
  // that falls back to a probe in between is added at the back, so the pop still takes the right
  // entry.
  for (; !waiting.empty() && pvt_requests.size() < pvt_setup.torrentFilesAtOnce; waiting.pop_front()) {
    const std::size_t file = waiting.front();
    // The break skips the pop, so the torrent file at the front stays queued and
    // pvt_LeaveSlowOrigin below moves it on with the others.
    const bool probe = pvt_files[file].state.source == FetchSource::HttpProbe;
    // Once the origin has been too slow, nothing more is asked of it: its files have gone on.
    if (!probe && pvt_slowOrigin) break;
    if (probe && pvt_probesStalled) {
      pvt_files[file].end = End::GivenUp;
      pvt_EndRequest(file);
      pvt_Emit(event::ProbeNotSent{pvt_setup.whose, file, pvt_Name(file), pvt_files[file].job.url});
      pvt_NameRequests();
      continue;
    }
    pvt_files[file].state.busy = true;
    if (probe) {
      // The time without an answer starts to run with the first probe sent, not with the stage.
      // From then on pvt_ProbeEnded renews it.
      if (!pvt_probeSilence) {
        const std::chrono::seconds span(qx::http::limits_of(qx::http::fetch_kind::probe, limits).deadline);
        pvt_probeSilence.emplace(span, FetchDeadline::Clock::now());
      }
      pvt_requests.push_back(TorrentFileRequest{file, HttpFetchJob::ForProbe(pvt_files[file].job, limits)});
      pvt_requests.back().probe = true;
    } else {
      pvt_requests.push_back(TorrentFileRequest{
          file, HttpFetchJob::ForTorrentFile(pvt_files[file].job, FetchAttempts(pvt_setup.torrentFileRetry), limits,
                                             pvt_setup.torrentFileDeadline)});
    }
    pvt_requests.back().job->WakeWith(pvt_setup.wake);
    // A new job gets its first step in the turn that creates it, and its outcomes go through the
    // same handlers as those of older requests.
    if (!pvt_StepRequest(pvt_requests.back())) {
      pvt_StopTorrentFiles();
      return StepResult::Failed;
    }
  }
  std::erase_if(pvt_requests, [](const TorrentFileRequest& request) { return request.job->IsOver(); });
  // Both clean-ups wait until here because they replace pvt_requests, which the steps above still
  // hold references into. The slow origin goes first: files it turns into probes join the queue,
  // and pvt_StopProbes then gives them up in the same turn if probes have stalled.
  if (pvt_slowOrigin) pvt_LeaveSlowOrigin();
  if (pvt_probesStalled) pvt_StopProbes();
  return pvt_requests.empty() && waiting.empty() ? StepResult::Done : StepResult::Continue;
}

// A file that goes from its torrent file to a probe gets a second entry, and pvt_namedOf then
// points to the newer one. The older must have been ended by then, or its place in
// pvt_namedPending would never be freed.
void FetchRun::pvt_Queue(std::size_t file, bool probe) {
  pvt_namedOf[file] = pvt_named.size();
  pvt_named.push_back(NamedRequest{file, probe});
}

// Numbers requests in queue order while fewer than namedAhead are named and not yet ended. With
// namedAhead at 3 and five queued, three are named at first and the fourth when one of those ends.
// A place freed by pvt_EndRequest is filled only by calling this again.
void FetchRun::pvt_NameRequests() {
  for (; pvt_nameNext < pvt_named.size() && pvt_namedPending < pvt_setup.namedAhead; ++pvt_nameNext) {
    NamedRequest& request = pvt_named[pvt_nameNext];
    // One that ended before its turn came needs no number.
    if (request.ended) continue;
    request.number = pvt_nextNumber++;
    ++pvt_namedPending;
    const FetchJob& job = pvt_files[request.file].job;
    pvt_Emit(event::RequestNamed{.whose = pvt_setup.whose,
                                 .file = request.file,
                                 .request = request.number,
                                 .probe = request.probe,
                                 .name = pvt_Name(request.file),
                                 .download = job.finalName,
                                 .url = request.probe ? job.url : job.torrentUrl});
  }
}

// Can be called twice for one request: the second call answers the same number and leaves the
// count alone. A request that ended before it was named has number 0 and held no place, so nothing
// is given back for it.
std::uint32_t FetchRun::pvt_EndRequest(std::size_t file) {
  if (pvt_namedOf[file] == SIZE_MAX) return 0;
  NamedRequest& request = pvt_named[pvt_namedOf[file]];
  if (!request.ended) {
    request.ended = true;
    if (request.number != 0) --pvt_namedPending;
  }
  return request.number;
}

std::uint32_t FetchRun::pvt_RequestOf(std::size_t file) const {
  return pvt_namedOf[file] == SIZE_MAX ? 0 : pvt_named[pvt_namedOf[file]].number;
}

// Called after the event of the request that ended, so that a listener hears of the end before the
// names that follow. The naming runs even without a new probe, since the ended request may have
// freed a place.
void FetchRun::pvt_LookQueued(std::size_t file) {
  if (pvt_files[file].state.source == FetchSource::HttpProbe) pvt_Queue(file, true);
  pvt_NameRequests();
}

// False ends the whole stage, and the outcomes after it are dropped. The handlers may mark the
// request but must not add to or remove from pvt_requests, as the callers hold references into it.
bool FetchRun::pvt_StepRequest(TorrentFileRequest& request) {
  // Once the origin has been too slow, nothing more is asked of it.
  if (request.job->IsOver() || (pvt_slowOrigin && !request.probe)) return true;
  for (const HttpFetchJob::Outcome& outcome : request.job->Step()) {
    if (!(request.probe ? pvt_OnProbe(request, outcome) : pvt_OnTorrentFile(request, outcome))) return false;
  }
  return true;
}

// Answers false only when the file has no source left after its torrent file failed.
bool FetchRun::pvt_OnTorrentFile(TorrentFileRequest& request, const HttpFetchJob::Outcome& outcome) {
  const std::size_t file = request.file;
  switch (outcome.kind) {
    case HttpFetchJob::Outcome::Kind::Started:
      pvt_Emit(event::TorrentFileRequested{pvt_setup.whose, file, pvt_RequestOf(file), outcome.attempt,
                                           pvt_files[file].job.torrentUrl});
      return true;
    case HttpFetchJob::Outcome::Kind::Complete: {
      // The new source is what makes Torrents pick the file up, on that stage's first turn.
      pvt_files[file].state.source = FetchSource::Torrent;
      pvt_files[file].state.busy = false;
      const std::uint32_t number = pvt_EndRequest(file);
      pvt_Emit(event::TorrentFileArrived{pvt_setup.whose, file, number, pvt_Name(file), pvt_Reply(outcome)});
      pvt_NameRequests();
      return true;
    }
    case HttpFetchJob::Outcome::Kind::Retrying:
    case HttpFetchJob::Outcome::Kind::Failed:
      break;
  }
  // Too slow is not tried again where HTTP may take over: the origin is what is
  // slow, and the other files go to HTTP too.
  const auto failed = [this, file, &outcome](bool again) {
    const File& at = pvt_files[file];
    // An attempt to be repeated keeps its number and its place among the named; a last one gives
    // the place back. The event reads the file's end and source, so pvt_LeaveTorrentFile must have
    // run before this is called with false.
    const std::uint32_t number = again ? pvt_RequestOf(file) : pvt_EndRequest(file);
    pvt_Emit(event::TorrentFileFailed{.whose = pvt_setup.whose,
                                      .file = file,
                                      .request = number,
                                      .torrentFile = at.job.torrentFile,
                                      .url = at.job.torrentUrl,
                                      .reply = pvt_Reply(outcome),
                                      .again = again,
                                      .givenUp = at.end == End::GivenUp,
                                      .looked = at.state.source == FetchSource::HttpProbe,
                                      .level = pvt_setup.chain.FailureLevel()});
    if (!again) pvt_LookQueued(file);
  };
  if (!outcome.unkept && outcome.slow && pvt_setup.chain.FallsBack()) {
    pvt_LeaveTorrentFile(file);
    failed(false);
    // The job may still have attempts left and so not be over. Without this mark
    // pvt_LeaveSlowOrigin would make the file fall back a second time, and from HTTP there is no
    // next source, so the file would be given up.
    request.left = true;
    pvt_slowOrigin = true;
    return true;
  }
  if (!outcome.unkept && outcome.kind == HttpFetchJob::Outcome::Kind::Retrying) {
    failed(true);
    return true;
  }
  // An answer that could not be kept falls back at once, without a further attempt.
  const bool fellBack = pvt_LeaveTorrentFile(file);
  // Without another way, a torrent file the full disk could not keep ends the stage as a full disk.
  if (!fellBack && outcome.unkept && outcome.error && qx::actions::IsDiskFullFailure(*outcome.error)) pvt_diskFull = true;
  failed(false);
  return fellBack;
}

// Moves the file on by the chain, with no event of its own. When probes come first, the file is
// back in the queue this stage works through, not yet in the HTTP stage.
bool FetchRun::pvt_LeaveTorrentFile(std::size_t file) {
  if (!pvt_FallBack(file, pvt_setup.chain, false, pvt_setup.probeFirst)) return false;
  // Its look comes after those waiting.
  if (pvt_files[file].state.source == FetchSource::HttpProbe) pvt_torrentFilesWaiting->push_back(file);
  return true;
}

// Starts and retries of a probe are not told to anyone. False comes only from the probeFailed
// hook; without that hook a failed probe costs its own file and the stage goes on.
bool FetchRun::pvt_OnProbe(TorrentFileRequest& request, const HttpFetchJob::Outcome& outcome) {
  File& at = pvt_files[request.file];
  switch (outcome.kind) {
    case HttpFetchJob::Outcome::Kind::Started:
    case HttpFetchJob::Outcome::Kind::Retrying:
      return true;
    case HttpFetchJob::Outcome::Kind::Complete: {
      // Passing false renews the time without an answer, which gives the other probes a full span
      // again.
      pvt_ProbeEnded(false);
      at.state.source = FetchSource::Http;
      at.state.busy = false;
      const std::uint32_t number = pvt_EndRequest(request.file);
      pvt_Emit(event::ProbeAnswered{pvt_setup.whose, request.file, number, pvt_Reply(outcome)});
      pvt_NameRequests();
      return true;
    }
    case HttpFetchJob::Outcome::Kind::Failed:
      break;
  }
  // A failure that was not slow still shows that something answered, so it renews the span just as
  // a success does.
  pvt_ProbeEnded(outcome.slow);
  // Given up where it stood: its look was on its way.
  at.end = End::GivenUp;
  const event::FetchReply reply = pvt_Reply(outcome);
  const std::uint32_t number = pvt_EndRequest(request.file);
  pvt_Emit(event::ProbeFailed{pvt_setup.whose, request.file, number, pvt_Name(request.file), at.job.url, reply});
  if (pvt_setup.probeFailed && !pvt_setup.probeFailed(request.file, reply)) return false;
  pvt_NameRequests();
  return true;
}

// The stall is judged over all probes together. With a span of 20 seconds, an answer at second 5
// moves the end to 25: a probe that runs out of time at 22 fails alone, while one at 25 or later
// marks the probes as stalled.
void FetchRun::pvt_ProbeEnded(bool outOfTime) {
  const FetchDeadline::Clock::time_point now = FetchDeadline::Clock::now();
  if (!outOfTime) {
    const std::chrono::seconds span(
        qx::http::limits_of(qx::http::fetch_kind::probe, pvt_setup.chain.Settings().pacing.transfer).deadline);
    pvt_probeSilence.emplace(span, now);
    return;
  }
  // One look out of time among answered ones is that look's failure alone.
  if (pvt_probeSilence && pvt_probeSilence->IsOver(now)) pvt_probesStalled = true;
}

void FetchRun::pvt_StopProbes() {
  // The looks on their way are stopped and those waiting never sent: their files are given up.
  std::vector<TorrentFileRequest> kept;
  for (TorrentFileRequest& request : pvt_requests) {
    if (!request.probe) {
      kept.push_back(std::move(request));
      continue;
    }
    // Stop comes before the move into pvt_leaving, which keeps the job alive beyond this turn.
    // EndStage clears that list once all jobs have been told to stop.
    request.job->Stop();
    pvt_files[request.file].state.busy = false;
    pvt_files[request.file].end = End::GivenUp;
    pvt_EndRequest(request.file);
    pvt_Emit(event::ProbeNotSent{pvt_setup.whose, request.file, pvt_Name(request.file), pvt_files[request.file].job.url});
    pvt_NameRequests();
    pvt_leaving.push_back(std::move(request));
  }
  pvt_requests = std::move(kept);
  std::deque<std::size_t>& waiting = *pvt_torrentFilesWaiting;
  std::deque<std::size_t> left;
  for (const std::size_t file : waiting) {
    // Torrent files in the queue have nothing to do with stalled probes; they stay, in their old
    // order.
    if (pvt_files[file].state.source != FetchSource::HttpProbe) {
      left.push_back(file);
      continue;
    }
    pvt_files[file].end = End::GivenUp;
    pvt_EndRequest(file);
    pvt_Emit(event::ProbeNotSent{pvt_setup.whose, file, pvt_Name(file), pvt_files[file].job.url});
    pvt_NameRequests();
  }
  waiting = std::move(left);
}

// Moves the file to the next source of the given chain, or gives it up when there is none. Either
// way it is no longer busy. The chain is a parameter because a refused torrent may follow other
// rules than a failed one.
bool FetchRun::pvt_FallBack(std::size_t file, const FetchChain& chain, bool final, bool probe) {
  File& at = pvt_files[file];
  at.state.busy = false;
  const std::optional<FetchSource> next = chain.AfterFailure(at.state.source, final, probe);
  if (!next) {
    at.end = End::GivenUp;
    return false;
  }
  at.state.source = *next;
  return true;
}

// Runs on each turn once the origin was too slow, as the mark stays set. After the first run only
// probes are left in both lists, so later runs change nothing.
void FetchRun::pvt_LeaveSlowOrigin() {
  // The looks go on; the torrent files on their way are stopped and those waiting
  // never asked for, their files going on in that order.
  std::vector<TorrentFileRequest> kept;
  std::deque<std::size_t>& waiting = *pvt_torrentFilesWaiting;
  std::deque<std::size_t> looks;
  for (const std::size_t file : waiting) {
    if (pvt_files[file].state.source == FetchSource::HttpProbe) looks.push_back(file);
  }
  std::vector<std::size_t> torrentFiles;
  for (const std::size_t file : waiting) {
    if (pvt_files[file].state.source != FetchSource::HttpProbe) torrentFiles.push_back(file);
  }
  // The probes are put back before any torrent file is left, because pvt_LeaveTorrentFile adds new
  // probes to this same queue. Assigned later, the list would overwrite them.
  waiting = std::move(looks);
  for (TorrentFileRequest& request : pvt_requests) {
    if (request.probe) {
      kept.push_back(std::move(request));
      continue;
    }
    // A request already marked as left has had its fallback and its event; only its job still has
    // to be moved out of the way.
    if (!request.left && !request.job->IsOver()) {
      request.job->Stop();
      pvt_LeaveTorrentFile(request.file);
      const FetchJob& job = pvt_files[request.file].job;
      const std::uint32_t number = pvt_EndRequest(request.file);
      // The true marks a request stopped on its way, the false further down one that was never
      // sent.
      pvt_Emit(event::TorrentFileLeft{pvt_setup.whose, request.file, number, job.torrentUrl, job.finalName, true,
                                      pvt_setup.chain.FailureLevel()});
      pvt_LookQueued(request.file);
    }
    pvt_leaving.push_back(std::move(request));
  }
  pvt_requests = std::move(kept);
  for (const std::size_t file : torrentFiles) {
    pvt_LeaveTorrentFile(file);
    const FetchJob& job = pvt_files[file].job;
    const std::uint32_t number = pvt_EndRequest(file);
    pvt_Emit(event::TorrentFileLeft{pvt_setup.whose, file, number, job.torrentUrl, job.finalName, false,
                                    pvt_setup.chain.FailureLevel()});
    pvt_LookQueued(file);
  }
}

// Only asks the jobs to end and keeps both lists, so the jobs live on until the lists are cleared
// or the run is destroyed.
void FetchRun::pvt_StopTorrentFiles() {
  for (TorrentFileRequest& request : pvt_requests) request.job->Stop();
  for (TorrentFileRequest& request : pvt_leaving) request.job->Stop();
}

// Torrents --------------------------------------------------------------------

StepResult FetchRun::Torrents() {
  // Cleared first, so a turn that returns before pvt_TurnShown leaves no progress from an earlier
  // turn behind.
  pvt_turnProgress.reset();
  if (pvt_stage != FetchSource::Torrent) {
    pvt_stage = FetchSource::Torrent;
    for (std::size_t file = 0; file < pvt_files.size(); ++file) {
      if (pvt_files[file].state.Awaits(FetchSource::Torrent, false)) pvt_torrentsWaiting.push_back(file);
    }
    if (pvt_torrentsWaiting.empty() && !pvt_setup.sessionWithoutTorrents) return StepResult::Done;
    // The chain for refused torrents is asked for once, when the stage starts, and then holds for
    // all of its files.
    pvt_refusedChain = pvt_setup.refusedChain ? pvt_setup.refusedChain() : pvt_setup.chain;
    pvt_torrents = std::make_unique<TorrentFetch>(*pvt_setup.session, pvt_setup.torrentName,
                                                  pvt_setup.torrentSettings.value_or(pvt_setup.chain.Settings()), *pvt_setup.events,
                                                  pvt_setup.finalFailure, pvt_setup.wake);
  }
  // Reached when the stage is called again after it found no torrents, or after EndStage dropped
  // the action: there is nothing to run.
  if (!pvt_torrents) return StepResult::Done;
  const bool added = pvt_AddTorrents();
  // Before the start, empty lists mean that each file was refused, turned away or no longer
  // waiting, so the stage ends without a TorrentsStarted event. After the start, the check below
  // the events decides.
  if (!added || (!pvt_torrentsStarted && pvt_torrentFiles.empty() && pvt_torrentsWaiting.empty())) {
    pvt_EndTorrents();
    return added ? StepResult::Done : StepResult::Failed;
  }
  if (!pvt_torrentsStarted) {
    pvt_torrentsStarted = true;
    pvt_Emit(event::TorrentsStarted{pvt_setup.whose});
  }

  pvt_torrents->Run();
  bool goesOn = true;
  // Events are taken until none is left or one ends the stage; those behind the ending one stay
  // unread.
  while (goesOn) {
    std::optional<TorrentFetch::Event> event = pvt_torrents->Next();
    if (!event) break;
    goesOn = pvt_OnTorrentEvent(*event);
  }
  pvt_TurnShown();
  // An action that has finished still gets another turn while files wait, because that turn adds
  // the next torrents.
  if (goesOn && (!pvt_torrents->IsFinished() || !pvt_torrentsWaiting.empty())) return StepResult::Continue;
  pvt_EndTorrents();
  return goesOn ? StepResult::Done : StepResult::Failed;
}

// Fills the free places up to torrentsAtOnce. False means that a torrent was refused and its file
// has no other source, which ends the stage at once, with the rest of the queue not tried.
bool FetchRun::pvt_AddTorrents() {
  const FetchChain& refusedChain = *pvt_refusedChain;
  while (!pvt_torrentsWaiting.empty() && pvt_torrentFiles.size() < pvt_setup.torrentsAtOnce) {
    const std::size_t file = pvt_torrentsWaiting.front();
    pvt_torrentsWaiting.pop_front();
    // The state is checked again here, as Restate may have changed it since the file was queued.
    if (!pvt_files[file].state.Awaits(FetchSource::Torrent, false)) continue;
    // A file the hook turns away leaves the queue without an event and without a change to its
    // state.
    if (pvt_setup.admitTorrent && !pvt_setup.admitTorrent(file)) continue;
    const std::int32_t id = pvt_torrents->Add(pvt_files[file].job);
    if (id != -1) {
      pvt_files[file].state.busy = true;
      pvt_torrentFiles[id] = file;
      pvt_Emit(event::TorrentAdded{pvt_setup.whose, file});
      continue;
    }
    const bool fellBack = pvt_FallBack(file, refusedChain);
    pvt_Emit(event::TorrentRefused{pvt_setup.whose, file, pvt_Name(file), pvt_files[file].job.torrentFile, fellBack,
                                   refusedChain.FailureLevel()});
    if (!fellBack) {
      pvt_refused = true;
      return false;
    }
  }
  return true;
}

bool FetchRun::pvt_OnTorrentEvent(TorrentFetch::Event& event) {
  // Moved into a shared pointer so that events and hooks can hold the same alert. From here on,
  // read alert and not event.alert.
  const std::shared_ptr<const qx::Alert> alert(std::move(event.alert));
  const auto found = pvt_torrentFiles.find(event.id);
  // Copied out of the map, because the cases below erase the entry while they still need the file.
  // An id no longer in the map, as after its completion, gives no file: Complete and Failed are
  // then ignored and Progress is told without one.
  const std::optional<std::size_t> file =
      found == pvt_torrentFiles.end() ? std::nullopt : std::optional<std::size_t>(found->second);
  switch (event.kind) {
    case TorrentFetch::Event::Kind::Complete:
      if (!file) return true;
      pvt_files[*file].state.stage = FetchStage::Whole;
      pvt_files[*file].state.bytes = pvt_files[*file].job.size;
      pvt_files[*file].state.busy = false;
      pvt_files[*file].end = End::Whole;
      pvt_torrentFiles.erase(found);
      if (pvt_setup.torrentWhole) pvt_setup.torrentWhole(*file, alert);
      // Room for the next torrents.
      if (!pvt_torrentsWaiting.empty()) pvt_torrents->Remove(event.id);
      return true;
    case TorrentFetch::Event::Kind::Progress:
      pvt_Emit(event::TorrentNews{pvt_setup.whose, file, file ? pvt_Name(*file) : qx::String(), alert});
      return true;
    case TorrentFetch::Event::Kind::Failed:
      if (!file) return true;
      pvt_torrentFiles.erase(found);
      // HTTP writes into job.file, so it could not resume from what BitTorrent left in the partial
      // file.
      pvt_DropPartial(*file);
      if (event.final) {
        pvt_diskFull = qx::actions::IsDiskFullFailure(*alert);
        pvt_files[*file].end = End::GivenUp;
        pvt_files[*file].state.busy = false;
      } else {
        // When the settings allow no fallback the file is given up here, yet the stage goes on
        // with the other torrents. Only a final failure stops it.
        pvt_FallBack(*file, pvt_setup.chain);
      }
      pvt_Emit(event::TorrentFailed{pvt_setup.whose, *file, pvt_Name(*file), alert, event.final});
      return !event.final;
    case TorrentFetch::Event::Kind::SessionFailed:
      // The hook may take the failure on itself by answering true; the torrents then go on and no
      // event is sent.
      if (pvt_setup.sessionFailed && pvt_setup.sessionFailed(event.id)) return true;
      pvt_Emit(event::TorrentSessionFailed{pvt_setup.whose, alert, pvt_setup.chain.FailureLevel()});
      pvt_diskFull = qx::actions::IsDiskFullFailure(*alert);
      return false;
  }
  return true;
}

// A partial file that cannot be removed is only logged, since the file's next source does not
// depend on it.
void FetchRun::pvt_DropPartial(std::size_t file) {
  const qx::String& partial = pvt_files[file].job.partialFile;
  if (partial.empty()) return;
  try {
    qx::utils::KillPathIfExists(partial.c_str());
  } catch (const qx::Exception& error) {
    Log(LOG_WARNING, qx::String::Format(L"%s: %s", partial, error.GetDetail()));
  }
}

void FetchRun::pvt_EndTorrents() {
  // Whatever did not come by BitTorrent comes over HTTP next.
  for (const auto& [id, file] : pvt_torrentFiles) {
    // Set directly, without asking the chain, so neither the fallback setting nor a probe plays a
    // part for torrents that were still running when the stage ended.
    pvt_files[file].state.source = FetchSource::Http;
    pvt_files[file].state.busy = false;
    pvt_torrents->Remove(id);
    pvt_DropPartial(file);
  }
  // The action itself stays, so that its counts can still be read; EndStage or the first turn of
  // Http drops it.
  pvt_torrentFiles.clear();
  pvt_torrentsWaiting.clear();
}

std::uint64_t FetchRun::pvt_TorrentDoneBytes() const {
  // What came by BitTorrent is in the torrents' own count.
  std::uint64_t present = 0;
  for (const File& file : pvt_files) {
    // Adds the files that were whole by another way, at full size. If the torrents count 30 bytes
    // and a file of 20 was whole before, the answer is 50; files whose source is Torrent are left
    // out so as not to be counted twice.
    if (file.state.source != FetchSource::Torrent && file.state.Reached(FetchStage::Whole)) present += file.job.size;
  }
  return static_cast<std::uint64_t>(pvt_torrents->GetDownloadedBytes()) + present;
}

// HTTP ------------------------------------------------------------------------

StepResult FetchRun::Http() {
  pvt_turnProgress.reset();
  if (pvt_stage != FetchSource::Http) {
    pvt_stage = FetchSource::Http;
    // The torrents' action ends with their stage.
    pvt_torrents.reset();
    pvt_httpWaiting.emplace();
    for (std::size_t file = 0; file < pvt_files.size(); ++file) {
      if (!pvt_files[file].state.Awaits(FetchSource::Http, false)) continue;
      pvt_httpWaiting->push_back(file);
      // This list keeps all files of the stage for numbers and progress, while pvt_httpWaiting
      // shrinks as they start. The number is the place counted from 1.
      pvt_httpFiles.push_back(file);
      pvt_httpNumber[file] = static_cast<std::uint32_t>(pvt_httpFiles.size());
      // Adds up what the files hold at the start, the amount Progress later takes off to get the
      // bytes brought by this stage.
      pvt_httpFrom += pvt_files[file].state.bytes;
    }
    pvt_NameHttp(pvt_setup.namedAhead);
  }
  if (!pvt_http && !pvt_StartHttp()) return StepResult::Done;
  // Goes round again only when a job has ended and the next one has started; a job still running
  // leaves the loop at the break.
  while (pvt_http) {
    // The pause after a failed attempt shows nothing new.
    if (pvt_http->IsPausing()) return StepResult::Continue;
    bool goesOn = true;
    // All outcomes of the step are handled even after one has asked to end the stage, so no event
    // of this step is lost.
    for (const HttpFetchJob::Outcome& outcome : pvt_http->Step()) {
      if (!pvt_OnHttp(outcome)) goesOn = false;
    }
    const bool over = pvt_http->IsOver();
    if (over) {
      File& at = pvt_files[pvt_httpFile];
      at.state.busy = false;
      // Must be read before the job is reset. A whole file already has its full size from
      // pvt_OnHttp, while one that failed records how much it holds.
      if (at.end != End::Whole) at.state.bytes = pvt_http->GetPresentBytes();
    }
    if (!goesOn) {
      // Taken while the job still exists, as Progress asks it for the bytes of the current file.
      pvt_TurnShown();
      pvt_http.reset();
      return StepResult::Failed;
    }
    if (!over) break;
    pvt_http.reset();
    // The next file starts in the turn that saw the one before it end.
    if (!pvt_StartHttp()) {
      pvt_TurnShown();
      return StepResult::Done;
    }
  }
  pvt_TurnShown();
  return StepResult::Continue;
}

// Needs the queue that the first turn of Http creates. False means that it is empty, and with no
// job running the stage is then done.
bool FetchRun::pvt_StartHttp() {
  if (pvt_httpWaiting->empty()) return false;
  pvt_httpFile = pvt_httpWaiting->front();
  pvt_httpWaiting->pop_front();
  File& at = pvt_files[pvt_httpFile];
  at.state.busy = true;
  const FetchSettings& settings = pvt_setup.chain.Settings();
  // The delay from the settings takes the place of the policy's first pause; each file gets its
  // own fresh count of attempts.
  const FetchAttempts attempts(pvt_setup.httpRetry.with_first_pause(settings.pacing.retryDelay));
  pvt_http = std::make_unique<HttpFetchJob>(at.job, settings.speedLimit, attempts, settings.pacing.transfer,
                                            pvt_setup.httpIdleSeconds);
  pvt_http->WakeWith(pvt_setup.wake);
  pvt_attemptFrom = at.state.bytes;
  return true;
}

// Answers false when the stage must end: on a file's last failure, or when the httpWhole hook says
// so although the file is whole.
bool FetchRun::pvt_OnHttp(const HttpFetchJob::Outcome& outcome) {
  File& at = pvt_files[pvt_httpFile];
  switch (outcome.kind) {
    case HttpFetchJob::Outcome::Kind::Started:
      pvt_attemptBegan = true;
      pvt_Emit(event::HttpRequested{.whose = pvt_setup.whose,
                                    .file = pvt_httpFile,
                                    .request = pvt_httpNumber[pvt_httpFile],
                                    .attempt = outcome.attempt,
                                    .name = pvt_Name(pvt_httpFile),
                                    .size = at.job.size,
                                    .url = at.job.url,
                                    .done = Progress().done,
                                    .total = pvt_setup.totalBytes});
      return true;
    case HttpFetchJob::Outcome::Kind::Complete: {
      at.state.stage = FetchStage::Whole;
      at.state.bytes = at.job.size;
      at.end = End::Whole;
      const std::uint32_t number = pvt_httpNumber[pvt_httpFile];
      const bool goesOn = !pvt_setup.httpWhole || pvt_setup.httpWhole(pvt_httpFile, number, outcome.transfer);
      // The number counts from 1, so it equals the count of files up to this one. When file 2 is
      // whole and namedAhead is 3, names are given up to place 5, that is to files 3, 4 and 5 if
      // they have none yet.
      pvt_NameHttp(PlacesPast(number, pvt_setup.namedAhead));
      return goesOn;
    }
    case HttpFetchJob::Outcome::Kind::Retrying:
      pvt_Emit(event::HttpFailed{pvt_setup.whose, pvt_httpFile, pvt_httpNumber[pvt_httpFile], pvt_Name(pvt_httpFile),
                                 at.job.size, at.job.file, pvt_Reply(outcome), true});
      return true;
    case HttpFetchJob::Outcome::Kind::Failed:
      break;
  }
  // There is no source after HTTP, so one file given up ends the stage for all of them.
  at.end = End::GivenUp;
  // The three marks say why the stage ended. A full disk counts only for a failure on this
  // machine, and a 404 only when the failure was not local, because a status may be there even if
  // writing the file was what failed.
  pvt_diskFull = outcome.local && outcome.error && qx::actions::IsDiskFullFailure(*outcome.error);
  pvt_localFailure = outcome.local;
  pvt_notFound = outcome.status == 404 && !outcome.local;
  pvt_Emit(event::HttpFailed{pvt_setup.whose, pvt_httpFile, pvt_httpNumber[pvt_httpFile], pvt_Name(pvt_httpFile),
                             at.job.size, at.job.file, pvt_Reply(outcome), false});
  return false;
}

// The limit is a place counted from the start of the list, not how many to name now. As
// pvt_httpNamed only moves forward, no file is named twice, and a limit already reached does
// nothing.
void FetchRun::pvt_NameHttp(std::size_t upTo) {
  for (; pvt_httpNamed < pvt_httpFiles.size() && pvt_httpNamed < upTo; ++pvt_httpNamed) {
    const std::size_t file = pvt_httpFiles[pvt_httpNamed];
    const FetchJob& job = pvt_files[file].job;
    // The disk is asked when the file is named, so the size told is what lies there at that moment
    // and may differ from state.bytes. An empty file or anything but a file is told as no size at
    // all.
    const qx::platform::EntryInfo download = qx::platform::LookupEntry(job.file);
    std::optional<std::uint64_t> present;
    if (download.kind == qx::platform::EntryKind::File && download.size != 0) present = download.size;
    pvt_Emit(event::HttpNamed{.whose = pvt_setup.whose,
                              .file = file,
                              .request = pvt_httpNumber[file],
                              .name = pvt_Name(file),
                              .size = job.size,
                              .url = job.url,
                              .path = job.file,
                              .present = present});
  }
}

// Counts all files of the run, not just those of this stage. The whole ones are tested first, so a
// file just completed counts at full size even while its job exists. One whole file of 100 bytes,
// the running one at 40 and a waiting one that holds 10 make 150.
std::uint64_t FetchRun::pvt_HttpDoneBytes() const {
  std::uint64_t present = 0;
  for (std::size_t file = 0; file < pvt_files.size(); ++file) {
    const File& at = pvt_files[file];
    if (at.state.Reached(FetchStage::Whole)) {
      present += at.job.size;
    } else if (pvt_http && file == pvt_httpFile) {
      present += pvt_http->GetPresentBytes();
    } else {
      present += at.state.bytes;
    }
  }
  return present;
}
