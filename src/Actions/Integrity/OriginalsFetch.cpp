/*
 * Repairs the damaged files of a check by handing them to one FetchRun and answering its
 * callbacks. The constructor gives each damaged file a fetch index, and pvt_File turns that index
 * back into the listed file. The run's FetchState for a file is the shared record of where it
 * stands: the methods here read it and use Restate to make a file wait, change source or leave the
 * fetch. GroupByContent must come before torrents are admitted, since a file without a hash is
 * refused. After the torrents come TorrentsOver, PlaceDownloads and QueueHttp, in that order,
 * because each acts on states the one before leaves; Unrepaired gives the final verdict.
 */
#include "Actions/Integrity/OriginalsFetch.h"

#include <libtorrent/torrent_info.hpp>
#include <utility>

#include "Actions/Fetch/FetchPlacement.h"
#include "Actions/Integrity/IntegrityReporting.h"
#include "Actions/Run/DiskSpaceText.h"
#include "Actions/Run/UpdateEvents.h"
#include "Actions/Run/qxAlertFamilies.h"
#include "Base/qxChecksum.h"
#include "Base/qxFileOps.h"
#include "Base/qxFolderOps.h"
#include "Base/qxLog.h"
#include "Base/qxSystem.h"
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
  // A missing file and an unreadable one give the same empty result, so GroupByContent logs both
  // in the same words.
  if (!qx::utils::SysPathExists(path)) return std::nullopt;
  try {
    libtorrent::error_code error;
    // This constructor reports a bad torrent file through error instead of throwing. The catch
    // below takes what can still throw, such as a failed allocation, so one bad file does not end
    // the grouping.
    const libtorrent::torrent_info info(qx::platform::ToSystemBytes(path), error);
    if (error) return std::nullopt;
    const libtorrent::info_hash_t hashes = info.info_hashes();
    // A hybrid torrent has two hashes and goes by its v1 one; a v2-only torrent goes by its v2
    // hash cut to 20 bytes. pvt_TorrentWhole compares this value with the session's hash, so both
    // have to be of the same kind for copies to be made.
    return hashes.has_v1() ? hashes.v1 : hashes.get_best();
  } catch (...) {
    return std::nullopt;
  }
}

// found is written in both outcomes: the computed Adler-32, or 0 when the file could not be read.
// pvt_CopyDownload ignores the result and keeps found, to compare it with several files.
bool HasListedChecksum(const String& path, const IntegrityFile& file, std::uint32_t& found) {
  const qx::utils::FileChecksum sum =
      qx::utils::GetFileChecksum(path, qx::utils::CHECKSUM_ADLER32, qx::utils::kGameFileChecksumChunkMiB);
  found = sum.Ok() ? sum.value : 0;
  return sum.Ok() && sum.value == file.checksum;
}

}  // namespace

// The callbacks capture this, so the object must stay at one address while the run exists; that is
// why it cannot be copied. The constructor calls this last, when the chain, the context and the
// vectors the callbacks index are ready.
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
  setup.namedAhead = kIntegrityMaxPending;
  setup.session = pvt_context.torrents;
  setup.torrentName = pvt_part;
  setup.events = &pvt_context.Events();
  setup.finalFailure = IsMoveError;
  setup.wake = std::move(wake);
  setup.admitTorrent = [this](std::size_t file) { return pvt_AdmitTorrent(file); };
  // The service does not have a file that it listed: the check gives its repair up.
  setup.probeFailed = [this](std::size_t, const event::FetchReply& reply) {
    // The flag latches: after one 404, NotFound() stays true whatever later replies say. Other
    // statuses return true and leave the flag alone.
    pvt_notFound = pvt_notFound || reply.status == 404;
    return reply.status != 404;
  };
  // Also the refused add of a torrent: the session cannot be relied on.
  setup.sessionFailed = [](std::int32_t) { return false; };
  setup.torrentWhole = [this](std::size_t file, const std::shared_ptr<const qx::Alert>& alert) {
    pvt_TorrentWhole(file, alert);
  };
  // The response info is not used: the download is judged by the size and checksum of what lies on
  // disk.
  setup.httpWhole = [this](std::size_t file, std::uint32_t request, const qx::http::ResponseInfo&) {
    return pvt_HttpWhole(file, request);
  };
  return setup;
}

