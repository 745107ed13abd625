#include "Activities/UpdateIntegritySteps.h"

#include <chrono>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Actions/Integrity/IntegrityReporting.h"
#include "Actions/Query/ActionGetUpdateInfo.h"
#include "Actions/Run/PreferencesWriter.h"
#include "Actions/Run/UpdateEvents.h"
#include "Actions/Run/qxAlertFamilies.h"
#include "Activities/UpdatePresenter.h"
#include "Base/qxLog.h"
#include "Http/qxBodyExcerpt.h"

using qx::String;

namespace {

// The log level of a failure while the information or the lists are fetched.
std::int32_t InfoFailureLevel(bool quiet) { return quiet ? LOG_WARNING : LOG_ERROR; }

// The check has failed: the run ends with its error, the part given up.
StepFailure CheckFailed(UpdateRun& run, const UpdateError& error) {
  run.presenter.Emit(event::IntegrityStopped{});
  StepFailure failed = run.Fail(error);
  run.RestoreAfterFailure(false);
  return failed;
}

// The check is over without a failure: a requested check that got no list waits
// until the part's version changes.
void CheckOver(UpdateRun& run, const String& part, bool checkListReceived) {
  const bool requested = run.context.Live().IntegrityRequested(part);
  const bool putOff = requested && !checkListReceived;
  run.presenter.Emit(event::IntegrityStopped{
      .part = part, .failedLatest = requested && run.context.Live().IsCompleted(part), .putOff = putOff});
  if (putOff) run.DeferIntegrity(part);
}

}  // namespace

// The information ---------------------------------------------------------------

IntegrityInfoStep::IntegrityInfoStep(UpdateRun& run, UpdateAnswer answer)
    : pvt_run(run) {
  pvt_lists.answer = std::move(answer);
}

IntegrityInfoStep::~IntegrityInfoStep() = default;

std::optional<StepFailure> IntegrityInfoStep::Begin() {
  const UpdateContext& context = pvt_run.context;
  pvt_lists.part = pvt_run.TargetName();
  const String& part = pvt_lists.part;
  // For a part that is not up to date yet, a missing check list is no failure:
  // the part is updated and checked once it is.
  pvt_quiet = !context.Live().IsCompleted(part);
  pvt_run.presenter.Emit(event::IntegrityBegun{part});
  context.Events().Emit(event::IntegrityRequested{});
  // The options of the part this check was made for.
  try {
    context.Writer().StartIntegrity(part);
  } catch (const qx::Exception& error) {
    return CheckFailed(pvt_run, integrity::SaveError(part, error));
  }
  return std::nullopt;
}

StepTurn IntegrityInfoStep::Run() {
  if (!pvt_client && !pvt_BeginRequests()) return pvt_Fail();
  const Client::Progress progress = pvt_client->Step(*this);
  if (progress == Client::Progress::Waiting) {
    // A reply in flight wakes the run; the next address is asked at once.
    return pvt_client->IsInFlight() ? WaitForNews() : WaitForNews(std::chrono::steady_clock::now());
  }
  pvt_client.reset();
  // Only when every address has failed has none given a usable answer.
  if (progress == Client::Progress::Answered) return Ended(std::move(pvt_lists));
  return pvt_Fail();
}

StepTurn IntegrityInfoStep::pvt_Fail() {
  if (pvt_quiet) {
    CheckOver(pvt_run, pvt_lists.part, false);
    return Ended<StepOutcome::IntegrityPutOff>(std::move(pvt_lists.answer));
  }
  return CheckFailed(pvt_run, integrity::CheckError(pvt_lists.part, UpdateErrorCode::InfoUnavailable));
}

bool IntegrityInfoStep::pvt_BeginRequests() {
  const UpdateContext& context = pvt_run.context;
  pvt_run.presenter.Emit(event::IntegrityInfoAsked{});
  if (context.serviceUrls.empty()) {
    pvt_run.presenter.Emit(event::IntegrityServiceMissing{InfoFailureLevel(pvt_quiet)});
    return false;
  }
  std::vector<String> addresses(context.serviceUrls.begin(), context.serviceUrls.end());
  pvt_client = std::make_unique<Client>(
      std::move(addresses),
      [&context](const String& base) { return ActionGetUpdateInfo::makeRequestUrl(base, context); },
      Client::Rules{.limits = context.fetch.pacing.transfer, .wake = pvt_run.Waker()});
  // Every request is announced before the first is sent.
  for (const Client::Attempt& attempt : pvt_client->Plan()) {
    pvt_run.presenter.Emit(event::IntegrityRequestNamed{attempt.number, attempt.url});
  }
  context.Events().Emit(event::IntegrityInfoShown{});
  return true;
}

