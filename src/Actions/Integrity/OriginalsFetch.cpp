#include "Actions/Integrity/OriginalsFetch.h"

#include <libtorrent/torrent_info.hpp>
#include <utility>

#include "Actions/Fetch/FetchPlacement.h"
#include "Actions/Integrity/IntegrityHandOff.h"
#include "Actions/Integrity/IntegrityReporting.h"
#include "Actions/Run/DiskSpaceText.h"
#include "Actions/Run/UpdateEvents.h"
#include "Actions/Run/qxAlertFamilies.h"
#include "Base/qxChecksum.h"
#include "Base/qxFileOps.h"
#include "Base/qxFolderOps.h"
#include "Base/qxLog.h"
#include "Base/qxSystem.h"
#include "Http/qxBodyExcerpt.h"
#include "Platform/FileSystem.h"
#include "Platform/Text.h"
#include "Torrent/Torrents.h"

using qx::String;

namespace {

// A download that receives nothing for this long fails, as any request of the check does.
constexpr std::uint32_t kHttpIdleSeconds = HttpFetchJob::kRequestIdleSeconds;
// The time-left texts while nothing has arrived yet count down from this bound.
constexpr std::int32_t kHttpTimeBound = 60;

// A failure of a finished download that could not be put in place: no other
// source mends it.
bool IsMoveError(const qx::Alert& alert) {
  return dynamic_cast<const qx::ptp_move_error*>(&alert) != nullptr ||
         dynamic_cast<const qx::ptp_rename_error*>(&alert) != nullptr;
}

// The info-hash of a .torrent file; nothing when it is missing or unreadable.
std::optional<libtorrent::sha1_hash> ReadTorrentInfoHash(const String& path) {
  if (!qx::utils::SysPathExists(path)) return std::nullopt;
  try {
    libtorrent::error_code error;
    const libtorrent::torrent_info info(qx::platform::ToSystemBytes(path), error);
    if (error) return std::nullopt;
    const libtorrent::info_hash_t hashes = info.info_hashes();
    return hashes.has_v1() ? hashes.v1 : hashes.get_best();
  } catch (...) {
    return std::nullopt;
  }
}

bool HasListedChecksum(const String& path, const IntegrityFile& file, std::uint32_t& found) {
  const qx::utils::FileChecksum sum =
      qx::utils::GetFileChecksum(path, qx::utils::CHECKSUM_ADLER32, qx::utils::kGameFileChecksumChunkMiB);
  found = sum.Ok() ? sum.value : 0;
  return sum.Ok() && sum.value == file.checksum;
}

}  // namespace

FetchRunSetup OriginalsFetch::pvt_Setup(std::function<void()> wake) {
  FetchRunSetup setup;
  setup.whose = FetchOwner::Repair;
  setup.chain = pvt_chain;
  setup.torrentSettings = pvt_chain.Settings();
  // The torrent files and the looks a few at once, each with one attempt held to its deadline.
  setup.torrentFilesAtOnce = kIntegrityParallelRequests;
  setup.torrentFileRetry = qx::http::kRepairDownloadRetry;
  setup.torrentFileDeadline = true;
  setup.probeFirst = true;
  setup.torrentsAtOnce = kIntegrityMaxPending;
  setup.httpRetry = qx::http::kRepairDownloadRetry;
  setup.httpIdleSeconds = kHttpIdleSeconds;
  setup.httpTimeBound = kHttpTimeBound;
  setup.session = pvt_context.torrents;
  setup.torrentName = pvt_part;
  setup.events = &pvt_heard;
  setup.finalFailure = IsMoveError;
  setup.wake = std::move(wake);
  setup.admitTorrent = [this](std::size_t file) { return pvt_AdmitTorrent(file); };
  // The service does not have a file that it listed: the check gives its repair up.
  setup.probeFailed = [](std::size_t, const event::FetchReply& reply) { return reply.status != 404; };
  // Also the refused add of a torrent: the session cannot be relied on.
  setup.sessionFailed = [](std::int32_t) { return false; };
  setup.httpWhole = [this](std::size_t file, const qx::http::ResponseInfo&) { return pvt_HttpWhole(file); };
  return setup;
}

void OriginalsFetch::Heard::OnEvent(const UpdateEvent& event) {
  std::visit([this](const auto& kind) { pvt_owner.pvt_Hear(kind); }, event);
  pvt_owner.pvt_context.Events().Emit(event);
}

FetchingOriginals::FetchingOriginals(UpdateAnswer runAnswer, qx::String checkedPart,
                                     std::unique_ptr<OriginalsFetch> originals)
    : answer(std::move(runAnswer)), part(std::move(checkedPart)), fetch(std::move(originals)) {}
