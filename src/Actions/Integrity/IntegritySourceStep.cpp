/*
 * Settles for each damaged file where its content will come from, by fetching its torrent file or
 * by asking with a HEAD request whether the file can be had over HTTP. Files wait in pvt_queue,
 * move to pvt_pending under their request id when sent, and leave it when answered; a torrent file
 * that fails puts its file back in the queue as a look over HTTP. Each Run sends what fits, lets
 * the requests work and reads the answers. The two slowness flags stay set for the rest of the
 * step and change how queued files are treated.
 */
#include "Actions/Integrity/IntegritySourceStep.h"

#include "Actions/Fetch/FetchJob.h"
#include "Actions/Run/DiskSpaceText.h"
#include "Actions/Run/UpdateEvents.h"
#include "Actions/Run/qxAlertFamilies.h"
#include "Base/qxLog.h"

using qx::String;

namespace {

// A failed write may leave error empty. Nothing is logged here in that case, and the caller cannot
// tell a full disk from another cause.
bool WriteTorrent(const String& patchFolder, const String& path, std::uint32_t size, const char* bytes,
                  std::optional<qx::SysException>& error) {
  if (WriteTorrentFile(patchFolder, path, bytes, size, &error)) return true;
  if (error) {
    Log(LOG_ERROR, String::Format(L"create torrent file: path=\"%s\", what=\"%s\", msg=\"%s\"", path, error->GetName(),
                                  error->GetDetail()));
  }
  return false;
}

// A request that failed by time rather than by an answer: its deadline, or a transfer idle too long.
bool IsOutOfTime(const qx::Alert& alert) {
  // A timeout arrives in two forms: an alert of its own, or a general request error carrying
  // curl's timeout code.
  if (dynamic_cast<const qx::http_request_timeout*>(&alert) != nullptr) return true;
  const auto* error = dynamic_cast<const qx::http_request_error*>(&alert);
  return error != nullptr && error->GetTransferError() == CURLE_OPERATION_TIMEDOUT;
}

}  // namespace

StepResult IntegritySourceStep::Run() {
  if (!pvt_requests && !pvt_Begin()) return StepResult::Done;
  pvt_SendRequests();
  pvt_requests->Run();
  // Both flags are noted before the answers are read, so that the turn on which one of them goes
  // up can be recognised. The pending requests are dropped on that turn only, not again on later
  // ones.
  const bool tooSlow = pvt_torrentsTooSlow;
  const bool stalled = pvt_probesStalled;
  const Answers answers = pvt_ReadAnswers();
  const bool slowed = (!tooSlow && pvt_torrentsTooSlow) || (!stalled && pvt_probesStalled);
  // If 60 torrent files are pending and one times out, its own file is already queued for HTTP.
  // The other 59 are taken back here and follow on the next turn, instead of each waiting for its
  // own deadline.
  if (answers == Answers::Pending && slowed) pvt_DropPending();
  // After a drop the files are in the queue rather than pending, so both have to be empty before
  // the search is over.
  if (answers == Answers::Pending && (!pvt_pending.empty() || !pvt_queue.empty())) return StepResult::Continue;
  pvt_requests.reset();
  pvt_queue.clear();
  pvt_pending.clear();
  if (answers == Answers::Refused) return pvt_state.Fail(UpdateErrorCode::TorrentFailed);
  if (answers == Answers::DiskFull) {
    return pvt_state.FailDiskFull(pvt_state.StillToFetch(static_cast<std::uint64_t>(pvt_state.validBytes.Get())));
  }
  // This is no failure of the step: it ends as Done, and the flag in the check state carries the
  // finding on.
  if (answers == Answers::NotFound) pvt_state.resetVersion = true;
  return StepResult::Done;
}

bool IntegritySourceStep::pvt_Begin() {
  pvt_state.chain = FetchChain(pvt_state.context.FetchFor(pvt_state.privatePtp));
  const FetchSource target = pvt_state.chain.Entry(true, true);
  for (auto& [index, file] : pvt_state.files) {
    // Only damaged files that have no source yet are taken, so a file already given one is left as
    // it is.
    if (file->check != IntegrityCheck::Damaged || file->fetch.source != FetchSource::None) continue;
    file->Enter(target);
    pvt_queue.push_back(file.get());
  }
  if (pvt_queue.empty()) {
    Log(LOG_INFO, L"All checked integrity files are already downloaded.");
    return false;
  }
  pvt_state.context.Events().Emit(event::IntegrityFetchStarted{FetchSource::Torrent});
  pvt_NewRequests();
  const qx::http::transfer_limits& transfer = pvt_state.context.fetch.pacing.transfer;
  pvt_probeSpan = std::chrono::seconds(qx::http::limits_of(qx::http::fetch_kind::probe, transfer).deadline);
  return true;
}