IntegrityInfoStep::Client::Verdict IntegrityInfoStep::BeforeSend(Client::Attempt& attempt) {
  // The events go to the service asked last, as the update query's do.
  pvt_run.context.Events().Emit(event::IntegrityInfoAddress{attempt.address});
  return Client::Verdict::Use;
}

void IntegrityInfoStep::Failed(const Client::Attempt& attempt, const Client::Reply& reply) {
  pvt_run.presenter.Emit(event::IntegrityInfoFailed{.level = InfoFailureLevel(pvt_quiet),
                                                    .request = attempt.number,
                                                    .url = attempt.url,
                                                    .started = reply.started,
                                                    .reply = {.status = reply.status,
                                                              .contentLength = reply.contentLength,
                                                              .transferCode = reply.transferCode,
                                                              .transferText = reply.transferText,
                                                              .errorBody = reply.body}});
}

IntegrityInfoStep::Client::Verdict IntegrityInfoStep::Judge(const Client::Attempt& attempt, const Client::Reply& reply) {
  pvt_run.presenter.Emit(event::IntegrityInfoReplied{attempt.number, attempt.url, reply.status, reply.contentLength,
                                                     static_cast<std::uint32_t>(reply.body.size())});
  return pvt_ReadAnswer(reply.body) ? Client::Verdict::Use : Client::Verdict::TryNext;
}

bool IntegrityInfoStep::pvt_ReadAnswer(const std::string& bytes) {
  const UpdateContext& context = pvt_run.context;
  // An empty answer is no answer: the check could not learn where its lists are.
  const String text(bytes.c_str());
  const auto info = bytes.empty() ? std::nullopt
                                  : ActionGetUpdateInfo::parseUpdateInfo(text, false, context.fetch.transport, context.chain);
  if (!info || info->reference_repository.empty()) {
    pvt_run.presenter.Emit(
        event::IntegrityInfoInvalid{InfoFailureLevel(pvt_quiet), String(qx::http::BodyExcerpt(bytes).c_str())});
    return false;
  }
  if (!info->dynamic_content.empty()) {
    context.Events().Emit(event::NewsFound{info->dynamic_content});
  }
  if (!info->archives.empty()) pvt_lists.privatePtp = info->archives.back()->IsPrivatePtpEnabled();

  const String& part = pvt_lists.part;
  String tag = part;
  if (context.IsLanguagePart(part)) tag += String::Format(L"_%s", context.lang);
  const String base = String::Format(L"%s%s_%s_%s", info->reference_repository, L"altv",
                                     context.Live().InstalledVersion(part), tag);
  pvt_run.presenter.Emit(event::IntegrityListBase{base});
  pvt_lists.bases.push_back(base);
  return true;
}

// The check lists ---------------------------------------------------------------

IntegrityListsStep::IntegrityListsStep(UpdateRun& run, IntegrityLists lists)
    : pvt_run(run), pvt_lists(std::move(lists)) {}

IntegrityListsStep::~IntegrityListsStep() = default;

std::optional<StepFailure> IntegrityListsStep::Begin() {
  const UpdateContext& context = pvt_run.context;
  pvt_quiet = !context.Live().IsCompleted(pvt_lists.part);
  pvt_run.presenter.Emit(event::IntegrityListsAsked{});
  pvt_requests = std::make_unique<ActionHttpDataRequests>(pvt_lists.part, context.fetch.pacing.transfer);
  pvt_requests->WakeOwnerWith(pvt_run.Waker());
  context.Events().Emit(event::IntegrityStarted{});
  for (const String& base : pvt_lists.bases) {
    const String url = base + L".filelist.txt";
    pvt_requestIds.push_back(pvt_requests->AddRequest(url, qx::http::INET_VERB_GET, qx::http::fetch_kind::check_list));
    pvt_run.presenter.Emit(event::IntegrityRequestNamed{pvt_requestIds.back(), url});
  }
  context.Events().Emit(event::IntegrityCheckShown{});
  return std::nullopt;
}