OriginalsFetch::OriginalsFetch(const UpdateContext& context, const String& part, std::vector<IntegrityFile> files,
                               std::uint64_t totalBytes, bool privatePtp, std::function<void()> wake)
    : pvt_context(context), pvt_part(part), pvt_chain(context.FetchFor(privatePtp)), pvt_totalBytes(totalBytes),
      pvt_files(std::move(files)) {
  // Each damaged file from its torrent file, or from a look at it when BitTorrent is not allowed.
  const FetchSource entry = pvt_chain.Entry(true, true);
  // Only damaged files enter the fetch, so there are two numberings. With four listed files of
  // which 1 and 3 are damaged, pvt_damaged is {1, 3}, and fetch index 1 means listed file 3. The
  // pushes to pvt_damaged and fetched must stay paired, or results would land on the wrong file.
  std::vector<FetchRun::File> fetched;
  for (std::size_t index = 0; index < pvt_files.size(); ++index) {
    if (pvt_files[index].check != IntegrityCheck::Damaged) continue;
    pvt_damaged.push_back(index);
    FetchJob job = pvt_files[index].GetFetchJob();
    job.title = pvt_files[index].name;
    fetched.push_back(FetchRun::File{std::move(job), FetchState{FetchStage::Missing, entry, 0, false}});
  }
  // Both vectors run by fetch index and must have their full size before the run can call back,
  // since the callbacks index them unchecked.
  pvt_hashes.resize(pvt_damaged.size());
  pvt_torrentFor.resize(pvt_damaged.size());
  pvt_fetch = std::make_unique<FetchRun>(std::move(fetched), pvt_Setup(std::move(wake)));
}

OriginalsFetch::~OriginalsFetch() = default;

std::uint64_t OriginalsFetch::StillToFetch(std::uint64_t doneBytes) const {
  // The guard keeps the unsigned subtraction from wrapping: a total of 100 with 120 done gives 0,
  // not a huge number.
  return pvt_totalBytes > doneBytes ? pvt_totalBytes - doneBytes : 0;
}

// The torrents -----------------------------------------------------------------