void IntegritySourceStep::pvt_NewRequests() {
  pvt_requests = std::make_unique<ActionHttpDataRequests>(pvt_state.part, pvt_state.context.fetch.pacing.transfer);
  pvt_requests->SetParallel(kIntegrityParallelRequests);
}

void IntegritySourceStep::pvt_SendRequests() {
  // Files beyond the window stay queued until answers make room for them on a later turn.
  while (!pvt_queue.empty() && pvt_pending.size() < kIntegrityMaxPending) {
    IntegrityFile* file = pvt_queue.front();
    pvt_queue.pop_front();
    // Its torrent file, or a look at the file itself.
    const bool torrent = file->fetch.Awaits(FetchSource::TorrentFile, false);
    // A file that awaits neither kind of request has nothing to ask for and simply leaves the
    // queue.
    if (!torrent && !file->fetch.Awaits(FetchSource::HttpProbe, false)) continue;
    if (torrent && pvt_torrentsTooSlow) {
      // Only a transport that falls back gets here: without, the first failure ended the step.
      Log(LOG_WARNING, String::Format(L"torrent file not requested: the torrent files' origin is too slow. "
                                      L"file=\"%s.torrent\"",
                                      file->uniqueName));
      // This puts the file at the back of the same queue, so this very loop can come to it again
      // as a look over HTTP.
      pvt_TryHttp(*file);
      continue;
    }
    const String url = torrent ? file->GetTorrentUrl() : file->GetUrl();
    if (!torrent && pvt_probesStalled) {
      Log(LOG_INFO, String::Format(L"http head request not sent: the service does not answer. file=\"%s\", "
                                   L"url=\"%s\". Fail to check file availability.",
                                   file->name, url));
      // The file is dropped from the queue without a source that can deliver it, so it stays
      // damaged.
      continue;
    }
    // Busy tells a request on its way from one still to be sent. The answer handlers look for
    // files with it set, this loop for files without it.
    file->fetch.busy = true;
    // The silence is timed from the first look, not from the start of the step, so time spent on
    // torrent files is not held against the service.
    if (!torrent && !pvt_probeSilence) pvt_probeSilence.emplace(pvt_probeSpan, FetchDeadline::Clock::now());
    const std::uint32_t id =
        torrent ? pvt_requests->AddRequest(url, qx::http::INET_VERB_GET, qx::http::fetch_kind::torrent_file)
                : pvt_requests->AddRequest(url, qx::http::INET_VERB_HEAD, qx::http::fetch_kind::probe);
    Log(LOG_INFO, torrent ? String::Format(L"prepare http request(id = %u): file=\"%s.torrent\", url=\"%s\"", id,
                                           file->uniqueName, url)
                          : String::Format(L"Check file by http head request(id = %u): file=\"%s\", url=\"%s\"", id,
                                           file->name, url));
    pvt_pending[id] = file;
  }
}

// Reads all alerts that are ready. Alerts with an unknown id, and those that neither complete nor
// fail a request, are passed over and leave the file pending. The first answer that ends the
// search returns at once; Run then clears what is left.
IntegritySourceStep::Answers IntegritySourceStep::pvt_ReadAnswers() {
  while (const std::unique_ptr<qx::Alert> alert = pvt_requests->PopAlert()) {
    const auto id = static_cast<std::uint32_t>(alert->GetContext());
    const auto pending = pvt_pending.find(id);
    if (pending == pvt_pending.end()) continue;
    IntegrityFile& file = *pending->second;
    Answers answers = Answers::Pending;
    if (dynamic_cast<const qx::http_request_complete_alert*>(alert.get()) != nullptr) {
      answers = pvt_OnAnswer(id, file);
    } else if (dynamic_cast<const qx::http_request_alert*>(alert.get()) != nullptr &&
               alert->GetCategory() == qx::ALERT_CATEGORY_ERROR) {
      answers = pvt_OnError(id, file, *alert);
    } else {
      continue;
    }
    if (answers != Answers::Pending) return answers;
    // The handlers may add to pvt_queue but do not touch pvt_pending, so the iterator is still
    // valid here.
    pvt_pending.erase(pending);
  }
  return Answers::Pending;
}