StepTurn IntegrityListsStep::Run() {
  ActionHttpDataRequests& requests = *pvt_requests;
  requests.Run();
  while (std::unique_ptr<qx::Alert> alert = requests.PopAlert()) {
    const auto id = static_cast<std::uint32_t>(alert->GetContext());
    if (dynamic_cast<const qx::http_request_complete_alert*>(alert.get()) != nullptr) {
      pvt_run.presenter.Emit(event::IntegrityListCame{id});
      pvt_ReadCheckList(id, requests.GetDataSize(id), requests.GetData(id));
    } else if (alert->GetCategory() == qx::ALERT_CATEGORY_ERROR) {
      // Unlike the information, one failed list fails the check at once.
      pvt_run.presenter.Emit(event::IntegrityListFailed{InfoFailureLevel(pvt_quiet), id, std::move(alert)});
      pvt_requests.reset();
      if (pvt_quiet) {
        CheckOver(pvt_run, pvt_lists.part, false);
        return Ended<StepOutcome::IntegrityPutOff>(std::move(pvt_lists.answer));
      }
      return CheckFailed(pvt_run, integrity::CheckError(pvt_lists.part, UpdateErrorCode::InfoUnavailable));
    }
  }
  // The lists' transfers wake the run as they end; one idle too long is due to be ended.
  if (!requests.IsFinished()) return WaitForNews(requests.NextDue());
  pvt_requests.reset();
  pvt_listed.answer = std::move(pvt_lists.answer);
  pvt_listed.part = pvt_lists.part;
  pvt_listed.privatePtp = pvt_lists.privatePtp;
  return Ended(std::move(pvt_listed));
}

void IntegrityListsStep::pvt_ReadCheckList(std::uint32_t requestId, std::uint32_t size, const char* body) {
  if (body == nullptr || size == 0) return;
  std::vector<IntegrityFile>& files = pvt_listed.files;
  auto nextIndex = static_cast<std::int32_t>(files.size());
  const String* base = nullptr;
  for (std::size_t list = 0; list < pvt_requestIds.size(); ++list) {
    if (pvt_requestIds[list] == requestId) base = &pvt_lists.bases[list];
  }
  // Names already held, by folder and name, for the duplicate test; by place, as the files grow.
  const auto keyOf = [](const IntegrityFile& file) { return file.localFolder + L'/' + file.name; };
  std::unordered_map<std::wstring, std::size_t> held;
  for (std::size_t at = 0; at < files.size(); ++at) held.emplace(keyOf(files[at]), at);
  const UpdateContext& context = pvt_run.context;
  const String& root = context.gameFolder;

  ReadCheckListFiles(std::string_view(body, size), root, [&](IntegrityFile file) {
    if (base == nullptr) {
      pvt_run.presenter.Emit(event::IntegrityListStray{requestId});
      return;
    }
    file.reportBase = *base;
    file.gameFolder = root;
    file.patchFolder = context.patchFolder;
    const std::wstring key = keyOf(file);
    if (const auto it = held.find(key); it != held.end()) {
      pvt_run.presenter.Emit(event::IntegrityListDuplicate{file.name, file.checksum, files[it->second].checksum});
      return;
    }
    file.index = nextIndex++;
    pvt_listed.totalBytes += file.size;
    held.emplace(key, files.size());
    files.push_back(std::move(file));
  });
}

// The comparison ----------------------------------------------------------------

IntegrityCompareStep::IntegrityCompareStep(UpdateRun& run, ListedFiles listed)
    : pvt_run(run), pvt_listed(std::move(listed)),
      pvt_comparison(run.context, run.CancelFlag()) {}