FetchingOriginals::FetchingOriginals(FetchingOriginals&&) noexcept = default;
FetchingOriginals& FetchingOriginals::operator=(FetchingOriginals&&) noexcept = default;
FetchingOriginals::~FetchingOriginals() = default;

OriginalsFetch::OriginalsFetch(const UpdateContext& context, const String& part, std::vector<IntegrityFile> files,
                               std::uint64_t totalBytes, bool privatePtp, std::function<void()> wake)
    : pvt_context(context), pvt_part(part), pvt_chain(context.FetchFor(privatePtp)), pvt_totalBytes(totalBytes),
      pvt_files(std::move(files)) {
  // Each damaged file from its torrent file, or from a look at it when BitTorrent is not allowed.
  const FetchSource entry = pvt_chain.Entry(true, true);
  std::vector<FetchRun::File> fetched;
  for (std::size_t index = 0; index < pvt_files.size(); ++index) {
    if (pvt_files[index].check != IntegrityCheck::Damaged) continue;
    pvt_damaged.push_back(index);
    fetched.push_back(FetchRun::File{pvt_files[index].GetFetchJob(), FetchState{FetchStage::Missing, entry, 0, false}});
  }
  pvt_requestOf.assign(pvt_damaged.size(), SIZE_MAX);
  pvt_hashes.resize(pvt_damaged.size());
  pvt_torrentFor.resize(pvt_damaged.size());
  pvt_httpId.assign(pvt_damaged.size(), 0);
  pvt_fetch = std::make_unique<FetchRun>(std::move(fetched), pvt_Setup(std::move(wake)));
}

OriginalsFetch::~OriginalsFetch() = default;

std::uint64_t OriginalsFetch::pvt_StillToFetch(std::uint64_t doneBytes) const {
  return pvt_totalBytes > doneBytes ? pvt_totalBytes - doneBytes : 0;
}

// The sources ------------------------------------------------------------------

OriginalsFetch::Stage OriginalsFetch::FindSources() {
  if (!pvt_sourcesBegun) {
    pvt_sourcesBegun = true;
    if (pvt_damaged.empty()) {
      Log(LOG_INFO, L"All checked integrity files are already downloaded.");
      return Stage::Done;
    }
    pvt_context.Events().Emit(event::IntegrityFetchStarted{FetchSource::Torrent});
    for (std::size_t file = 0; file < pvt_damaged.size(); ++file) {
      pvt_AddRequest(file, pvt_fetch->At(file).state.source == FetchSource::HttpProbe);
    }
    pvt_NameRequests();
  }
  switch (pvt_fetch->TorrentFiles()) {
    case StepResult::Continue:
      return Stage::Going;
    case StepResult::Done:
      return Stage::Done;
    case StepResult::Failed:
      break;
  }
  if (pvt_notFound) return Stage::GivenUp;
  // Without another way, a full disk is what the player is told.
  if (pvt_diskFull) {
    pvt_failure = integrity::DiskFullError(pvt_context, pvt_part, pvt_StillToFetch(pvt_repairedBytes));
    return Stage::DiskFull;
  }
  pvt_failure = integrity::CheckError(pvt_part, UpdateErrorCode::TorrentFailed);
  return Stage::Failed;
}

void OriginalsFetch::pvt_AddRequest(std::size_t file, bool probe) {
  pvt_requestOf[file] = pvt_requests.size();
  pvt_requests.push_back(SourceRequest{file, probe});
}

void OriginalsFetch::pvt_NameRequests() {
  for (; pvt_named < pvt_requests.size() && pvt_pendingNamed < kIntegrityMaxPending; ++pvt_named) {
    SourceRequest& request = pvt_requests[pvt_named];
    // One that ended before its turn came needs no number.
    if (request.ended) continue;
    request.id = pvt_nextId++;
    ++pvt_pendingNamed;
    const IntegrityFile& file = pvt_File(request.file);
    const FetchJob& job = pvt_fetch->At(request.file).job;
    Log(LOG_INFO, request.probe ? String::Format(L"Check file by http head request(id = %u): file=\"%s\", url=\"%s\"",
                                                 request.id, file.name, job.url)
                                : String::Format(L"prepare http request(id = %u): file=\"%s.torrent\", url=\"%s\"",
                                                 request.id, file.uniqueName, job.torrentUrl));
  }
}

OriginalsFetch::SourceRequest& OriginalsFetch::pvt_EndRequest(std::size_t file) {
  SourceRequest& request = pvt_requests[pvt_requestOf[file]];
  if (!request.ended) {
    request.ended = true;
    if (request.id != 0) --pvt_pendingNamed;
  }
  return request;
}