bool OriginalsFetch::GroupByContent() {
  bool any = false;
  for (std::size_t file = 0; file < pvt_damaged.size(); ++file) {
    // Files that already went to another source have no use for a hash here and keep an empty one.
    if (!pvt_fetch->At(file).state.Awaits(FetchSource::Torrent, false)) continue;
    const String path = pvt_fetch->At(file).job.torrentFile;
    pvt_hashes[file] = ReadTorrentInfoHash(path);
    if (!pvt_hashes[file]) {
      Log(LOG_ERROR, String::Format(L"torrent file(name = \"%s\"): can't read torrent: file=\"%s\"",
                                    pvt_File(file).name, path));
      // The hash stays empty, which makes pvt_AdmitTorrent refuse this file later; the other files
      // go on.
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
  // One torrent per content: the first file fetches it, the others get copies. A
  // content whose torrent failed, or was refused, is tried again by its next file.
  const auto holder = pvt_holders.find(*pvt_hashes[index]);
  // A holder counts only while its source is still Torrent. If files 0 and 2 share a hash, 0 is
  // admitted first and 2 waits for it; once 0 has moved to HTTP, its entry no longer blocks, and a
  // later file of that content overwrites it below.
  if (holder != pvt_holders.end() && pvt_fetch->At(holder->second).state.source == FetchSource::Torrent) {
    pvt_torrentFor[index] = holder->second;
    // The final true marks the file as waiting on another's torrent. FollowFailedTorrents and
    // TorrentsOver find it by Awaits with the same flag, while false is returned because it gets
    // no torrent of its own.
    pvt_fetch->Restate(index, FetchState{FetchStage::Missing, FetchSource::Torrent, 0, true});
    return false;
  }
  Log(LOG_INFO, String::Format(L"original file: name=\"%s\", size=%.0f", file.name, static_cast<double>(file.size)));
  if (!qx::utils::SysPathExists(file.GetTorrentPath())) return false;
  // An empty local folder means there is none to create.
  if (!file.localFolder.empty()) {
    try {
      qx::utils::SysCreateComplexFolder(file.GetLocalFolder(), nullptr);
    } catch (const qx::Exception& error) {
      Log(LOG_ERROR, String::Format(L"original file(name = \"%s\"): event=\"%s\", %s", file.name, error.GetName(),
                                    error.GetDetail()));
      Log(LOG_ERROR, String::Format(L"original file(name = \"%s\"): FAIL", file.name));
      return false;
    }
  }
  // The file becomes the holder only after the checks above have passed. A file refused for a
  // missing torrent file or a failed folder therefore never keeps others of its content waiting.
  pvt_torrentFor[index] = index;
  pvt_holders[*pvt_hashes[index]] = index;
  return true;
}

void OriginalsFetch::FollowFailedTorrents() {
  // Over HTTP instead, with every file of the content whose torrent failed.
  for (std::size_t index = 0; index < pvt_damaged.size(); ++index) {
    const std::optional<std::size_t> holder = pvt_torrentFor[index];
    // A file that is its own holder is skipped, as it waits for nobody. The others must still be
    // waiting; those already copied or moved to HTTP no longer match.
    if (!holder || *holder == index || !pvt_fetch->At(index).state.Awaits(FetchSource::Torrent, true)) continue;
    // The holder's torrent is still running or has finished, so a copy may yet come.
    if (pvt_fetch->At(*holder).state.source == FetchSource::Torrent) continue;
    // The byte count starts at 0 here; QueueHttp later looks on disk for a part that can be
    // resumed.
    pvt_fetch->Restate(index, FetchState{FetchStage::Missing, FetchSource::Http, 0, false});
  }
}

void OriginalsFetch::TorrentsOver() {
  for (std::size_t index = 0; index < pvt_damaged.size(); ++index) {
    // Unlike FollowFailedTorrents, this does not ask how the holder stands: with the torrents
    // over, no copy will come any more, so whatever still waits goes to HTTP.
    if (!pvt_torrentFor[index] || !pvt_fetch->At(index).state.Awaits(FetchSource::Torrent, true)) continue;
    pvt_fetch->Restate(index, FetchState{FetchStage::Missing, FetchSource::Http, 0, false});
  }
}

void OriginalsFetch::pvt_TorrentWhole(std::size_t index, const std::shared_ptr<const qx::Alert>& alert) {
  // Sent before the lookups below, so the arrival is reported even when no copy can be made.
  pvt_context.Events().Emit(event::OriginalWhole{.name = pvt_File(index).name, .alert = alert});
  // The download lies under the name its torrent gives it.
  const auto& complete = static_cast<const qx::ptp_complete_alert&>(*alert);
  const std::int32_t torrentId = static_cast<std::int32_t>(complete.GetContext());
  InfoHash hash;
  String torrentName;
  qx::ptp::Torrents& session = pvt_context.TorrentSession();
  // Without the hash or the name no copies are made, and the waiting files keep their state until
  // TorrentsOver sends them to HTTP.
  if (!session.GetInfoHash(torrentId, hash) || !session.GetName(torrentId, torrentName)) return;
  const String source = String::Format(L"%s/%s", pvt_context.patchFolder, torrentName);
  // Shared by the copies below, so the download is read for its checksum once at most, and not at
  // all when no other file needs it.
  std::optional<std::uint32_t> sourceSum;
  for (std::size_t other = 0; other < pvt_damaged.size(); ++other) {
    // An empty hash compares unequal to any real one, so files whose torrent file could not be
    // read are passed over too.
    if (pvt_hashes[other] != hash || other == index) continue;
    const FetchState& state = pvt_fetch->At(other).state;
    if (state.source != FetchSource::Torrent || state.Reached(FetchStage::Whole)) continue;
    // Moved to HTTP before the copy is tried, so a wrong checksum or a failed copy needs no
    // cleanup: the file is already waiting for its HTTP download. A successful copy then clears
    // this state.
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
  // The stored sum is compared with each file's own listed checksum, since files that share a
  // torrent may still be listed with different ones.
  if (*sourceSum != other.checksum) {
    Log(LOG_ERROR, String::Format(L"original file(name = \"%s\"): invalid file checksum: requested_checksum=%.0f, "
                                  L"checksum=%.0f",
                                  other.name, static_cast<double>(other.checksum), static_cast<double>(*sourceSum)));
    return;
  }
  const String destination = other.GetLocalPath();
  try {
    // The source is copied, not moved, because PlaceDownloads still has to put it in place for the
    // file whose torrent brought it.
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

bool OriginalsFetch::PlaceDownloads() {
  // One failure does not stop the loop: the remaining downloads are still placed, and the result
  // tells whether any failed.
  bool placed = true;
  for (std::size_t index = 0; index < pvt_damaged.size(); ++index) {
    const FetchState& state = pvt_fetch->At(index).state;
    // Placing a file leaves this state as it is, so a second call would try to place the same
    // download again.
    if (state.source != FetchSource::Torrent || !state.Reached(FetchStage::Whole)) continue;
    if (!pvt_PlaceDownload(index)) placed = false;
  }
  return placed;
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
      // The content was wrong or the bad download could not be removed. The file moves to the
      // chain's next source and this counts as success, since it can still be repaired; with no
      // next source it is a failure.
      const std::optional<FetchSource> next = pvt_chain.AfterFailure(FetchSource::Torrent);
      if (!next) return false;
      pvt_fetch->Restate(index, FetchState{FetchStage::Missing, *next, 0, false});
      return true;
    }
    case PlaceResult::MoveFailed:
    // The state stays untouched, so the file is not queued for another source.
    case PlaceResult::Stopped:
      break;
  }
  return false;
}

// HTTP -------------------------------------------------------------------------

OriginalsFetch::HttpQueue OriginalsFetch::QueueHttp() {
  bool any = false;
  for (std::size_t index = 0; index < pvt_damaged.size(); ++index) {
    if (!pvt_fetch->At(index).state.Awaits(FetchSource::Http, false)) continue;
    const EarlierDownload earlier = pvt_UseEarlierDownload(index);
    // Ends at once, leaving the later files unqueued; the caller has to treat Failed as the end of
    // the HTTP step.
    if (earlier == EarlierDownload::Failed) return HttpQueue::Failed;
    if (earlier != EarlierDownload::Fetch) continue;
    const IntegrityFile& file = pvt_File(index);
    // What a shorter earlier download holds is resumed.
    std::uint64_t resumed = 0;
    const qx::platform::EntryInfo download = qx::platform::LookupEntry(file.GetDownloadPath());
    // Only a strictly shorter file is resumed. For a file of 1000 bytes, 400 on disk gives a start
    // at 400, while 1200 on disk gives 0 and a fetch from the beginning.
    if (download.kind == qx::platform::EntryKind::File && download.size < file.size) resumed = download.size;
    pvt_fetch->Restate(index, FetchState{FetchStage::Missing, FetchSource::Http, resumed, false});
    any = true;
  }
  // Empty also covers the case where earlier downloads served each file that was waiting.
  return any ? HttpQueue::Queued : HttpQueue::Empty;
}

OriginalsFetch::EarlierDownload OriginalsFetch::pvt_UseEarlierDownload(std::size_t index) {
  IntegrityFile& file = pvt_File(index);
  const String download = file.GetDownloadPath();
  // Only a plain file there is an earlier download: a link (as the link) or a folder goes.
  ClearWayForFetchedFile(file.patchFolder, download);
  bool isFolder = false;
  std::uint64_t size = 0;
  if (!qx::utils::SysPathExists(download, &isFolder, &size) || isFolder) return EarlierDownload::Fetch;
  // A wrong size rules the file out without reading it. It stays on disk, because QueueHttp may
  // resume it.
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
      // Marked as whole, so the file no longer waits for HTTP and QueueHttp passes on to the next.
      pvt_fetch->Restate(index, FetchState{FetchStage::Whole, FetchSource::Http, file.size, false});
      return EarlierDownload::Placed;
    case PlaceResult::Rejected:
      // The bad file is gone, so QueueHttp finds nothing to resume and the fetch starts at 0. When
      // it could not be removed, the result is a failure instead, as it would still lie in the new
      // download's way.
      return EarlierDownload::Fetch;
    case PlaceResult::RemoveFailed:
    case PlaceResult::MoveFailed:
    case PlaceResult::Stopped:
      break;
  }
  return EarlierDownload::Failed;
}

bool OriginalsFetch::pvt_HttpWhole(std::size_t index, std::uint32_t id) {
  pvt_context.Events().Emit(event::OriginalWhole{.name = pvt_File(index).name, .request = id});
  // Overwritten by each download, so HttpPlaced() speaks of the latest one only and has to be
  // asked before the next finishes.
  pvt_placingFailed = !pvt_PlaceHttpDownload(id, index);
  return !pvt_placingFailed;
}

bool OriginalsFetch::pvt_PlaceHttpDownload(std::uint32_t id, std::size_t index) {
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
  // The size is part of the request only here: pvt_UseEarlierDownload compares it beforehand, and
  // pvt_PlaceDownload goes by the checksum alone.
  request.size = file.size;
  // Any other outcome is a failure with no further source to try, and the file keeps its damaged
  // mark for Unrepaired.
  if (VerifyAndPlace(request, hooks) != PlaceResult::Placed) return false;
  pvt_repairedBytes += file.size;
  integrity::TellRepaired(pvt_context, file.size);
  file.check = IntegrityCheck::Valid;
  return true;
}

void OriginalsFetch::ResetProgress() {
  pvt_progress.Reset();
  // Set after the reset so that the reset cannot drop it. The total covers the whole repair, not
  // just the download about to begin.
  pvt_progress.SetTotal(pvt_totalBytes);
}

void OriginalsFetch::ShowTurn() {
  // Between due samples nothing is recorded or sent, so this may be called on each turn without
  // flooding the sink.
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

std::optional<UpdateErrorCode> OriginalsFetch::Unrepaired() const {
  // The reverse of pvt_damaged: with {1, 3} out of four files it becomes {none, 0, none, 1}. A
  // file that is not valid but was not damaged either has no fetch index, and is logged with a
  // default state.
  std::vector<std::optional<std::size_t>> fetchIndex(pvt_files.size());
  for (std::size_t index = 0; index < pvt_damaged.size(); ++index) fetchIndex[pvt_damaged[index]] = index;
  std::optional<UpdateErrorCode> failure;
  for (std::size_t at = 0; at < pvt_files.size(); ++at) {
    const IntegrityFile& file = pvt_files[at];
    if (file.check == IntegrityCheck::Valid) continue;
    const FetchState state = fetchIndex[at] ? pvt_fetch->At(*fetchIndex[at]).state : FetchState{};
    Log(LOG_ERROR, String::Format(L"%s - File was not repaired (state %d)", file.Describe(), file.StateNumber(state)));
    // Each unrepaired file is logged, but the first in list order alone decides the error code.
    if (!failure) {
      // Its torrent at hand or downloaded, but never started or put in place.
      failure = state.source == FetchSource::Torrent && !state.busy ? UpdateErrorCode::TorrentFailed
                                                                     : UpdateErrorCode::HttpFailed;
    }
  }
  return failure;
}