StepTurn IntegrityCompareStep::Run() {
  switch (pvt_comparison.Compare(pvt_listed.files, pvt_listed.totalBytes)) {
    case IntegrityComparison::Verdict::Stopped:
      // The rest is compared next, unless the stop ends the run first.
      return WaitForNews(std::chrono::steady_clock::now());
    case IntegrityComparison::Verdict::Failed:
      return CheckFailed(pvt_run, integrity::CheckError(pvt_listed.part, UpdateErrorCode::CheckFailed));
    case IntegrityComparison::Verdict::GiveUp:
      return Ended<StepOutcome::RepairGivenUp>(
          RepairEnd{std::move(pvt_listed.answer), pvt_listed.part, pvt_comparison.ValidBytes(), true});
    case IntegrityComparison::Verdict::DiskFull:
      return CheckFailed(pvt_run, integrity::DiskFullError(pvt_run.context, pvt_listed.part, pvt_comparison.ToFetch()));
    case IntegrityComparison::Verdict::Fetch:
      break;
  }
  // From here on the repair counts what it adds, against what is not valid.
  const std::uint64_t valid = pvt_comparison.ValidBytes();
  const std::uint64_t total = pvt_listed.totalBytes;
  return Ended(DamagedFiles{std::move(pvt_listed.answer), pvt_listed.part, std::move(pvt_listed.files),
                            total > valid ? total - valid : 0, pvt_listed.privatePtp});
}

// The originals' fetch ------------------------------------------------------------

IntegrityFetchStep::IntegrityFetchStep(UpdateRun& run, DamagedFiles damaged)
    : pvt_run(run), pvt_damaged(std::move(damaged)) {}

IntegrityFetchStep::~IntegrityFetchStep() = default;

std::optional<StepFailure> IntegrityFetchStep::Begin() {
  pvt_fetch = std::make_unique<OriginalsFetch>(pvt_run.context, pvt_damaged.part, std::move(pvt_damaged.files),
                                               pvt_damaged.totalBytes, pvt_damaged.privatePtp, pvt_run.Waker());
  pvt_Begin(Source::TorrentFiles);
  return std::nullopt;
}

bool IntegrityFetchStep::pvt_Begin(Source source) {
  pvt_source = source;
  OriginalsFetch& fetch = *pvt_fetch;
  const UpdateContext& context = pvt_run.context;
  switch (source) {
    case Source::TorrentFiles:
      if (fetch.NothingDamaged()) {
        pvt_run.presenter.Emit(event::IntegrityNothingDamaged{});
        return false;
      }
      context.Events().Emit(event::IntegrityFetchStarted{FetchSource::TorrentFile});
      return true;
    case Source::Torrents:
      // No torrent to add: no session either.
      if (!fetch.GroupByContent()) return false;
      context.Events().Emit(event::IntegrityFetchStarted{FetchSource::Torrent});
      fetch.ResetProgress();
      // A run without a session fails here, as it reaches a torrent.
      if (context.torrents == nullptr) context.TorrentSession();
      return true;
    case Source::Place:
      return true;
    case Source::Http:
      context.Events().Emit(event::IntegrityFetchStarted{FetchSource::Http});
      fetch.ResetProgress();
      return true;
  }
  return true;
}

StepTurn IntegrityFetchStep::Run() {
  switch (pvt_source) {
    case Source::TorrentFiles:
      return pvt_TorrentFiles();
    case Source::Torrents:
      return pvt_Torrents();
    case Source::Place:
      return pvt_Place();
    case Source::Http:
      return pvt_Http();
  }
  return WaitForNews();
}

StepTurn IntegrityFetchStep::pvt_TorrentFiles() {
  OriginalsFetch& fetch = *pvt_fetch;
  if (!fetch.NothingDamaged()) {
    switch (fetch.Fetch().TorrentFiles()) {
      case StepResult::Continue:
        // The requests wake the run as they end.
        return WaitForNews(fetch.Fetch().NextDue());
      case StepResult::Failed:
        if (fetch.NotFound()) return pvt_GiveUp();
        // Without another way, a full disk is what the player is told.
        if (fetch.Fetch().DiskFull()) return pvt_DiskFull(fetch.StillToFetch(fetch.RepairedBytes()));
        return pvt_Fail(UpdateErrorCode::TorrentFailed);
      case StepResult::Done:
        break;
    }
  }
  if (!pvt_Begin(Source::Torrents)) return pvt_Place();
  return pvt_Torrents();
}