std::shared_ptr<const qx::Alert> OriginalsFetch::pvt_RequestError(const SourceRequest& request,
                                                                  const event::FetchReply& outcome) {
  if (dynamic_cast<const qx::http_request_timeout*>(outcome.error.get()) != nullptr) return outcome.error;
  const FetchJob& job = pvt_fetch->At(request.file).job;
  const String& url = request.probe ? job.url : job.torrentUrl;
  return std::make_shared<qx::http_request_error>(
      request.id, url.c_str(), request.probe ? qx::http::INET_VERB_HEAD : qx::http::INET_VERB_GET, outcome.transferCode,
      String(outcome.transferText.c_str()).c_str(), outcome.status);
}

void OriginalsFetch::pvt_LogReply(const SourceRequest& request, const event::FetchReply& outcome) const {
  // The status line of a reply, as every request of the update logs it.
  if (outcome.status == 0) return;
  Log(LOG_INFO, String::Format(L"http request(id = %u): response info: status=%u, error=%u, content_len=%.0f",
                               request.id, outcome.status, 0, outcome.contentLength));
  if (outcome.status != 200 && !outcome.errorBody.empty()) {
    Log(LOG_WARNING, String(qx::http::ErrorBodyLine(outcome.errorBody).c_str()));
  }
}

void OriginalsFetch::pvt_Hear(const event::TorrentFileArrived& e) {
  const std::size_t file = e.file;
  const SourceRequest& request = pvt_EndRequest(file);
  pvt_LogReply(request, e.reply);
  Log(LOG_INFO, String::Format(L"http request(id = %u): SUCCESS", request.id));
  pvt_File(file).available = true;
  pvt_NameRequests();
}

void OriginalsFetch::pvt_Hear(const event::TorrentFileFailed& e) {
  if (e.again) return;
  const std::size_t file = e.file;
  const event::FetchReply& outcome = e.reply;
  const SourceRequest& request = pvt_EndRequest(file);
  pvt_LogReply(request, outcome);
  // The file is looked at over HTTP when the transport allows it.
  const bool fellBack = e.looked;
  if (outcome.unkept) {
    Log(LOG_INFO, String::Format(L"http request(id = %u): SUCCESS", request.id));
    if (outcome.error) {
      Log(LOG_ERROR, String::Format(L"create torrent file: path=\"%s\", what=\"%s\", msg=\"%s\"",
                                    e.torrentFile, outcome.error->GetName(),
                                    outcome.error->GetDetail()));
    }
    Log(fellBack ? LOG_WARNING : LOG_ERROR, String::Format(L"http request(id = %u): FAIL", request.id));
    if (!fellBack && outcome.error && qx::actions::IsDiskFullFailure(*outcome.error)) pvt_diskFull = true;
  } else {
    integrity::LogRequestFailure(pvt_chain.FailureLevel(), request.id, *pvt_RequestError(request, outcome));
  }
  if (fellBack) pvt_AddRequest(file, true);
  pvt_NameRequests();
}

void OriginalsFetch::pvt_Hear(const event::TorrentFileLeft& e) {
  const std::size_t file = e.file;
  // Only a transport that falls back gets here: without, the first failure ended the stage.
  pvt_EndRequest(file);
  Log(LOG_WARNING, String::Format(L"torrent file not requested: the torrent files' origin is too slow. "
                                  L"file=\"%s.torrent\"",
                                  pvt_File(file).uniqueName));
  pvt_AddRequest(file, true);
  pvt_NameRequests();
}

void OriginalsFetch::pvt_Hear(const event::ProbeAnswered& e) {
  const std::size_t file = e.file;
  const SourceRequest& request = pvt_EndRequest(file);
  pvt_LogReply(request, e.reply);
  Log(LOG_INFO, String::Format(L"http request(id = %u): SUCCESS", request.id));
  Log(LOG_INFO, String::Format(L"http request(id = %u): File available by http.", request.id));
  pvt_File(file).available = true;
  pvt_NameRequests();
}

void OriginalsFetch::pvt_Hear(const event::ProbeFailed& e) {
  const std::size_t file = e.file;
  const event::FetchReply& outcome = e.reply;
  const SourceRequest& request = pvt_EndRequest(file);
  pvt_LogReply(request, outcome);
  IntegrityFile& original = pvt_File(file);
  if (outcome.status == 404) {
    original.available = false;
    Log(LOG_WARNING, String::Format(L"http request(id = %u): integrity information for part \"%s\" version \"%s\" "
                                    L"was not found (file: %s). Reset part version to unknown.",
                                    request.id, pvt_part, pvt_context.Live().InstalledVersion(pvt_part),
                                    original.name));
    pvt_notFound = true;
    return;
  }
  // The file stays unrepaired, and so the check cannot end complete.
  const std::shared_ptr<const qx::Alert> error = pvt_RequestError(request, outcome);
  Log(LOG_INFO, String::Format(L"http request(id = %u): what=\"%s\", msg=\"%s\". Fail to check file availability.",
                               request.id, error->GetName(), error->GetDetail()));
  pvt_NameRequests();
}

