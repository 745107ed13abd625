/*
 * Downloads the damaged originals by torrent, one torrent for all files that share an info-hash.
 * pvt_Begin groups the files by that hash, and each call of Run then tops up the running torrents,
 * handles the events that have come in and posts progress. pvt_pending maps a torrent id to the
 * one file that fetches it, while the other files of the group carry the same id in their
 * HashEntry. When a torrent completes, those others get checked copies; when it fails, the whole
 * group moves on to HTTP. The step ends when no hash waits and no torrent is pending, or at the
 * first event that rules out going on.
 */
#include "Actions/IntegrityTorrentStep.h"

#include <libtorrent/torrent_info.hpp>

#include "Actions/DiskSpaceText.h"
#include "Actions/UpdateEvents.h"
#include "Actions/qxAlertFamilies.h"
#include "Base/qxFileOps.h"
#include "Base/qxFolderOps.h"
#include "Base/qxLog.h"
#include "Base/qxSystem.h"
#include "Platform/Text.h"
#include "Torrent/Torrents.h"

using qx::String;

namespace {

// The time-left texts while nothing has arrived yet count down from this bound.
constexpr std::int32_t kTorrentTimeBound = 9999;

// A failure of a finished download that could not be put in place: no other
// source mends it.
bool IsMoveError(const qx::Alert& alert) {
  return dynamic_cast<const qx::ptp_move_error*>(&alert) != nullptr ||
         dynamic_cast<const qx::ptp_rename_error*>(&alert) != nullptr;
}

// The info-hash of a .torrent file; nothing when it is missing or unreadable.
std::optional<libtorrent::sha1_hash> ReadTorrentInfoHash(const String& path) {
  // A missing file is sorted out first; a damaged one is reported through the error code, and the
  // catch covers whatever is thrown besides. The caller sees nothing in all three cases.
  if (!qx::utils::SysPathExists(path)) return std::nullopt;
  try {
    libtorrent::error_code error;
    const libtorrent::torrent_info info(qx::platform::ToSystemBytes(path), error);
    if (error) return std::nullopt;
    const libtorrent::info_hash_t hashes = info.info_hashes();
    // A torrent with both hash versions goes by its v1 hash; one with only v2 goes by that hash
    // cut to the length of a v1 hash. pvt_OnComplete finds the group by the hash the session
    // gives, so both sides have to choose alike.
    return hashes.has_v1() ? hashes.v1 : hashes.get_best();
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

StepResult IntegrityTorrentStep::Run() {
  if (!pvt_fetch && !pvt_Begin()) return StepResult::Done;
  // Done on each call, since every torrent that ended since the last one makes room for another.
  if (!pvt_AddTorrents()) return pvt_state.Fail(FailureCategory::TorrentDownload);
  pvt_fetch->Run();

  bool ok = true;
  while (ok) {
    const std::optional<TorrentFetch::Event> event = pvt_fetch->Next();
    if (!event) break;
    ok = pvt_OnEvent(*event);
  }
  // Posted also after a failing event, and before pvt_fetch is reset, because the byte counts come
  // from it.
  pvt_PostProgress();

  if (!ok) {
    // What the torrents did not bring comes over HTTP, if the check goes on.
    pvt_FallBackToHttp(std::nullopt);
    for (const auto& [pendingId, file] : pvt_pending) pvt_fetch->Remove(static_cast<std::int32_t>(pendingId));
    pvt_pending.clear();
  }
  // An empty pvt_pending is not the end by itself: hashes may still wait for their turn.
  if (ok && (!pvt_pending.empty() || !pvt_pendingInfoHashes.empty())) return StepResult::Continue;
  const std::uint64_t stillToFetch =
      pvt_state.StillToFetch(static_cast<std::uint64_t>(pvt_fetch->GetDownloadedBytes()));
  pvt_fetch.reset();
  if (ok) return StepResult::Done;
  return pvt_diskFull ? pvt_state.FailDiskFull(stillToFetch) : pvt_state.Fail(FailureCategory::TorrentDownload);
}

bool IntegrityTorrentStep::pvt_Begin() {
  pvt_GroupByInfoHash();
  pvt_pendingInfoHashes.clear();
  for (const auto& [hash, entries] : pvt_filesByInfoHash) pvt_pendingInfoHashes.push_back(hash);
  // Also the case when files await a torrent but none of their torrent files could be read.
  if (pvt_pendingInfoHashes.empty()) return false;
  Log(LOG_INFO, L"Download original files via Bittorrent...");
  pvt_fetch = std::make_unique<TorrentFetch>(pvt_state.context.TorrentSession(), pvt_state.part,
                                             pvt_state.context.FetchFor(pvt_state.privatePtp),
                                             pvt_state.context.Events(), IsMoveError);
  pvt_state.PostStartStatus(UpdateEventKind::IntegrityFetchStarted, FetchSource::Torrent);
  pvt_state.progress.Reset();
  pvt_state.progress.SetTotal(static_cast<std::uint64_t>(pvt_state.totalBytes.Get()));
  return true;
}

void IntegrityTorrentStep::pvt_GroupByInfoHash() {
  for (auto& [index, file] : pvt_state.files) {
    if (!file->fetch.Awaits(FetchSource::Torrent, false)) continue;
    const auto hash = ReadTorrentInfoHash(file->GetTorrentPath());
    if (!hash) {
      Log(LOG_ERROR, String::Format(L"torrent file(name = \"%s\"): can't read torrent: file=\"%s\"", file->name,
                                    file->GetTorrentPath()));
      // The file joins no group, so this step neither fetches it nor changes its state.
      continue;
    }
    pvt_filesByInfoHash[*hash].push_back(HashEntry{std::nullopt, file.get()});
  }
}

bool IntegrityTorrentStep::pvt_AddTorrents() {
  // The limit counts torrents, not files: a group takes one place however many files it has.
  while (!pvt_pendingInfoHashes.empty() && pvt_pending.size() < kIntegrityMaxPending) {
    // Copied, not referenced, because pop_front destroys the element.
    const InfoHash hash = pvt_pendingInfoHashes.front();
    pvt_pendingInfoHashes.pop_front();
    // One torrent per content: the first file fetches it, the others get copies.
    std::optional<std::int32_t> torrentId;
    // The first file whose torrent can be added fetches for the group. With files A, B and C, if
    // the folder of A cannot be created and B is added as torrent 5, then pvt_pending holds 5 for
    // B, and B and C are both busy with id 5. A gets no id and is not marked busy.
    for (HashEntry& entry : pvt_filesByInfoHash[hash]) {
      IntegrityFile& file = *entry.file;
      if (!file.fetch.Awaits(FetchSource::Torrent, false)) continue;
      if (!torrentId) {
        const std::optional<std::int32_t> added = pvt_AddTorrent(file);
        if (!added) continue;
        if (*added == -1) {
          // Without a fallback a refused torrent ends the step; with one, the next file of the
          // group is tried.
          if (!pvt_state.chain.FallsBack()) return false;
          continue;
        }
        torrentId = added;
        pvt_pending.emplace(static_cast<std::uint32_t>(*added), &file);
      }
      file.fetch.busy = true;
      entry.torrentId = torrentId;
    }
  }
  return true;
}

// Gives nothing when the file is passed over before a torrent is tried, -1 when the fetch refuses
// the torrent, and the torrent's id otherwise. pvt_AddTorrents treats the first two differently:
// only -1 can fail the step.
std::optional<std::int32_t> IntegrityTorrentStep::pvt_AddTorrent(IntegrityFile& file) {
  Log(LOG_INFO, String::Format(L"original file: name=\"%s\", size=%.0f", file.name, static_cast<double>(file.size)));
  if (!qx::utils::SysPathExists(file.GetTorrentPath())) return std::nullopt;
  // A file at the top of the game folder has no listed folder to create. For the others it is made
  // before the download starts, so a folder that cannot be created costs no traffic.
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
  const std::int32_t id = pvt_fetch->Add(file.GetFetchJob());
  if (id == -1) {
    const std::int32_t level = pvt_state.chain.FailureLevel();
    Log(level, String::Format(L"torrent file(name = \"%s\"): can't create torrent: file=\"%s\"", file.name,
                              file.GetTorrentPath()));
    Log(level, String::Format(L"original file(name = \"%s\"): FAIL", file.name));
  }
  return id;
}

// Returns whether the step can go on. A failed session or a final failure gives false, and Run
// then removes what is pending; a failure that is not final costs only its own group.
bool IntegrityTorrentStep::pvt_OnEvent(const TorrentFetch::Event& event) {
  const qx::Alert& alert = *event.alert;
  switch (event.kind) {
    case TorrentFetch::Event::complete:
    case TorrentFetch::Event::progress:
      Log(LOG_INFO, String::Format(L"%s: %s", alert.GetName(), alert.GetDetail()));
      if (event.kind == TorrentFetch::Event::complete) pvt_OnComplete(event.id);
      return true;
    case TorrentFetch::Event::session_failed: {
      // Also the refused add of a torrent: the session cannot be relied on.
      const std::int32_t level = pvt_state.chain.FailureLevel();
      Log(level, String::Format(L"torrent session: event=\"%s\", %s", alert.GetName(), alert.GetDetail()));
      Log(level, L"torrent downloading: FAIL");
      pvt_diskFull = qx::actions::IsDiskFullFailure(alert);
      return false;
    }
    case TorrentFetch::Event::failed:
      break;
  }
  const auto pending = pvt_pending.find(static_cast<std::uint32_t>(event.id));
  // The torrent is no longer waited for, for instance because its group was already served by
  // another one.
  if (pending == pvt_pending.end()) return true;
  const IntegrityFile& file = *pending->second;
  const std::int32_t level = event.final ? LOG_ERROR : LOG_WARNING;
  Log(level, String::Format(L"original file(name = \"%s\"): what=\"%s\", msg=\"%s\"", file.name, alert.GetName(),
                            alert.GetDetail()));
  Log(level, String::Format(L"original file(name = \"%s\"): FAIL", file.name));
  // Over HTTP instead, with every file of the same content.
  pvt_FallBackToHttp(event.id);
  // The iterator is still good here because pvt_FallBackToHttp changes only the files and leaves
  // pvt_pending alone.
  pvt_pending.erase(pending);
  // A full disk is noted only for a final failure, since only then does Run choose between the two
  // failure texts.
  if (event.final) pvt_diskFull = qx::actions::IsDiskFullFailure(alert);
  return !event.final;
}

void IntegrityTorrentStep::pvt_FallBackToHttp(std::optional<std::int32_t> torrentId) {
  for (auto& [hash, entries] : pvt_filesByInfoHash) {
    for (HashEntry& entry : entries) {
      if (!entry.file->fetch.Awaits(FetchSource::Torrent, true)) continue;
      // Without an id every file that passes the check above moves to HTTP. With id 5 only the
      // entries carrying 5 do; an entry that never got an id does not equal 5 and stays.
      if (!torrentId || entry.torrentId == torrentId) entry.file->Enter(FetchSource::Http);
    }
  }
}

void IntegrityTorrentStep::pvt_OnComplete(std::int32_t torrentId) {
  const auto pending = pvt_pending.find(static_cast<std::uint32_t>(torrentId));
  if (pending == pvt_pending.end()) return;
  IntegrityFile& first = *pending->second;
  Log(LOG_INFO, String::Format(L"original file(name = \"%s\"): SUCCESS", first.name));
  // Whole says only that the torrent is complete: the content of this file is not compared with
  // the check list here.
  first.fetch.stage = FetchStage::Whole;
  first.fetch.busy = false;

  InfoHash hash;
  String torrentName;
  qx::ptp::Torrents& session = pvt_state.context.TorrentSession();
  // Both are asked of the session by torrent id, so the torrent must not be removed before this
  // point.
  if (session.GetInfoHash(torrentId, hash) && session.GetName(torrentId, torrentName)) {
    const String source = String::Format(L"%s/%s", pvt_state.context.patchFolder, torrentName);
    std::optional<std::uint32_t> sourceSum;
    for (HashEntry& entry : pvt_filesByInfoHash[hash]) {
      IntegrityFile& other = *entry.file;
      // Skips the file that fetched the torrent, which was marked above, and others that already
      // have their download.
      if (other.IsTorrentDownloaded()) continue;
      // Entered before the copy is tried, so a file whose copy fails is already on its way over
      // HTTP; a successful copy marks it valid afterwards.
      other.Enter(FetchSource::Http);
      // The entry usually carries the id of this very torrent, so the iterator found above may be
      // dead from here on. The later erase therefore goes by id, which does nothing if the entry
      // is gone.
      if (entry.torrentId) pvt_pending.erase(static_cast<std::uint32_t>(*entry.torrentId));
      pvt_CopyDownload(source, sourceSum, other);
    }
  }
  pvt_pending.erase(static_cast<std::uint32_t>(torrentId));
  // Removed only while other contents wait to be added; after that, finished torrents stay with
  // pvt_fetch until Run resets it.
  if (!pvt_pendingInfoHashes.empty()) pvt_fetch->Remove(torrentId);
}

void IntegrityTorrentStep::pvt_CopyDownload(const String& source, std::optional<std::uint32_t>& sourceSum,
                                            IntegrityFile& other) {
  // A copy is put in place only when its content is what the list says.
  if (!sourceSum) {
    std::uint32_t found = 0;
    IntegrityCheckState::HasListedChecksum(source, other, &found);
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
    // Reached only when the copy did not throw; otherwise the file keeps the HTTP source it has
    // entered.
    other.MarkValid();
    pvt_state.MarkRepaired(other.size, false);
  } catch (const qx::Exception& error) {
    integrity::LogAlertException(LOG_ERROR, error);
  }
}

void IntegrityTorrentStep::pvt_PostProgress() {
  ProgressMeter& progress = pvt_state.progress;
  // Run may be called far more often than a sample is wanted, so most of the work here waits until
  // one is due.
  if (!progress.IsSampleDue()) return;
  const auto downloaded = static_cast<std::uint64_t>(pvt_fetch->GetDownloadedBytes());
  progress.SetTransferred(static_cast<std::uint64_t>(pvt_fetch->GetCompletedBytes()));
  progress.SetDone(downloaded);
  progress.AddSample();
  // The flag stays false until the first byte has arrived, which tells the receiver that there is
  // no speed to reckon a time from yet.
  pvt_state.context.Events().Emit({.kind = UpdateEventKind::IntegrityFetchProgress,
                                   .code = kTorrentTimeBound,
                                   .flag = downloaded != 0,
                                   .meter = progress});
}