StepTurn IntegrityFetchStep::pvt_Torrents() {
  OriginalsFetch& fetch = *pvt_fetch;
  const StepResult result = fetch.Fetch().Torrents();
  fetch.FollowFailedTorrents();
  fetch.ShowTurn();
  // The session wakes the run when it has news; the torrents' sample and the
  // restore of their web seeds are due of their own.
  if (result == StepResult::Continue) return WaitForNews(fetch.Fetch().NextDue());
  if (fetch.Fetch().Refused()) return pvt_Fail(UpdateErrorCode::TorrentFailed);
  if (result == StepResult::Failed) {
    if (fetch.Fetch().DiskFull()) return pvt_DiskFull(fetch.StillToFetch(fetch.Fetch().Progress().downloaded));
    return pvt_Fail(UpdateErrorCode::TorrentFailed);
  }
  // What the torrents did not bring comes over HTTP.
  fetch.TorrentsOver();
  return pvt_Place();
}

StepTurn IntegrityFetchStep::pvt_Place() {
  pvt_source = Source::Place;
  if (!pvt_fetch->PlaceDownloads()) return pvt_Fail(UpdateErrorCode::TorrentFailed);
  switch (pvt_fetch->QueueHttp()) {
    case OriginalsFetch::HttpQueue::Failed:
      return pvt_Fail(UpdateErrorCode::HttpFailed);
    case OriginalsFetch::HttpQueue::Empty:
      return pvt_End();
    case OriginalsFetch::HttpQueue::Queued:
      break;
  }
  pvt_Begin(Source::Http);
  return pvt_Http();
}

StepTurn IntegrityFetchStep::pvt_Http() {
  OriginalsFetch& fetch = *pvt_fetch;
  const StepResult result = fetch.Fetch().Http();
  fetch.ShowTurn();
  // The transfer wakes the run when it ends; the idle watch and the progress are due of their own.
  if (result == StepResult::Continue) return WaitForNewsOrProgress(fetch.Fetch().NextDue());
  if (result == StepResult::Done) return pvt_End();
  if (!fetch.HttpPlaced()) return pvt_Fail(UpdateErrorCode::HttpFailed);
  if (fetch.NotFound()) return pvt_GiveUp();
  // What the downloads left on disk, as the progress counts it.
  if (fetch.Fetch().DiskFull()) return pvt_DiskFull(fetch.StillToFetch(fetch.Fetch().Progress().done));
  return pvt_Fail(UpdateErrorCode::HttpFailed);
}

StepTurn IntegrityFetchStep::pvt_End() {
  // A file no source could give stays damaged: that is no complete check.
  if (const std::optional<UpdateErrorCode> failure = pvt_fetch->Unrepaired()) return pvt_Fail(*failure);
  return Ended(RepairEnd{std::move(pvt_damaged.answer), pvt_damaged.part, pvt_fetch->RepairedBytes(), false});
}

StepTurn IntegrityFetchStep::pvt_GiveUp() {
  return Ended<StepOutcome::RepairGivenUp>(
      RepairEnd{std::move(pvt_damaged.answer), pvt_damaged.part, pvt_fetch->RepairedBytes(), true});
}

StepTurn IntegrityFetchStep::pvt_Fail(UpdateErrorCode code) {
  return CheckFailed(pvt_run, integrity::CheckError(pvt_damaged.part, code));
}

StepTurn IntegrityFetchStep::pvt_DiskFull(std::uint64_t stillToFetch) {
  return CheckFailed(pvt_run, integrity::DiskFullError(pvt_run.context, pvt_damaged.part, stillToFetch));
}

// The end ------------------------------------------------------------------------

IntegrityFinishStep::IntegrityFinishStep(UpdateRun& run, RepairEnd end)
    : pvt_run(run), pvt_end(std::move(end)) {}

StepTurn IntegrityFinishStep::Run() {
  const UpdateContext& context = pvt_run.context;
  const String& part = pvt_end.part;
  const bool resetVersion = pvt_end.givenUp;
  pvt_run.presenter.Emit(event::IntegrityCheckEnded{part, resetVersion});
  try {
    context.Writer().FinishIntegrity(part, resetVersion);
  } catch (const qx::Exception& error) {
    return CheckFailed(pvt_run, integrity::SaveError(part, error));
  }
  // A check that gave up is no success: the part is installed anew next, and the
  // update shows its own states.
  context.Events().Emit(event::IntegrityFinished{.repairedBytes = pvt_end.repairedBytes, .shownComplete = !resetVersion});
  CheckOver(pvt_run, part, true);
  return Ended(std::move(pvt_end.answer));
}