void OriginalsFetch::pvt_Hear(const event::ProbeNotSent& e) {
  const std::size_t file = e.file;
  pvt_EndRequest(file);
  const IntegrityFile& original = pvt_File(file);
  Log(LOG_INFO, String::Format(L"http head request not sent: the service does not answer. file=\"%s\", "
                               L"url=\"%s\". Fail to check file availability.",
                               original.name, pvt_fetch->At(file).job.url));
  pvt_NameRequests();
}

// The torrents -----------------------------------------------------------------

OriginalsFetch::Stage OriginalsFetch::Torrents() {
  if (!pvt_torrentsBegun) {
    pvt_torrentsBegun = true;
    pvt_anyTorrent = pvt_GroupByContent();
    // No torrent to add: no session either.
    if (!pvt_anyTorrent) return Stage::Done;
    Log(LOG_INFO, L"Download original files via Bittorrent...");
    pvt_context.Events().Emit(event::IntegrityFetchStarted{FetchSource::Torrent});
    pvt_progress.Reset();
    pvt_progress.SetTotal(pvt_totalBytes);
    // A run without a session fails here, as it reaches a torrent.
    if (pvt_context.torrents == nullptr) pvt_context.TorrentSession();
  }
  if (!pvt_anyTorrent) return Stage::Done;
  const StepResult result = pvt_fetch->Torrents();
  pvt_ShowTurn();
  if (result == StepResult::Continue) return Stage::Going;
  if (pvt_torrentRefused) {
    pvt_failure = integrity::CheckError(pvt_part, UpdateErrorCode::TorrentFailed);
    return Stage::Failed;
  }
  if (result == StepResult::Done) {
    // What the torrents did not bring comes over HTTP.
    pvt_FallBackToHttp(std::nullopt);
    return Stage::Done;
  }
  if (pvt_fetch->DiskFull()) {
    pvt_failure = integrity::DiskFullError(pvt_context, pvt_part, pvt_StillToFetch(pvt_fetch->Progress().downloaded));
    return Stage::DiskFull;
  }
  pvt_failure = integrity::CheckError(pvt_part, UpdateErrorCode::TorrentFailed);
  return Stage::Failed;
}

bool OriginalsFetch::pvt_GroupByContent() {
  bool any = false;
  for (std::size_t file = 0; file < pvt_damaged.size(); ++file) {
    if (!pvt_fetch->At(file).state.Awaits(FetchSource::Torrent, false)) continue;
    const String path = pvt_fetch->At(file).job.torrentFile;
    pvt_hashes[file] = ReadTorrentInfoHash(path);
    if (!pvt_hashes[file]) {
      Log(LOG_ERROR, String::Format(L"torrent file(name = \"%s\"): can't read torrent: file=\"%s\"",
                                    pvt_File(file).name, path));
      continue;
    }
    any = true;
  }
  return any;
}

bool OriginalsFetch::pvt_AdmitTorrent(std::size_t index) {
  // A file whose torrent file cannot be read keeps it: it stays unrepaired.
  if (!pvt_hashes[index]) return false;
  IntegrityFile& file = pvt_File(index);
  // One torrent per content: the first file fetches it, the others get copies.
  const auto content = pvt_contents.find(*pvt_hashes[index]);
  if (content != pvt_contents.end() && !content->second.failed) {
    pvt_torrentFor[index] = content->second.holder;
    pvt_fetch->Restate(index, FetchState{FetchStage::Missing, FetchSource::Torrent, 0, true});
    return false;
  }
  Log(LOG_INFO, String::Format(L"original file: name=\"%s\", size=%.0f", file.name, static_cast<double>(file.size)));
  if (!qx::utils::SysPathExists(file.GetTorrentPath())) return false;
  if (file.localFolder.empty()) return true;
  try {
    qx::utils::SysCreateComplexFolder(file.GetLocalFolder(), nullptr);
  } catch (const qx::Exception& error) {
    Log(LOG_ERROR, String::Format(L"original file(name = \"%s\"): event=\"%s\", %s", file.name, error.GetName(),
                                  error.GetDetail()));
    Log(LOG_ERROR, String::Format(L"original file(name = \"%s\"): FAIL", file.name));
    return false;
  }
  return true;
}

void OriginalsFetch::pvt_Hear(const event::TorrentAdded& e) {
  const std::size_t index = e.file;
  pvt_torrentFor[index] = index;
  pvt_contents[*pvt_hashes[index]] = Content{index, false};
}

