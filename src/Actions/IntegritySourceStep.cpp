/*
 * Runs the damaged files that have no source yet through one FetchRun and carries its findings
 * back to the check. The same index names a file in the run, in pvt_files, in pvt_ids and in
 * pvt_lookFailed, so these must stay equally long and in the same order. The run reports through
 * the listener methods, which write the log and note in pvt_answers what spoils the search. Run
 * copies the fetch states back on each call and, once the run is over, turns pvt_answers into the
 * result of the step.
 */
#include "Actions/IntegritySourceStep.h"

#include "Actions/DiskSpaceText.h"
#include "Base/qxLog.h"

using qx::String;

IntegritySourceStep::~IntegritySourceStep() = default;

StepResult IntegritySourceStep::Run() {
  if (!pvt_fetch && !pvt_Begin()) return StepResult::Done;
  const StepResult result = pvt_fetch->TorrentFiles();
  // Reads the states out of pvt_fetch, so it has to come before the reset below, and also on the
  // last call, or the final states would be lost.
  pvt_HandOn();
  if (result == StepResult::Continue) return result;
  pvt_fetch.reset();
  if (pvt_answers == Answers::Refused) return pvt_state.Fail(L"INTEGRITY_ERROR_PTP_DOWNLOAD");
  if (pvt_answers == Answers::DiskFull) {
    // This step fetches no originals, so only the bytes already valid count as had.
    return pvt_state.FailDiskFull(pvt_state.StillToFetch(static_cast<std::uint64_t>(pvt_state.validBytes.Get())));
  }
  // A file the service does not have is no failure of this step: it ends as Done, with the request
  // to reset the version left in the shared state.
  if (pvt_answers == Answers::NotFound) pvt_state.resetVersion = true;
  return StepResult::Done;
}

bool IntegritySourceStep::pvt_Begin() {
  pvt_state.chain = FetchChain(pvt_state.context.FetchFor(pvt_state.privatePtp));
  const FetchSource target = pvt_state.chain.Entry(true, true);
  std::vector<FetchRun::File> files;
  for (auto& [index, file] : pvt_state.files) {
    // A file that already has a source is left out, so a search does not start over for it.
    if (file->check != IntegrityCheck::Damaged || file->fetch.source != FetchSource::None) continue;
    // The file enters its first source before the lines below copy its fetch state and job into
    // the run, which therefore starts from that source.
    file->Enter(target);
    pvt_files.push_back(file.get());
    files.push_back(FetchRun::File{file->GetFetchJob(), file->fetch});
  }
  if (pvt_files.empty()) {
    Log(LOG_INFO, L"All checked integrity files are already downloaded.");
    return false;
  }
  // New ids are 0 and no look has failed yet; both lists are indexed by the listener methods, so
  // they need their full size before the run exists.
  pvt_ids.resize(pvt_files.size());
  pvt_lookFailed.resize(pvt_files.size());
  pvt_state.PostStartStatus(L"INTEGRITY_TARGET_STATE_PTP_INIT");
  FetchRunSetup setup;
  setup.chain = pvt_state.chain;
  setup.torrentFilesAtOnce = kIntegrityParallelRequests;
  // One attempt for each torrent file: a failed one is not asked for again but leads to the next
  // source or ends the search.
  setup.torrentFileAttempts = 1;
  setup.torrentFileDeadline = true;
  setup.lookFirst = true;
  setup.requestsPrepared = kIntegrityMaxPending;
  pvt_fetch = std::make_unique<FetchRun>(std::move(files), std::move(setup), static_cast<FetchListener&>(*this));
  return true;
}

// Replaces the whole fetch state of each file, so a change made directly to a file's fetch while
// the run lasts is overwritten on the next call. The busy mark is cleared for all files but those
// whose look failed.
void IntegritySourceStep::pvt_HandOn() {
  for (std::size_t index = 0; index < pvt_files.size(); ++index) {
    FetchState state = pvt_fetch->At(index).state;
    // A failed look leaves its file as it was while the look was on its way.
    state.busy = pvt_lookFailed[index];
    pvt_files[index]->fetch = state;
  }
}