// A torrent file that was written makes its file ready for the torrent step; an answered look
// makes it ready for the HTTP step.
IntegritySourceStep::Answers IntegritySourceStep::pvt_OnAnswer(std::uint32_t id, IntegrityFile& file) {
  Log(LOG_INFO, String::Format(L"http request(id = %u): SUCCESS", id));
  if (file.fetch.Awaits(FetchSource::TorrentFile, true)) {
    std::optional<qx::SysException> error;
    if (WriteTorrent(file.patchFolder, file.GetTorrentPath(), pvt_requests->GetDataSize(id), pvt_requests->GetData(id),
                     error)) {
      file.available = true;
      file.Enter(FetchSource::Torrent);
      return Answers::Pending;
    }
    const bool fallsBack = pvt_state.chain.FallsBack();
    Log(fallsBack ? LOG_WARNING : LOG_ERROR, String::Format(L"http request(id = %u): FAIL", id));
    // HTTP is tried first whatever the reason of the failed write, because the file may still be
    // had that way.
    const Answers next = pvt_TryHttp(file);
    // Without another way, a full disk is what the player is told.
    if (next == Answers::Refused && error && qx::actions::IsDiskFullFailure(*error)) return Answers::DiskFull;
    return next;
  }
  if (file.fetch.Awaits(FetchSource::HttpProbe, true)) {
    pvt_OnProbeEnd(false);
    Log(LOG_INFO, String::Format(L"http request(id = %u): File available by http.", id));
    file.available = true;
    file.Enter(FetchSource::Http);
  }
  return Answers::Pending;
}

// A failed look leaves its file without repair, except that a 404 gives up the whole repair. A
// failed torrent file sends its file on to a look over HTTP.
IntegritySourceStep::Answers IntegritySourceStep::pvt_OnError(std::uint32_t id, IntegrityFile& file,
                                                               const qx::Alert& alert) {
  if (file.fetch.Awaits(FetchSource::HttpProbe, true)) {
    // Any failure other than a timeout, a 404 included, shows that the service is responding and
    // starts the silence anew.
    pvt_OnProbeEnd(IsOutOfTime(alert));
    const auto* error = dynamic_cast<const qx::http_request_error*>(&alert);
    if (error != nullptr && error->GetStatusCode() == 404) {
      file.available = false;
      Log(LOG_WARNING, String::Format(L"http request(id = %u): integrity information for part \"%s\" version \"%s\" "
                                      L"was not found (file: %s). Reset part version to unknown.",
                                      id, pvt_state.part, pvt_state.context.Live().InstalledVersion(pvt_state.part),
                                      file.name));
      return Answers::NotFound;
    }
    // The file stays unrepaired, and so the check cannot end complete.
    Log(LOG_INFO, String::Format(L"http request(id = %u): what=\"%s\", msg=\"%s\". Fail to check file availability.",
                                 id, alert.GetName(), alert.GetDetail()));
  } else if (file.fetch.Awaits(FetchSource::TorrentFile, true)) {
    integrity::LogRequestFailure(pvt_state.chain.FailureLevel(), id, alert);
    pvt_torrentsTooSlow = pvt_torrentsTooSlow || IsOutOfTime(alert);
    return pvt_TryHttp(file);
  }
  return Answers::Pending;
}

// Asks the chain what follows the source that failed. Without a next source the file is left
// unchanged and Refused ends the step.
IntegritySourceStep::Answers IntegritySourceStep::pvt_TryHttp(IntegrityFile& file) {
  const std::optional<FetchSource> next = pvt_state.chain.AfterFailure(file.fetch.source, false, true);
  if (!next) return Answers::Refused;
  file.Enter(*next);
  pvt_queue.push_back(&file);
  return Answers::Pending;
}

// Decides whether the service has stalled. With a span of 30 seconds and a look answered at second
// 20, a timeout at second 35 changes nothing. A timeout at second 55, with nothing answered in
// between, sets the flag.
void IntegritySourceStep::pvt_OnProbeEnd(bool outOfTime) {
  const FetchDeadline::Clock::time_point now = FetchDeadline::Clock::now();
  if (!outOfTime) {
    pvt_probeSilence.emplace(pvt_probeSpan, now);
    return;
  }
  // One look out of time among answered ones is that look's failure alone.
  if (pvt_probeSilence && pvt_probeSilence->IsOver(now)) pvt_probesStalled = true;
}

void IntegritySourceStep::pvt_DropPending() {
  // The requests wait their turn in the action, a few on the wire at a time: a new
  // action leaves them behind, the old one ending its transfers.
  pvt_NewRequests();
  // Busy has to be cleared, or pvt_SendRequests would pass these files over. The ids belong to the
  // old action, so the map is emptied as well.
  for (const auto& [id, file] : pvt_pending) {
    file->fetch.busy = false;
    pvt_queue.push_back(file);
  }
  pvt_pending.clear();
}