void OriginalsFetch::pvt_Hear(const event::TorrentRefused& e) {
  const IntegrityFile& file = pvt_File(e.file);
  const std::int32_t level = e.level;
  Log(level, String::Format(L"torrent file(name = \"%s\"): can't create torrent: file=\"%s\"", file.name,
                            file.GetTorrentPath()));
  Log(level, String::Format(L"original file(name = \"%s\"): FAIL", file.name));
  pvt_torrentRefused = !e.fellBack;
}

void OriginalsFetch::pvt_Hear(const event::TorrentNews& e) {
  Log(LOG_INFO, String::Format(L"%s: %s", e.alert->GetName(), e.alert->GetDetail()));
}

void OriginalsFetch::pvt_Hear(const event::TorrentSessionFailed& e) {
  const std::int32_t level = pvt_chain.FailureLevel();
  Log(level, String::Format(L"torrent session: event=\"%s\", %s", e.alert->GetName(), e.alert->GetDetail()));
  Log(level, L"torrent downloading: FAIL");
}

void OriginalsFetch::pvt_Hear(const event::TorrentFailed& e) {
  const std::size_t index = e.file;
  const qx::Alert& alert = *e.alert;
  const IntegrityFile& file = pvt_File(index);
  const std::int32_t level = e.final ? LOG_ERROR : LOG_WARNING;
  Log(level, String::Format(L"original file(name = \"%s\"): what=\"%s\", msg=\"%s\"", file.name, alert.GetName(),
                            alert.GetDetail()));
  Log(level, String::Format(L"original file(name = \"%s\"): FAIL", file.name));
  // Over HTTP instead, with every file of the same content; a file of that content
  // admitted later tries the torrent again.
  pvt_contents[*pvt_hashes[index]].failed = true;
  pvt_FallBackToHttp(index);
}

void OriginalsFetch::pvt_FallBackToHttp(std::optional<std::size_t> holder) {
  for (std::size_t index = 0; index < pvt_damaged.size(); ++index) {
    if (index == holder || !pvt_torrentFor[index]) continue;
    if (!pvt_fetch->At(index).state.Awaits(FetchSource::Torrent, true)) continue;
    if (!holder || pvt_torrentFor[index] == holder) {
      pvt_fetch->Restate(index, FetchState{FetchStage::Missing, FetchSource::Http, 0, false});
    }
  }
}

void OriginalsFetch::pvt_Hear(const event::TorrentWhole& e) {
  const std::size_t index = e.file;
  const qx::Alert& alert = *e.alert;
  Log(LOG_INFO, String::Format(L"%s: %s", alert.GetName(), alert.GetDetail()));
  const IntegrityFile& first = pvt_File(index);
  Log(LOG_INFO, String::Format(L"original file(name = \"%s\"): SUCCESS", first.name));

  // The download lies under the name its torrent gives it.
  const auto& complete = static_cast<const qx::ptp_complete_alert&>(alert);
  const std::int32_t torrentId = static_cast<std::int32_t>(complete.GetContext());
  InfoHash hash;
  String torrentName;
  qx::ptp::Torrents& session = pvt_context.TorrentSession();
  if (!session.GetInfoHash(torrentId, hash) || !session.GetName(torrentId, torrentName)) return;
  const String source = String::Format(L"%s/%s", pvt_context.patchFolder, torrentName);
  std::optional<std::uint32_t> sourceSum;
  for (std::size_t other = 0; other < pvt_damaged.size(); ++other) {
    if (pvt_hashes[other] != hash || other == index) continue;
    const FetchState& state = pvt_fetch->At(other).state;
    if (state.source != FetchSource::Torrent || state.Reached(FetchStage::Whole)) continue;
    pvt_fetch->Restate(other, FetchState{FetchStage::Missing, FetchSource::Http, 0, false});
    pvt_CopyDownload(source, sourceSum, other);
  }
}

void OriginalsFetch::pvt_CopyDownload(const String& source, std::optional<std::uint32_t>& sourceSum,
                                      std::size_t index) {
  IntegrityFile& other = pvt_File(index);
  // A copy is put in place only when its content is what the list says.
  if (!sourceSum) {
    std::uint32_t found = 0;
    HasListedChecksum(source, other, found);
    sourceSum = found;
  }
  if (*sourceSum != other.checksum) {
    Log(LOG_ERROR, String::Format(L"original file(name = \"%s\"): invalid file checksum: requested_checksum=%.0f, "
                                  L"checksum=%.0f",
                                  other.name, static_cast<double>(other.checksum), static_cast<double>(*sourceSum)));
    return;
  }
  const String destination = other.GetLocalPath();
  try {
    qx::utils::CopyFileSafe(source, destination);
    Log(LOG_INFO, String::Format(L"Cloned file(name = \"%s\") to \"%s\"", source, destination));
    other.check = IntegrityCheck::Valid;
    // In place: no source is asked for it any more.
    pvt_fetch->Restate(index, FetchState{});
    integrity::TellRepaired(pvt_context, other.size);
  } catch (const qx::Exception& error) {
    integrity::LogAlertException(LOG_ERROR, error);
  }
}