void IntegritySourceStep::RequestPrepared(std::size_t index) {
  const IntegrityFile& file = *pvt_files[index];
  // A file gets a new id for each request, and the outcome methods log the latest one. If the
  // torrent request of a file had id 1 and six more requests were prepared since, its look gets id
  // 8.
  const std::uint32_t id = pvt_ids[index] = ++pvt_lastId;
  if (pvt_fetch->At(index).state.source == FetchSource::TorrentFile) {
    Log(LOG_INFO, String::Format(L"prepare http request(id = %u): file=\"%s.torrent\", url=\"%s\"", id,
                                 file.uniqueName, file.GetTorrentUrl()));
  } else {
    Log(LOG_INFO, String::Format(L"Check file by http head request(id = %u): file=\"%s\", url=\"%s\"", id, file.name,
                                 file.GetUrl()));
  }
}

void IntegritySourceStep::TorrentFileArrived(std::size_t index) {
  Log(LOG_INFO, String::Format(L"http request(id = %u): SUCCESS", pvt_ids[index]));
  pvt_files[index]->available = true;
}

void IntegritySourceStep::TorrentFileFailed(std::size_t index, const HttpFetchJob::Outcome& outcome, bool again) {
  if (again) return;
  const bool givenUp = pvt_fetch->At(index).end == FetchRun::End::GivenUp;
  const std::uint32_t id = pvt_ids[index];
  // The request itself went well but its file could not be kept, which is why the log shows a
  // SUCCESS and then a FAIL for the same id.
  if (outcome.unkept) {
    Log(LOG_INFO, String::Format(L"http request(id = %u): SUCCESS", id));
    if (outcome.error) {
      Log(LOG_ERROR, String::Format(L"create torrent file: path=\"%s\", what=\"%s\", msg=\"%s\"",
                                    pvt_files[index]->GetTorrentPath(), outcome.error->GetName(),
                                    outcome.error->GetDetail()));
    }
    Log(givenUp ? LOG_ERROR : LOG_WARNING, String::Format(L"http request(id = %u): FAIL", id));
    // Without another way, a full disk is what the player is told.
    if (givenUp) {
      pvt_answers = outcome.error && qx::actions::IsDiskFullFailure(*outcome.error) ? Answers::DiskFull
                                                                                    : Answers::Refused;
    }
    return;
  }
  integrity::LogRequestFailure(pvt_state.chain.FailureLevel(), id, *outcome.error);
  // With another source left, pvt_answers stays as it is and the file goes on to that source.
  if (givenUp) pvt_answers = Answers::Refused;
}

void IntegritySourceStep::TorrentFileLeft(std::size_t index, bool /*requested*/) {
  // Only a transport that falls back gets here: without, the first failure ended the step.
  Log(LOG_WARNING, String::Format(L"torrent file not requested: the torrent files' origin is too slow. "
                                  L"file=\"%s.torrent\"",
                                  pvt_files[index]->uniqueName));
}

void IntegritySourceStep::LookAnswered(std::size_t index) {
  const std::uint32_t id = pvt_ids[index];
  Log(LOG_INFO, String::Format(L"http request(id = %u): SUCCESS", id));
  Log(LOG_INFO, String::Format(L"http request(id = %u): File available by http.", id));
  pvt_files[index]->available = true;
}

// Returns false only for status 404, which gives the repair up; after other failures the remaining
// files are still looked at.
bool IntegritySourceStep::LookFailed(std::size_t index, const HttpFetchJob::Outcome& outcome) {
  IntegrityFile& file = *pvt_files[index];
  const std::uint32_t id = pvt_ids[index];
  if (outcome.status == 404) {
    file.available = false;
    Log(LOG_WARNING, String::Format(L"http request(id = %u): integrity information for part \"%s\" version \"%s\" "
                                    L"was not found (file: %s). Reset part version to unknown.",
                                    id, pvt_state.part, pvt_state.context.Live().InstalledVersion(pvt_state.part),
                                    file.name));
    pvt_answers = Answers::NotFound;
    return false;
  }
  // The file stays unrepaired, and so the check cannot end complete.
  pvt_lookFailed[index] = true;
  Log(LOG_INFO, String::Format(L"http request(id = %u): what=\"%s\", msg=\"%s\". Fail to check file availability.", id,
                               outcome.error->GetName(), outcome.error->GetDetail()));
  return true;
}

// No request went out, so there is no id to log. The file's available stays unset, and pvt_answers
// does not change.
void IntegritySourceStep::LookNotSent(std::size_t index) {
  const IntegrityFile& file = *pvt_files[index];
  Log(LOG_INFO, String::Format(L"http head request not sent: the service does not answer. file=\"%s\", "
                               L"url=\"%s\". Fail to check file availability.",
                               file.name, file.GetUrl()));
}
