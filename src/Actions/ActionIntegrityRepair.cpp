// Fetching the originals of the damaged files: finding a source for each, the
// BitTorrent downloads, putting them in place, the HTTP downloads, and the two
// ways the check ends.
#include <libtorrent/torrent_info.hpp>

#include "Actions/ActionHttpDataRequests.h"
#include "Actions/ActionIntegrity.h"
#include "Actions/ActionIntegrityShared.h"
#include "Actions/FetchProgress.h"
#include "Actions/FetchSettings.h"
#include "Actions/PageState.h"
#include "Actions/qxAlertFamilies.h"
#include "Base/qxChecksum.h"
#include "Base/qxFileOps.h"
#include "Base/qxFolderOps.h"
#include "Base/qxLog.h"
#include "Base/qxPathVariables.h"
#include "Base/qxSystem.h"
#include "Base/qxTextHelpers.h"
#include "Platform/FileSystem.h"
#include "Platform/Text.h"
#include "Stats/StatisticsCollector.h"
#include "Torrent/Torrents.h"

using qx::String;

namespace {

// Limits how many entries pvt_pendingRequests may hold in each of the three fetching steps: source
// requests, torrents and HTTP downloads. For torrents it counts one entry per content, so files
// that wait for a copy take no place. With 100 files queued for HTTP, 60 are sent at once and 40
// wait until answers free their places.
constexpr std::size_t kMaxPending = 60;
constexpr std::uint32_t kChecksumChunkMiB = 2;
// A download that receives nothing for this long fails, as any request of the check does.
constexpr std::uint32_t kIdleSeconds = ActionHttpRequests::kIdleTimeoutSeconds;
// The time-left texts while nothing has arrived yet count down from these bounds.
constexpr std::int32_t kTorrentTimeBound = 9999;
constexpr std::int32_t kHttpTimeBound = 60;

// A failure of a finished download that could not be put in place: no other
// source mends it.
bool IsMoveError(const qx::Alert& alert) {
  return dynamic_cast<const qx::ptp_move_error*>(&alert) != nullptr ||
         dynamic_cast<const qx::ptp_rename_error*>(&alert) != nullptr;
}

// The info-hash of a .torrent file; nothing when it is missing or unreadable.
std::optional<libtorrent::sha1_hash> ReadTorrentInfoHash(const String& path) {
  // Nothing is returned for a missing file, for an error code and for anything thrown while
  // parsing, so the caller has a single case to handle.
  if (!qx::utils::SysPathExists(path)) return std::nullopt;
  try {
    libtorrent::error_code error;
    const libtorrent::torrent_info info(qx::platform::ToSystemBytes(path), error);
    if (error) return std::nullopt;
    const libtorrent::info_hash_t hashes = info.info_hashes();
    // A hybrid torrent has both a v1 and a v2 hash, and get_best() would pick the truncated v2
    // one; v1 is therefore asked for first. The result becomes the key of pvt_filesByInfoHash,
    // which pvt_OnTorrentComplete searches with the hash the session reports, so both sides must
    // use the same kind of hash.
    return hashes.has_v1() ? hashes.v1 : hashes.get_best();
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

// Reports a repaired file to the statistics and, with countValid, adds its size to pvt_validBytes.
// Files moved into place pass true; the copies made in pvt_OnTorrentComplete pass false. Call it
// after the file is in place, since nothing here takes the count back.
void ActionIntegrity::pvt_MarkRepaired(std::uint32_t size, bool countValid) {
  if (countValid) pvt_validBytes.Add(size);
  StatisticsCollector::Report([size](StatisticsCollector& c) { c.AddIntegrityFile(size); });
}

// True only when the checksum could be computed and equals the listed one. If the file cannot be
// read, the answer is false and found is 0, so a logged checksum of 0 usually points to a read
// failure and not to wrong content.
bool ActionIntegrity::pvt_HasListedChecksum(const String& path, const IntegrityFile& file, std::uint32_t* found) {
  const qx::utils::FileChecksum sum = qx::utils::GetFileChecksum(path, qx::utils::CHECKSUM_ADLER32, kChecksumChunkMiB);
  if (found != nullptr) *found = sum.Ok() ? sum.value : 0;
  return sum.Ok() && sum.value == file.checksum;
}

// --- step 4: finding sources ---------------------------------------------------------

std::int32_t ActionIntegrity::pvt_PrepareSources(bool& done) {
  if (!pvt_subActionStarted) {
    pvt_fetchSettings = ReadFetchSettings(pvt_privatePtp);
    // The transport decides the first question asked for each file: with HTTP alone a probe of the
    // file itself, otherwise its torrent file. A file whose torrent file fails can still change to
    // the probe later.
    const std::int32_t target =
        pvt_fetchSettings.transport == TRANSPORT_HTTP ? INTEGRITY_FILE_PROBE_QUEUED : INTEGRITY_FILE_TORRENT_QUEUED;
    pvt_fetchQueue.clear();
    for (auto& [index, file] : pvt_files) {
      if (file->state != INTEGRITY_FILE_DAMAGED) continue;
      file->state = target;
      // The queue and pvt_pendingRequests hold plain pointers; the files themselves belong to
      // pvt_files, which must not drop an entry while a step is running.
      pvt_fetchQueue.push_back(file.get());
    }
    if (pvt_fetchQueue.empty()) {
      Log(LOG_INFO, L"All checked integrity files are already downloaded.");
      done = true;
      return 0;
    }
    pvt_PostStartStatus(L"INTEGRITY_TARGET_STATE_PTP_INIT");
    pvt_subAction = std::make_unique<ActionHttpDataRequests>(GetName());
    pvt_subActionStarted = true;
  }
  // Sending comes before Run so that files put back in the queue by the previous call's answers go
  // out in this one.
  pvt_SendSourceRequests();
  pvt_subAction->Run();
  const std::int32_t result = pvt_ProcessSourceAnswers();
  // Both containers must be empty, because an answer can refill the queue. If the last pending
  // torrent file fails and falls back to HTTP, nothing is pending but one file is queued, and the
  // next call sends its probe. A result other than 0 ends the step at once and drops whatever is
  // still open.
  if (result != 0 || (pvt_pendingRequests.empty() && pvt_fetchQueue.empty())) {
    done = true;
    pvt_DeleteSubAction();
    pvt_fetchQueue.clear();
    pvt_pendingRequests.clear();
  }
  return result;
}

void ActionIntegrity::pvt_SendSourceRequests() {
  // The cast holds because pvt_PrepareSources, the caller, has put an ActionHttpDataRequests into
  // pvt_subAction before.
  auto& requests = static_cast<ActionHttpDataRequests&>(*pvt_subAction);
  while (!pvt_fetchQueue.empty() && pvt_pendingRequests.size() < kMaxPending) {
    IntegrityFile* file = pvt_fetchQueue.front();
    pvt_fetchQueue.pop_front();
    // Its torrent file, or a look at the file itself.
    const bool torrent = file->state == INTEGRITY_FILE_TORRENT_QUEUED;
    // A file in some other state has no question to ask; it leaves the queue without a request.
    if (!torrent && file->state != INTEGRITY_FILE_PROBE_QUEUED) continue;
    file->state = torrent ? INTEGRITY_FILE_TORRENT_FETCHING : INTEGRITY_FILE_PROBING;
    const String url = torrent ? file->GetTorrentUrl() : file->GetUrl();
    const std::uint32_t id =
        torrent ? requests.AddRequest(url, qx::http::INET_VERB_GET, qx::http::fetch_kind::torrent_file)
                : requests.AddRequest(url, qx::http::INET_VERB_HEAD, qx::http::fetch_kind::probe);
    Log(LOG_INFO, torrent ? String::Format(L"prepare http request(id = %u): file=\"%s.torrent\", url=\"%s\"", id,
                                           file->uniqueName, url)
                          : String::Format(L"Check file by http head request(id = %u): file=\"%s\", url=\"%s\"", id,
                                           file->name, url));
    pvt_pendingRequests[id] = file;
  }
}

// Takes every alert that has arrived and moves the file it belongs to on to its next state.
// Returns 0 to go on, 1 for a 404 on a probe and 2 for a lost torrent file without a fallback. On
// 1 and 2 the remaining alerts are left unhandled, as pvt_PrepareSources then throws the whole
// sub-action away.
std::int32_t ActionIntegrity::pvt_ProcessSourceAnswers() {
  auto& requests = static_cast<ActionHttpDataRequests&>(*pvt_subAction);
  const bool torrentOnly = !pvt_fetchSettings.FallsBack();
  while (const std::unique_ptr<qx::Alert> alert = requests.PopAlert()) {
    const auto id = static_cast<std::uint32_t>(alert->GetContext());
    const auto pending = pvt_pendingRequests.find(id);
    // The id is the one AddRequest gave. An alert for a request that is already settled finds no
    // entry and is skipped.
    if (pending == pvt_pendingRequests.end()) continue;
    IntegrityFile& file = *pending->second;
    if (dynamic_cast<const qx::http_request_complete_alert*>(alert.get()) != nullptr) {
      Log(LOG_INFO, String::Format(L"http request(id = %u): SUCCESS", id));
      if (file.state == INTEGRITY_FILE_TORRENT_FETCHING) {
        // An answer counts only once the torrent file is written to disk, because
        // pvt_GroupByInfoHash and the session read it from its path later.
        if (pvt_WriteTorrentFile(file.GetTorrentPath(), requests.GetDataSize(id), requests.GetData(id))) {
          file.available = true;
          file.state = INTEGRITY_FILE_TORRENT_READY;
        } else if (torrentOnly) {
          Log(LOG_ERROR, String::Format(L"http request(id = %u): FAIL", id));
          return 2;
        } else {
          Log(LOG_WARNING, String::Format(L"http request(id = %u): FAIL", id));
          file.state = INTEGRITY_FILE_PROBE_QUEUED;
          // Back in the queue as a probe: pvt_SendSourceRequests asks for it in the next call, and
          // the file then goes the same way as one that was set to HTTP from the start.
          pvt_fetchQueue.push_back(&file);
        }
      } else if (file.state == INTEGRITY_FILE_PROBING) {
        Log(LOG_INFO, String::Format(L"http request(id = %u): File available by http.", id));
        file.available = true;
        file.state = INTEGRITY_FILE_HTTP_QUEUED;
      }
      pvt_pendingRequests.erase(pending);
    } else if (dynamic_cast<const qx::http_request_alert*>(alert.get()) != nullptr &&
               alert->GetCategory() == qx::ALERT_CATEGORY_ERROR) {
      if (file.state == INTEGRITY_FILE_PROBING) {
        const auto* error = dynamic_cast<const qx::http_request_error*>(alert.get());
        // A 404 says that the server does not have this file for the installed version, so going
        // on with the other files would be useless. Any other error concerns this one file: it
        // keeps the state INTEGRITY_FILE_PROBING, and pvt_UnrepairedFailure later reports it as an
        // HTTP failure.
        if (error != nullptr && error->GetStatusCode() == 404) {
          file.available = false;
          Log(LOG_WARNING, String::Format(L"http request(id = %u): integrity information for part \"%s\" version \"%s\" "
                                          L"was not found (file: %s). Reset part version to unknown.",
                                          id, GetName(), integrity::InstalledVersion(GetName()), file.name));
          return 1;
        }
        // The file stays unrepaired, and so the check cannot end complete.
        Log(LOG_INFO, String::Format(L"http request(id = %u): what=\"%s\", msg=\"%s\". Fail to check file availability.",
                                     id, alert->GetName(), alert->GetDetail()));
      } else if (file.state == INTEGRITY_FILE_TORRENT_FETCHING) {
        const std::int32_t level = pvt_fetchSettings.FailureLevel();
        Log(level, String::Format(L"http request(id = %u): what=\"%s\", msg=\"%s\"", id, alert->GetName(),
                                  alert->GetDetail()));
        Log(level, String::Format(L"http request(id = %u): FAIL", id));
        if (torrentOnly) return 2;
        file.state = INTEGRITY_FILE_PROBE_QUEUED;
        pvt_fetchQueue.push_back(&file);
      }
      pvt_pendingRequests.erase(pending);
    }
  }
  return 0;
}

// False when the file could not be written. The exception, if there was one, is logged here; the
// caller logs the failed request itself, with a level that depends on whether HTTP can step in.
bool ActionIntegrity::pvt_WriteTorrentFile(const String& path, std::uint32_t size, const char* bytes) {
  std::optional<qx::SysException> error;
  if (WriteTorrentFile(path, bytes, size, &error)) return true;
  if (error) {
    Log(LOG_ERROR, String::Format(L"create torrent file: path=\"%s\", what=\"%s\", msg=\"%s\"", path, error->GetName(),
                                  error->GetDetail()));
  }
  return false;
}

// --- step 6: BitTorrent ------------------------------------------------------------------

void ActionIntegrity::pvt_GroupByInfoHash() {
  for (auto& [index, file] : pvt_files) {
    if (file->state != INTEGRITY_FILE_TORRENT_READY) continue;
    const auto hash = ReadTorrentInfoHash(file->GetTorrentPath());
    if (!hash) {
      Log(LOG_ERROR, String::Format(L"torrent file(name = \"%s\"): can't read torrent: file=\"%s\"", file->name,
                                    file->GetTorrentPath()));
      // The file stays INTEGRITY_FILE_TORRENT_READY without an entry in the map, so no torrent is
      // added for it and pvt_UnrepairedFailure counts it as a BitTorrent failure.
      continue;
    }
    // Files with the same content share one hash and so one list. The torrent id stays empty until
    // pvt_AddTorrents has a torrent for the entry.
    pvt_filesByInfoHash[*hash].push_back(HashEntry{std::nullopt, file.get()});
  }
}

// Called repeatedly like step 4. The first call groups the files and starts the session; each call
// adds torrents up to the limit, runs the session, handles its events and posts progress. True
// means that nothing has gone wrong so far, and done tells when the step is over.
bool ActionIntegrity::pvt_DownloadByTorrent(bool& done) {
  if (!pvt_subActionStarted) {
    pvt_GroupByInfoHash();
    pvt_pendingInfoHashes.clear();
    for (const auto& [hash, entries] : pvt_filesByInfoHash) pvt_pendingInfoHashes.push_back(hash);
    if (pvt_pendingInfoHashes.empty()) {
      // No file has a readable torrent, so there is nothing to do and no session is started.
      done = true;
      return true;
    }
    pvt_StartTorrents();
  }
  if (!pvt_AddTorrents()) return false;
  pvt_torrentFetch->Run();

  bool ok = true;
  // The first event that makes the session useless, or a final failure, stops the loop; later
  // events would concern torrents that are removed just below.
  while (ok) {
    const std::optional<TorrentFetch::Event> event = pvt_torrentFetch->Next();
    if (!event) break;
    ok = pvt_OnTorrentEvent(*event);
  }

  if (pvt_progress.IsSampleDue()) {
    const auto downloaded = static_cast<std::uint64_t>(pvt_torrentFetch->GetDownloadedBytes());
    pvt_progress.SetTransferred(static_cast<std::uint64_t>(pvt_torrentFetch->GetCompletedBytes()));
    pvt_progress.SetDone(downloaded);
    pvt_progress.AddSample();
    PostFetchProgress(pvt_progress, downloaded != 0, integrity::StatusText(L"INTEGRITY_TARGET_STATE_DOWNLOAD_PROGRESS"),
                      kTorrentTimeBound);
  }

  if (!ok) {
    // What the torrents did not bring comes over HTTP, if the check goes on.
    pvt_FallBackToHttp(std::nullopt);
    // The ids are read from the map, so it can be cleared only afterwards, and the fetch object
    // must still exist, so pvt_DeleteSubAction comes last.
    for (const auto& [pendingId, file] : pvt_pendingRequests) pvt_torrentFetch->Remove(static_cast<std::int32_t>(pendingId));
    pvt_pendingRequests.clear();
  }
  // Nothing pending is not enough for a good end: hashes beyond the limit may still wait for a
  // place, and the next call adds them.
  if (!ok || (pvt_pendingRequests.empty() && pvt_pendingInfoHashes.empty())) {
    done = true;
    pvt_DeleteSubAction();
  }
  return ok;
}

void ActionIntegrity::pvt_StartTorrents() {
  Log(LOG_INFO, L"Download original files via Bittorrent...");
  FetchSettings settings = ReadFetchSettings(pvt_privatePtp);
  // The other settings are read afresh, but the transport stays the one step 4 chose the sources
  // with. The files' states rest on that choice, as do the FallsBack and FailureLevel answers,
  // which are taken from pvt_fetchSettings.
  settings.transport = pvt_fetchSettings.transport;
  pvt_torrentFetch = std::make_unique<TorrentFetch>(GetName(), settings, IsMoveError);
  pvt_subActionStarted = true;
  pvt_PostStartStatus(L"INTEGRITY_TARGET_STATE_PTP_INIT");
  pvt_progress.Reset();
  pvt_progress.SetTotal(static_cast<std::uint64_t>(pvt_totalBytes.Get()));
}

// Fills the free places with torrents, one hash at a time. False only when the session refuses a
// torrent and there is no falling back to HTTP.
bool ActionIntegrity::pvt_AddTorrents() {
  while (!pvt_pendingInfoHashes.empty() && pvt_pendingRequests.size() < kMaxPending) {
    const libtorrent::sha1_hash hash = pvt_pendingInfoHashes.front();
    pvt_pendingInfoHashes.pop_front();
    // One torrent per content: the first file fetches it, the others get copies.
    std::optional<std::int32_t> torrentId;
    // By reference, because the torrent id must be stored in the map itself: pvt_FallBackToHttp
    // finds the files of a failed torrent by it.
    for (HashEntry& entry : pvt_filesByInfoHash[hash]) {
      IntegrityFile& file = *entry.file;
      if (file.state != INTEGRITY_FILE_TORRENT_READY) continue;
      if (!torrentId) {
        const std::optional<std::int32_t> added = pvt_AddTorrent(file);
        // This file's torrent could not be tried. The next file of the same content gets its turn,
        // as its own torrent file and folder may be usable.
        if (!added) continue;
        if (*added == -1) {
          if (!pvt_fetchSettings.FallsBack()) return false;
          continue;
        }
        torrentId = added;
        // Only the file that brought the torrent in becomes pending. With three files of one
        // content and id 7, the map gets the single entry 7 for the first, while all three become
        // INTEGRITY_FILE_PTP_DOWNLOADING and carry the id 7.
        pvt_pendingRequests.emplace(static_cast<std::uint32_t>(*added), &file);
      }
      file.state = INTEGRITY_FILE_PTP_DOWNLOADING;
      entry.torrentId = torrentId;
    }
  }
  return true;
}

// Three kinds of answer: nothing when the torrent file is missing or the local folder cannot be
// created, -1 when the fetch refuses the torrent, and otherwise the torrent's id. The caller
// treats the first as this file's own trouble, and the second as the end of the step if there is
// no fallback.
std::optional<std::int32_t> ActionIntegrity::pvt_AddTorrent(IntegrityFile& file) {
  Log(LOG_INFO, String::Format(L"original file: name=\"%s\", size=%.0f", file.name, static_cast<double>(file.size)));
  if (!qx::utils::SysPathExists(file.GetTorrentPath())) return std::nullopt;
  if (!file.localFolder.empty()) {
    try {
      qx::utils::SysCreateComplexFolder(file.GetLocalFolder(), nullptr);
    } catch (const qx::Exception& error) {
      Log(LOG_ERROR, String::Format(L"original file(name = \"%s\"): event=\"%s\", %s", file.name, error.GetName(),
                                    error.GetDetail()));
      Log(LOG_ERROR, String::Format(L"original file(name = \"%s\"): FAIL", file.name));
      return std::nullopt;
    }
  }
  const std::int32_t id = pvt_torrentFetch->Add(file.GetFetchJob());
  if (id == -1) {
    const std::int32_t level = pvt_fetchSettings.FailureLevel();
    Log(level, String::Format(L"torrent file(name = \"%s\"): can't create torrent: file=\"%s\"", file.name,
                              file.GetTorrentPath()));
    Log(level, String::Format(L"original file(name = \"%s\"): FAIL", file.name));
  }
  return id;
}

// Returns whether the torrent step can go on. A session failure ends it for all torrents; a failed
// torrent ends it only when the event is final, and otherwise costs just the files that share its
// id.
bool ActionIntegrity::pvt_OnTorrentEvent(const TorrentFetch::Event& event) {
  const qx::Alert& alert = *event.alert;
  switch (event.kind) {
    case TorrentFetch::Event::complete:
    case TorrentFetch::Event::progress:
      Log(LOG_INFO, String::Format(L"%s: %s", alert.GetName(), alert.GetDetail()));
      if (event.kind == TorrentFetch::Event::complete) pvt_OnTorrentComplete(event.id);
      return true;
    case TorrentFetch::Event::session_failed: {
      // Also the refused add of a torrent: the session cannot be relied on.
      const std::int32_t level = pvt_fetchSettings.FailureLevel();
      Log(level, String::Format(L"torrent session: event=\"%s\", %s", alert.GetName(), alert.GetDetail()));
      Log(level, L"torrent downloading: FAIL");
      return false;
    }
    case TorrentFetch::Event::failed:
      break;
  }
  const auto pending = pvt_pendingRequests.find(static_cast<std::uint32_t>(event.id));
  // An event can come for a torrent that is already settled; there is no file left to change.
  if (pending == pvt_pendingRequests.end()) return true;
  const IntegrityFile& file = *pending->second;
  const std::int32_t level = event.final ? LOG_ERROR : LOG_WARNING;
  Log(level, String::Format(L"original file(name = \"%s\"): what=\"%s\", msg=\"%s\"", file.name, alert.GetName(),
                            alert.GetDetail()));
  Log(level, String::Format(L"original file(name = \"%s\"): FAIL", file.name));
  // Over HTTP instead, with every file of the same content.
  pvt_FallBackToHttp(event.id);
  pvt_pendingRequests.erase(pending);
  // After a final failure pvt_DownloadByTorrent sends the files of the other running torrents to
  // HTTP too and removes those torrents.
  return !event.final;
}

// Without an id, every file still downloading by torrent is queued for HTTP; with one, only the
// files that carry it. Files that are already downloaded or valid keep their state, so finished
// work is not fetched again.
void ActionIntegrity::pvt_FallBackToHttp(std::optional<std::int32_t> torrentId) {
  for (auto& [hash, entries] : pvt_filesByInfoHash) {
    for (HashEntry& entry : entries) {
      if (entry.file->state != INTEGRITY_FILE_PTP_DOWNLOADING) continue;
      if (!torrentId || entry.torrentId == torrentId) entry.file->state = INTEGRITY_FILE_HTTP_QUEUED;
    }
  }
}

// The first file is only marked here; pvt_MoveOriginals checks and moves it later. The copies for
// the other files of the same content have to be made now, while the download still lies under the
// patch path.
void ActionIntegrity::pvt_OnTorrentComplete(std::int32_t torrentId) {
  const auto pending = pvt_pendingRequests.find(static_cast<std::uint32_t>(torrentId));
  if (pending == pvt_pendingRequests.end()) return;
  IntegrityFile& first = *pending->second;
  Log(LOG_INFO, String::Format(L"original file(name = \"%s\"): SUCCESS", first.name));
  first.state = INTEGRITY_FILE_PTP_DOWNLOADED;

  libtorrent::sha1_hash hash;
  String torrentName;
  qx::ptp::Torrents& session = qx::ptp::Torrents::Instance();
  if (session.GetInfoHash(torrentId, hash) && session.GetName(torrentId, torrentName)) {
    const String source = qx::utils::JoinPath(qx::utils::PathVariables::Instance().GetPatchPath(), torrentName);
    // Computed once and kept for all copies, since the source is the same. If the source cannot be
    // read, the kept value is 0 and is compared like any other.
    std::optional<std::uint32_t> sourceSum;
    for (HashEntry& entry : pvt_filesByInfoHash[hash]) {
      IntegrityFile& other = *entry.file;
      // Skips the file that brought the torrent in, which was marked as downloaded above. Files
      // whose own torrent could not be added are not skipped, so they get a copy as well.
      if (other.state == INTEGRITY_FILE_PTP_DOWNLOADED) continue;
      // Set before anything can fail: a wrong checksum or a failed copy simply leaves the file
      // queued for HTTP, and only a finished copy turns it valid.
      other.state = INTEGRITY_FILE_HTTP_QUEUED;
      // The entries share the first file's id, so this may already remove its pending entry. The
      // erase after the loop then finds nothing, which is harmless, and the file references stay
      // good because the map holds only pointers.
      if (entry.torrentId) pvt_pendingRequests.erase(static_cast<std::uint32_t>(*entry.torrentId));
      // A copy is put in place only when its content is what the list says.
      if (!sourceSum) {
        std::uint32_t found = 0;
        pvt_HasListedChecksum(source, other, &found);
        sourceSum = found;
      }
      if (*sourceSum != other.checksum) {
        Log(LOG_ERROR, String::Format(L"original file(name = \"%s\"): invalid file checksum: requested_checksum=%.0f, "
                                      L"checksum=%.0f",
                                      other.name, static_cast<double>(other.checksum),
                                      static_cast<double>(*sourceSum)));
        continue;
      }
      const String destination = other.GetLocalPath();
      try {
        qx::utils::CopyFileSafe(source, destination);
        Log(LOG_INFO, String::Format(L"Cloned file(name = \"%s\") to \"%s\"", source, destination));
        other.state = INTEGRITY_FILE_VALID;
        pvt_MarkRepaired(other.size, false);
      } catch (const qx::Exception& error) {
        integrity::LogAlertException(LOG_ERROR, error);
      }
    }
  }
  pvt_pendingRequests.erase(static_cast<std::uint32_t>(torrentId));
  // With no hash left to add, the torrent stays in the session until the step ends and
  // pvt_DeleteSubAction runs.
  if (!pvt_pendingInfoHashes.empty()) pvt_torrentFetch->Remove(torrentId);
}

// --- step 7: moving the BitTorrent downloads ------------------------------------------------

bool ActionIntegrity::pvt_MoveOriginals() {
  bool result = true;
  for (auto& [index, file] : pvt_files) {
    if (file->state != INTEGRITY_FILE_PTP_DOWNLOADED) continue;
    const String download = file->GetDownloadPath();
    const String local = file->GetLocalPath();
    // The torrent's own hashes vouch for the torrent, not for the list.
    std::uint32_t found = 0;
    if (!pvt_HasListedChecksum(download, *file, &found)) {
      Log(LOG_ERROR, String::Format(L"original file(name = \"%s\"): invalid file checksum: requested_checksum=%.0f, "
                                    L"checksum=%.0f",
                                    file->name, static_cast<double>(file->checksum), static_cast<double>(found)));
      try {
        // The HTTP step looks at the same download path. Left there, a file of the right size
        // would be hashed once more, and a shorter one would be taken for the start of a download
        // to resume. A failed delete is logged and does not stop the step.
        qx::utils::KillFileSafe(download);
      } catch (const qx::Exception& error) {
        integrity::LogAlertException(LOG_ERROR, error);
      }
      if (!pvt_fetchSettings.FallsBack()) {
        // The state stays INTEGRITY_FILE_PTP_DOWNLOADED, from which pvt_UnrepairedFailure tells
        // that BitTorrent was to blame.
        result = false;
      } else {
        file->state = INTEGRITY_FILE_HTTP_QUEUED;
      }
      continue;
    }
    Log(LOG_INFO, String::Format(L"Move original file(name = \"%s\") to \"%s\"", file->uniqueName, local));
    try {
      qx::utils::MoveFileSafe(download, local);
      // Counted after the move, so a move that throws leaves the byte count and the state as they
      // were.
      pvt_MarkRepaired(file->size, true);
      file->state = INTEGRITY_FILE_VALID;
    } catch (const qx::Exception& error) {
      integrity::LogAlertException(LOG_ERROR, error);
      result = false;
    }
  }
  return result;
}

// --- step 8: HTTP ------------------------------------------------------------------------------

std::int32_t ActionIntegrity::pvt_PrepareHttpFile(IntegrityFile& file) {
  const String download = file.GetDownloadPath();
  bool isFolder = false;
  std::uint64_t size = 0;
  if (!qx::utils::SysPathExists(download, &isFolder, &size) || isFolder) return 1;
  if (size < file.size) {
    // A shorter file is kept as the start of the download. Of a file of 1000 bytes with 400 on
    // disk, the 400 are noted here, so that pvt_PostHttpProgress does not count them as received
    // in this run.
    pvt_resumedBytes.Add(static_cast<std::int64_t>(size));
    return 1;
  }
  if (size > file.size) return 1;
  // An earlier download of the right size is used only when its content is right.
  std::uint32_t found = 0;
  if (!pvt_HasListedChecksum(download, file, &found)) {
    Log(LOG_INFO, String::Format(L"%s - Incorrect crc (%.0f) of an earlier download: removing file, path: %s",
                                 file.Describe(), static_cast<double>(found), download));
    try {
      qx::utils::KillFileSafe(download);
    } catch (const qx::Exception& error) {
      integrity::LogAlertException(LOG_ERROR, error);
      return 3;
    }
    return 1;
  }
  try {
    qx::utils::MoveFileSafe(download, file.GetLocalPath());
  } catch (const qx::Exception& error) {
    integrity::LogAlertException(LOG_ERROR, error);
    return 3;
  }
  // The size is added directly and not through pvt_MarkRepaired, so this file sends no
  // AddIntegrityFile report.
  pvt_validBytes.Add(file.size);
  file.state = INTEGRITY_FILE_VALID;
  return 0;
}

// Called repeatedly while it returns 1. 0 means that all queued files are in place, 2 that the
// server answered 404, and 3 that a file failed; any of these closes the step and drops the
// requests still open.
std::int32_t ActionIntegrity::pvt_DownloadByHttp() {
  if (!pvt_subActionStarted) {
    const std::int32_t queued = pvt_QueueHttpFiles();
    // Either nothing is left to request or preparing a file failed; both end the step before a
    // fetch queue exists.
    if (queued != 1) return queued;
    pvt_httpFetch = std::make_unique<HttpFetchQueue>(ReadFetchSettings(false).speedLimit, FetchAttempts(1), kIdleSeconds);
    pvt_subActionStarted = true;
    // Taken after pvt_QueueHttpFiles, so it includes the files that step put in place, and before
    // the first download. pvt_validBytes keeps growing as downloads are placed, and adding the
    // received bytes to that moving value would count them twice.
    pvt_validBytesAtHttpStart.Set(pvt_validBytes.Get());
    pvt_PostStartStatus(L"INTEGRITY_TARGET_STATE_HTTP_INIT");
    pvt_progress.Reset();
    pvt_progress.SetTotal(static_cast<std::uint64_t>(pvt_totalBytes.Get()));
    Log(LOG_INFO, L"Download original files via HTTP...");
  }
  pvt_AddHttpRequests();

  std::int32_t status = 1;
  for (const HttpFetchQueue::Outcome& outcome : pvt_httpFetch->Step()) {
    status = pvt_OnHttpOutcome(outcome);
    // The first outcome that ends the step wins; the rest are not looked at.
    if (status != 1) break;
  }
  // Needs the fetch object, so it runs before pvt_DeleteSubAction.
  pvt_PostHttpProgress();

  if (status == 1 && pvt_pendingRequests.empty() && pvt_fetchQueue.empty()) status = 0;
  if (status == 1) return 1;
  pvt_DeleteSubAction();
  pvt_pendingRequests.clear();
  pvt_fetchQueue.clear();
  return status;
}

// Gives 1 when at least one file needs a request, 0 when none does, and 3 as soon as one file
// cannot be prepared. Files already complete on disk are put in place on the way and do not enter
// the queue.
std::int32_t ActionIntegrity::pvt_QueueHttpFiles() {
  pvt_fetchQueue.clear();
  for (auto& [index, file] : pvt_files) {
    if (file->state != INTEGRITY_FILE_HTTP_QUEUED) continue;
    const std::int32_t answer = pvt_PrepareHttpFile(*file);
    if (answer == 3) return 3;
    if (answer == 1) pvt_fetchQueue.push_back(file.get());
  }
  return pvt_fetchQueue.empty() ? 0 : 1;
}

void ActionIntegrity::pvt_AddHttpRequests() {
  while (!pvt_fetchQueue.empty() && pvt_pendingRequests.size() < kMaxPending) {
    IntegrityFile* file = pvt_fetchQueue.front();
    pvt_fetchQueue.pop_front();
    file->state = INTEGRITY_FILE_HTTP_DOWNLOADING;
    const FetchJob job = file->GetFetchJob();
    const std::uint32_t id = pvt_httpFetch->Add(job);
    // Looked up for the log alone: it shows whether the download starts from a file that is
    // already there.
    const qx::platform::EntryInfo partial = qx::platform::LookupEntry(job.file);
    if (partial.kind == qx::platform::EntryKind::File && partial.size != 0) {
      Log(LOG_INFO, String::Format(L"prepare http request(id = %u): file exists: path=\"%s\", size=%.0f", id, job.file,
                                   static_cast<double>(partial.size)));
    }
    Log(LOG_INFO, String::Format(L"prepare http request(id = %u): file=\"%s\", size=%.0f, url=\"%s\"", id, file->name,
                                 static_cast<double>(file->size), job.url));
    pvt_pendingRequests[id] = file;
  }
}

// Returns 1 to go on, 2 for a 404 and 3 for a failure, the same values pvt_DownloadByHttp hands to
// its caller. Starting and retrying leave the request pending, as its end is still to come.
std::int32_t ActionIntegrity::pvt_OnHttpOutcome(const HttpFetchQueue::Outcome& outcome) {
  const auto pending = pvt_pendingRequests.find(outcome.id);
  if (pending == pvt_pendingRequests.end()) return 1;
  IntegrityFile& file = *pending->second;
  const HttpFetchJob::Outcome& what = outcome.what;
  if (what.kind == HttpFetchJob::Outcome::started || what.kind == HttpFetchJob::Outcome::retrying) return 1;
  if (what.kind == HttpFetchJob::Outcome::complete) {
    Log(LOG_INFO, String::Format(L"http request(id = %u): SUCCESS", outcome.id));
    // Back to damaged until the content has been checked and moved, so each failure on that way
    // leaves the file counted as unrepaired.
    file.state = INTEGRITY_FILE_DAMAGED;
    pvt_pendingRequests.erase(pending);
    return pvt_PlaceHttpDownload(outcome.id, file);
  }
  // A failure on this machine is no answer from the server, so its status is not read as a missing
  // file.
  if (what.status == 404 && !what.local) {
    Log(LOG_WARNING, String::Format(L"http request(id = %u): integrity information for part \"%s\" version \"%s\" was "
                                    L"not found (file: %s). Reset part version to unknown.",
                                    outcome.id, GetName(), integrity::InstalledVersion(GetName()), file.name));
    return 2;
  }
  file.state = INTEGRITY_FILE_DAMAGED;
  pvt_pendingRequests.erase(pending);
  if (what.local) {
    Log(LOG_ERROR, String::Format(L"failed to create file %s: %s", file.GetDownloadPath(), what.error->GetDetail()));
    return 3;
  }
  Log(LOG_ERROR, String::Format(L"http request(id = %u): what=\"%s\", msg=\"%s\"", outcome.id, what.error->GetName(),
                                what.error->GetDetail()));
  Log(LOG_ERROR, String::Format(L"http request(id = %u): FAIL", outcome.id));
  return 3;
}

// Checks a finished download and moves it to its real place. Returns 1 when the file is in place,
// which lets the step go on, and 3 when the size or checksum is wrong or a file operation fails.
std::int32_t ActionIntegrity::pvt_PlaceHttpDownload(std::uint32_t id, IntegrityFile& file) {
  const String download = file.GetDownloadPath();
  bool isFolder = false;
  std::uint64_t size = 0;
  const bool exists = qx::utils::SysPathExists(download, &isFolder, &size) && !isFolder;
  std::uint32_t found = 0;
  std::int32_t status = 1;
  // The size is compared first, as it costs no reading; the checksum, which needs the whole file,
  // is computed only when the size fits.
  if (!exists || size != file.size) {
    Log(LOG_ERROR, String::Format(L"http request(id = %u): invalid file size: name=\"%s\", requested_size=%.0f, "
                                  L"size=%.0f",
                                  id, file.name, static_cast<double>(file.size), static_cast<double>(exists ? size : 0)));
    status = 3;
  } else if (!pvt_HasListedChecksum(download, file, &found)) {
    Log(LOG_ERROR, String::Format(L"http request(id = %u): invalid file checksum: name=\"%s\", "
                                  L"requested_checksum=%.0f, checksum=%.0f",
                                  id, file.name, static_cast<double>(file.checksum), static_cast<double>(found)));
    status = 3;
  }
  if (status != 1) Log(LOG_ERROR, String::Format(L"http request(id = %u): FAIL", id));
  try {
    if (status != 1) {
      // A rejected download must not stay, or pvt_PrepareHttpFile would find it at the next
      // attempt and hash it or resume from it.
      qx::utils::KillPathIfExists(download);
      return status;
    }
    qx::utils::MoveFileSafe(download, file.GetLocalPath());
    pvt_MarkRepaired(file.size, true);
    file.state = INTEGRITY_FILE_VALID;
  } catch (const qx::Exception& error) {
    integrity::LogAlertException(LOG_ERROR, error);
    return 3;
  }
  return status;
}

void ActionIntegrity::pvt_PostHttpProgress() {
  if (!pvt_progress.IsSampleDue()) return;
  const std::uint64_t received = pvt_httpFetch->GetPresentBytes();
  const std::uint64_t doneBytes = static_cast<std::uint64_t>(pvt_validBytesAtHttpStart.Get()) + received;
  const auto resumed = static_cast<std::uint64_t>(pvt_resumedBytes.Get());
  // The bytes left by an earlier attempt are taken off, so the speed rests on what this run
  // received: 700 present with 400 resumed gives 300. While the count is still below the resumed
  // bytes the result is 0, because the unsigned difference would wrap to a huge number.
  pvt_progress.SetTransferred(received > resumed ? received - resumed : 0);
  pvt_progress.SetDone(doneBytes);
  pvt_progress.AddSample();
  PostFetchProgress(pvt_progress, doneBytes != 0, integrity::StatusText(L"INTEGRITY_TARGET_STATE_DOWNLOAD_PROGRESS"),
                    kHttpTimeBound);
}

// Null when every file is valid. Otherwise each unrepaired file is logged, and the first one met
// decides the message: a BitTorrent error if it stopped with its torrent ready or downloaded, an
// HTTP error for any other state.
const wchar_t* ActionIntegrity::pvt_UnrepairedFailure() {
  const wchar_t* failure = nullptr;
  for (const auto& [index, file] : pvt_files) {
    if (file->state == INTEGRITY_FILE_VALID) continue;
    Log(LOG_ERROR, String::Format(L"%s - File was not repaired (state %d)", file->Describe(), file->state));
    if (failure == nullptr) {
      failure = file->state == INTEGRITY_FILE_TORRENT_READY || file->state == INTEGRITY_FILE_PTP_DOWNLOADED
                    ? L"INTEGRITY_ERROR_PTP_DOWNLOAD"
                    : L"INTEGRITY_ERROR_HTTP_DOWNLOAD";
    }
  }
  return failure;
}

// --- steps 9 and 10: the end --------------------------------------------------------------------

bool ActionIntegrity::pvt_Finishing(bool resetVersion) {
  const String part = GetName();
  Log(LOG_INFO, String::Format(resetVersion ? L"Integrity check skipped for target %s"
                                            : L"Integrity check complete for target %s",
                               part));
  {
    auto prefs = qx::utils::LauncherInfoSingle::GetLocked();
    // Taken before the changes, so that a failed save can put back both the started mark and the
    // version. Without it the values in memory would differ from those on disk.
    const auto snapshot = prefs->Snapshot();
    try {
      prefs->GetOptions().RemoveTarget(String::Format(L"integrity_%s_started", part));
      // With the version unknown, the part no longer counts as installed in the version it had. It
      // is saved together with the removal of the started mark, so the file gets both changes or
      // neither.
      if (resetVersion) prefs->SetValue(part, L"unknown");
      prefs->Save(qx::utils::PathVariables::Instance().GetLauncherInfoFilePath());
    } catch (const qx::Exception& error) {
      prefs->CopyFrom(snapshot);
      pvt_ReportSaveFailure(error);
      return false;
    }
  }
  // Sent for a check that gave up as well, with the bytes that had become valid by then.
  const auto repaired = static_cast<std::uint64_t>(pvt_validBytes.Get());
  StatisticsCollector::Report([repaired](StatisticsCollector& c) { c.OnIntegrityFinished(repaired); });
  // A check that gave up is no success: the part is installed anew next, and the
  // update shows its own states.
  if (resetVersion) return true;
  PageState& posts = PageState::Current();
  posts.SetProgressBar(100, L"", L"");
  posts.SetStatusMsg(ActionText(L"INTEGRITY_STATE_COMPLETE"), STATUS_TYPE_INSTALLING, 0);
  return true;
}