// Into place -------------------------------------------------------------------

OriginalsFetch::Stage OriginalsFetch::PlaceDownloads() {
  bool placed = true;
  for (std::size_t index = 0; index < pvt_damaged.size(); ++index) {
    const FetchState& state = pvt_fetch->At(index).state;
    if (state.source != FetchSource::Torrent || !state.Reached(FetchStage::Whole)) continue;
    if (!pvt_PlaceDownload(index)) placed = false;
  }
  if (placed) return Stage::Done;
  pvt_failure = integrity::CheckError(pvt_part, UpdateErrorCode::TorrentFailed);
  return Stage::Failed;
}

bool OriginalsFetch::pvt_PlaceDownload(std::size_t index) {
  IntegrityFile& file = pvt_File(index);
  const String local = file.GetLocalPath();
  // The torrent's own hashes vouch for the torrent, not for the list.
  PlaceHooks hooks;
  hooks.wrongChecksum = [&file](std::uint32_t found) {
    Log(LOG_ERROR, String::Format(L"original file(name = \"%s\"): invalid file checksum: requested_checksum=%.0f, "
                                  L"checksum=%.0f",
                                  file.name, static_cast<double>(file.checksum), static_cast<double>(found)));
  };
  hooks.right = [&file, &local] {
    Log(LOG_INFO, String::Format(L"Move original file(name = \"%s\") to \"%s\"", file.uniqueName, local));
  };
  hooks.failed = [](const qx::Exception& error) { integrity::LogAlertException(LOG_ERROR, error); };
  switch (VerifyAndPlace(PlaceRequest(file.GetDownloadPath(), local, file.checksum), hooks)) {
    case PlaceResult::Placed:
      pvt_repairedBytes += file.size;
      integrity::TellRepaired(pvt_context, file.size);
      file.check = IntegrityCheck::Valid;
      return true;
    case PlaceResult::Rejected:
    case PlaceResult::RemoveFailed: {
      const std::optional<FetchSource> next = pvt_chain.AfterFailure(FetchSource::Torrent);
      if (!next) return false;
      pvt_fetch->Restate(index, FetchState{FetchStage::Missing, *next, 0, false});
      return true;
    }
    case PlaceResult::MoveFailed:
    case PlaceResult::Stopped:
      break;
  }
  return false;
}

// HTTP -------------------------------------------------------------------------

OriginalsFetch::Stage OriginalsFetch::Http() {
  if (!pvt_httpBegun) {
    pvt_httpBegun = true;
    const Downloads queued = pvt_QueueHttpFiles();
    if (queued != Downloads::Pending) return pvt_EndHttp(queued);
    pvt_BeginHttp();
  }
  const StepResult result = pvt_fetch->Http();
  pvt_ShowTurn();
  if (result == StepResult::Continue) return Stage::Going;
  // What the downloads left on disk, as the progress counts it.
  const std::uint64_t stillToFetch = pvt_StillToFetch(pvt_fetch->Progress().done);
  return pvt_EndHttp(result == StepResult::Done ? Downloads::Over : pvt_downloads, stillToFetch);
}

OriginalsFetch::Stage OriginalsFetch::pvt_EndHttp(Downloads downloads, std::uint64_t stillToFetch) {
  if (downloads == Downloads::DiskFull) {
    pvt_failure = integrity::DiskFullError(pvt_context, pvt_part, stillToFetch);
    return Stage::DiskFull;
  }
  if (downloads == Downloads::Failed) {
    pvt_failure = integrity::CheckError(pvt_part, UpdateErrorCode::HttpFailed);
    return Stage::Failed;
  }
  if (downloads == Downloads::NotFound) return Stage::GivenUp;
  // A file no source could give stays damaged: that is no complete check.
  if (const std::optional<UpdateErrorCode> failure = pvt_UnrepairedFailure()) {
    pvt_failure = integrity::CheckError(pvt_part, *failure);
    return Stage::Failed;
  }
  return Stage::Done;
}

OriginalsFetch::Downloads OriginalsFetch::pvt_QueueHttpFiles() {
  for (std::size_t index = 0; index < pvt_damaged.size(); ++index) {
    if (!pvt_fetch->At(index).state.Awaits(FetchSource::Http, false)) continue;
    const EarlierDownload earlier = pvt_UseEarlierDownload(index);
    if (earlier == EarlierDownload::Failed) return Downloads::Failed;
    if (earlier != EarlierDownload::Fetch) continue;
    const IntegrityFile& file = pvt_File(index);
    // What a shorter earlier download holds is resumed.
    std::uint64_t resumed = 0;
    const qx::platform::EntryInfo download = qx::platform::LookupEntry(file.GetDownloadPath());
    if (download.kind == qx::platform::EntryKind::File && download.size < file.size) resumed = download.size;
    pvt_fetch->Restate(index, FetchState{FetchStage::Missing, FetchSource::Http, resumed, false});
    pvt_httpQueue.push_back(index);
    pvt_httpId[index] = static_cast<std::uint32_t>(pvt_httpQueue.size());
  }
  return pvt_httpQueue.empty() ? Downloads::Over : Downloads::Pending;
}

OriginalsFetch::EarlierDownload OriginalsFetch::pvt_UseEarlierDownload(std::size_t index) {
  IntegrityFile& file = pvt_File(index);
  const String download = file.GetDownloadPath();
  // Only a plain file there is an earlier download: a link (as the link) or a folder goes.
  ClearWayForFetchedFile(file.patchFolder, download);
  bool isFolder = false;
  std::uint64_t size = 0;
  if (!qx::utils::SysPathExists(download, &isFolder, &size) || isFolder) return EarlierDownload::Fetch;
  if (size != file.size) return EarlierDownload::Fetch;
  // An earlier download of the right size is used only when its content is right.
  PlaceHooks hooks;
  hooks.wrongChecksum = [&file, &download](std::uint32_t found) {
    Log(LOG_INFO, String::Format(L"%s - Incorrect crc (%.0f) of an earlier download: removing file, path: %s",
                                 file.Describe(), static_cast<double>(found), download));
  };
  hooks.failed = [](const qx::Exception& error) { integrity::LogAlertException(LOG_ERROR, error); };
  switch (VerifyAndPlace(PlaceRequest(download, file.GetLocalPath(), file.checksum), hooks)) {
    case PlaceResult::Placed:
      pvt_repairedBytes += file.size;
      file.check = IntegrityCheck::Valid;
      pvt_fetch->Restate(index, FetchState{FetchStage::Whole, FetchSource::Http, file.size, false});
      return EarlierDownload::Placed;
    case PlaceResult::Rejected:
      return EarlierDownload::Fetch;
    case PlaceResult::RemoveFailed:
    case PlaceResult::MoveFailed:
    case PlaceResult::Stopped:
      break;
  }
  return EarlierDownload::Failed;
}

void OriginalsFetch::pvt_BeginHttp() {
  pvt_context.Events().Emit(event::IntegrityFetchStarted{FetchSource::Http});
  pvt_progress.Reset();
  pvt_progress.SetTotal(pvt_totalBytes);
  Log(LOG_INFO, L"Download original files via HTTP...");
  pvt_PrepareHttp(kIntegrityMaxPending);
}

void OriginalsFetch::pvt_PrepareHttp(std::size_t upTo) {
  for (; pvt_httpPrepared < pvt_httpQueue.size() && pvt_httpPrepared < upTo; ++pvt_httpPrepared) {
    const std::size_t index = pvt_httpQueue[pvt_httpPrepared];
    const IntegrityFile& file = pvt_File(index);
    const std::uint32_t id = pvt_httpId[index];
    const FetchJob& job = pvt_fetch->At(index).job;
    const qx::platform::EntryInfo partial = qx::platform::LookupEntry(job.file);
    if (partial.kind == qx::platform::EntryKind::File && partial.size != 0) {
      Log(LOG_INFO, String::Format(L"prepare http request(id = %u): file exists: path=\"%s\", size=%.0f", id, job.file,
                                   static_cast<double>(partial.size)));
    }
    Log(LOG_INFO, String::Format(L"prepare http request(id = %u): file=\"%s\", size=%.0f, url=\"%s\"", id, file.name,
                                 static_cast<double>(file.size), job.url));
  }
}

void OriginalsFetch::pvt_Hear(const event::HttpFailed& e) {
  const std::size_t index = e.file;
  const event::FetchReply& what = e.reply;
  const IntegrityFile& file = pvt_File(index);
  const std::uint32_t id = pvt_httpId[index];
  if (what.refusedSize) {
    // A reply that cannot give the original its listed size is refused before it is kept.
    Log(LOG_ERROR, String::Format(L"http request(id = %u): invalid file size: requested_size=%.0f, received_size=%.0f",
                                  id, static_cast<double>(file.size), static_cast<double>(*what.refusedSize)));
  }
  if (e.again) return;
  if (what.status == 404 && !what.local) {
    Log(LOG_WARNING, String::Format(L"http request(id = %u): integrity information for part \"%s\" version \"%s\" was "
                                    L"not found (file: %s). Reset part version to unknown.",
                                    id, pvt_part, pvt_context.Live().InstalledVersion(pvt_part), file.name));
    pvt_downloads = Downloads::NotFound;
    return;
  }
  if (what.local) {
    Log(LOG_ERROR, String::Format(L"failed to create file %s: %s", file.GetDownloadPath(), what.error->GetDetail()));
    pvt_downloads = qx::actions::IsDiskFullFailure(*what.error) ? Downloads::DiskFull : Downloads::Failed;
    return;
  }
  integrity::LogRequestFailure(LOG_ERROR, id, *what.error);
  pvt_downloads = Downloads::Failed;
}

bool OriginalsFetch::pvt_HttpWhole(std::size_t index) {
  const std::uint32_t id = pvt_httpId[index];
  Log(LOG_INFO, String::Format(L"http request(id = %u): SUCCESS", id));
  pvt_downloads = pvt_PlaceHttpDownload(id, index);
  pvt_PrepareHttp(id + kIntegrityMaxPending);
  return pvt_downloads == Downloads::Pending;
}

OriginalsFetch::Downloads OriginalsFetch::pvt_PlaceHttpDownload(std::uint32_t id, std::size_t index) {
  IntegrityFile& file = pvt_File(index);
  PlaceHooks hooks;
  hooks.wrongSize = [id, &file](std::uint64_t found) {
    Log(LOG_ERROR, String::Format(L"http request(id = %u): invalid file size: name=\"%s\", requested_size=%.0f, "
                                  L"size=%.0f",
                                  id, file.name, static_cast<double>(file.size), static_cast<double>(found)));
    Log(LOG_ERROR, String::Format(L"http request(id = %u): FAIL", id));
  };
  hooks.wrongChecksum = [id, &file](std::uint32_t found) {
    Log(LOG_ERROR, String::Format(L"http request(id = %u): invalid file checksum: name=\"%s\", "
                                  L"requested_checksum=%.0f, checksum=%.0f",
                                  id, file.name, static_cast<double>(file.checksum), static_cast<double>(found)));
    Log(LOG_ERROR, String::Format(L"http request(id = %u): FAIL", id));
  };
  hooks.failed = [](const qx::Exception& error) { integrity::LogAlertException(LOG_ERROR, error); };
  PlaceRequest request(file.GetDownloadPath(), file.GetLocalPath(), file.checksum);
  request.size = file.size;
  if (VerifyAndPlace(request, hooks) != PlaceResult::Placed) return Downloads::Failed;
  pvt_repairedBytes += file.size;
  integrity::TellRepaired(pvt_context, file.size);
  file.check = IntegrityCheck::Valid;
  return Downloads::Pending;
}

void OriginalsFetch::pvt_ShowTurn() {
  if (!pvt_fetch->TurnProgress() || !pvt_progress.IsSampleDue()) return;
  const FetchProgress& fetched = *pvt_fetch->TurnProgress();
  // What the torrents have of their own; over HTTP, every file on disk.
  const std::uint64_t done = fetched.source == FetchSource::Torrent ? fetched.downloaded : fetched.done;
  pvt_progress.SetTransferred(fetched.transferred);
  pvt_progress.SetDone(done);
  pvt_progress.AddSample();
  pvt_context.Events().Emit(
      event::IntegrityFetchProgress{.meter = pvt_progress, .bytesCame = done != 0, .boundSeconds = fetched.timeBound});
}

std::optional<UpdateErrorCode> OriginalsFetch::pvt_UnrepairedFailure() const {
  std::vector<std::optional<std::size_t>> fetchIndex(pvt_files.size());
  for (std::size_t index = 0; index < pvt_damaged.size(); ++index) fetchIndex[pvt_damaged[index]] = index;
  std::optional<UpdateErrorCode> failure;
  for (std::size_t at = 0; at < pvt_files.size(); ++at) {
    const IntegrityFile& file = pvt_files[at];
    if (file.check == IntegrityCheck::Valid) continue;
    const FetchState state = fetchIndex[at] ? pvt_fetch->At(*fetchIndex[at]).state : FetchState{};
    Log(LOG_ERROR, String::Format(L"%s - File was not repaired (state %d)", file.Describe(), file.StateNumber(state)));
    if (!failure) {
      // Its torrent at hand or downloaded, but never started or put in place.
      failure = state.source == FetchSource::Torrent && !state.busy ? UpdateErrorCode::TorrentFailed
                                                                     : UpdateErrorCode::HttpFailed;
    }
  }
  return failure;
}
