/*
 * Downloads the files whose torrent file is at hand through one FetchRun, fetching each distinct
 * content once and copying it to the other files that share it. pvt_Begin builds lists that share
 * one index, and the run's callbacks name a file by that index. TorrentAdmitted and TorrentAdded
 * record which torrent serves which file; TorrentComplete and TorrentFailed use this to serve or
 * redirect the whole group. Files that the torrents do not bring are given HTTP as their source.
 * The fetched downloads themselves are not put in place here.
 */
#include "Actions/Integrity/IntegrityTorrentStep.h"

#include <libtorrent/torrent_info.hpp>

#include "Actions/Run/UpdateEvents.h"
#include "Actions/Run/qxAlertFamilies.h"
#include "Base/qxFileOps.h"
#include "Base/qxFolderOps.h"
#include "Base/qxLog.h"
#include "Base/qxSystem.h"
#include "Platform/Text.h"
#include "Torrent/Torrents.h"

using qx::String;

namespace {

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
    // The v1 hash is preferred; a torrent that has only v2 gives its v2 hash cut to the same
    // length. The result serves as the key of a content and is later compared with the hash the
    // session reports.
    return hashes.has_v1() ? hashes.v1 : hashes.get_best();
  } catch (...) {
    // An unreadable torrent file must not end the check, so an exception counts like a read error.
    return std::nullopt;
  }
}

}  // namespace

IntegrityTorrentStep::~IntegrityTorrentStep() = default;

// The first turn starts the run, and without a usable torrent the step is done at once. Later
// turns move it on until it ends. A refused torrent without a fallback fails the step before
// anything is turned over to HTTP.
StepResult IntegrityTorrentStep::Run() {
  if (!pvt_fetch && !pvt_Begin()) return StepResult::Done;
  const StepResult result = pvt_fetch->Torrents();
  if (result == StepResult::Continue) return result;
  if (pvt_refused) return pvt_state.Fail(UpdateErrorCode::TorrentFailed);
  // What the torrents did not bring comes over HTTP, if the check goes on.
  if (result == StepResult::Failed) pvt_FallBackToHttp(std::nullopt);
  // The progress and the disk state belong to the run, so both are read before it is released.
  const std::uint64_t stillToFetch = pvt_state.StillToFetch(pvt_fetch->Progress().downloaded);
  const bool diskFull = pvt_fetch->DiskFull();
  pvt_fetch.reset();
  if (result == StepResult::Done) return StepResult::Done;
  return diskFull ? pvt_state.FailDiskFull(stillToFetch) : pvt_state.Fail(UpdateErrorCode::TorrentFailed);
}

bool IntegrityTorrentStep::pvt_Begin() {
  std::map<InfoHash, std::vector<IntegrityFile*>> byContent;
  for (auto& [index, file] : pvt_state.files) {
    if (!file->fetch.Awaits(FetchSource::Torrent, false)) continue;
    const auto hash = ReadTorrentInfoHash(file->GetTorrentPath());
    if (!hash) {
      Log(LOG_ERROR, String::Format(L"torrent file(name = \"%s\"): can't read torrent: file=\"%s\"", file->name,
                                    file->GetTorrentPath()));
      // The file is left out of the run, but the others still go ahead.
      continue;
    }
    byContent[*hash].push_back(file.get());
  }
  if (byContent.empty()) return false;
  std::vector<FetchRun::File> files;
  // Files of equal content become neighbours. If A and C share hash 1 and B has hash 2, the order
  // is A, C, B with indexes 0, 1 and 2. All lists must be filled in this same order, since the
  // callbacks pass only the index.
  for (const auto& [hash, group] : byContent) {
    for (IntegrityFile* file : group) {
      pvt_files.push_back(file);
      pvt_hashes.push_back(hash);
      files.push_back(FetchRun::File{file->GetFetchJob(), file->fetch});
    }
  }
  pvt_torrentFor.resize(pvt_files.size());
  Log(LOG_INFO, L"Download original files via Bittorrent...");
  pvt_state.context.Events().Emit(event::IntegrityFetchStarted{FetchSource::Torrent});
  pvt_state.progress.Reset();
  pvt_state.progress.SetTotal(static_cast<std::uint64_t>(pvt_state.totalBytes.Get()));
  FetchRunSetup setup;
  setup.chain = pvt_state.chain;
  setup.torrentSettings = pvt_state.context.FetchFor(pvt_state.privatePtp);
  setup.torrentsAtOnce = kIntegrityMaxPending;
  setup.session = &pvt_state.context.TorrentSession();
  setup.torrentName = pvt_state.part;
  setup.events = &pvt_state.context.Events();
  setup.finalFailure = IsMoveError;
  setup.sessionWithoutTorrents = true;
  pvt_fetch = std::make_unique<FetchRun>(std::move(files), std::move(setup), static_cast<FetchListener&>(*this));
  return true;
}

// Tells the run whether to add a torrent for this file. With A at index 0 already added, C at
// index 1 finds A's torrent, is marked busy and tied to index 0, and gets no torrent of its own.
// If that torrent fails later, both go over to HTTP.
bool IntegrityTorrentStep::TorrentAdmitted(std::size_t index) {
  IntegrityFile& file = *pvt_files[index];
  // One torrent per content: the first file fetches it, the others get copies.
  const auto torrent = pvt_torrentOf.find(pvt_hashes[index]);
  if (torrent != pvt_torrentOf.end()) {
    file.fetch.busy = true;
    pvt_torrentFor[index] = torrent->second;
    return false;
  }
  Log(LOG_INFO, String::Format(L"original file: name=\"%s\", size=%.0f", file.name, static_cast<double>(file.size)));
  if (!qx::utils::SysPathExists(file.GetTorrentPath())) return false;
  // Without a local folder of its own the file needs no folder created.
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

// The content is noted only once its torrent has really been added. If the first file of a group
// is turned down, the next one can therefore still try.
void IntegrityTorrentStep::TorrentAdded(std::size_t index) {
  pvt_files[index]->fetch.busy = true;
  pvt_torrentFor[index] = index;
  pvt_torrentOf[pvt_hashes[index]] = index;
}

void IntegrityTorrentStep::TorrentRefused(std::size_t index, bool fellBack) {
  const IntegrityFile& file = *pvt_files[index];
  const std::int32_t level = pvt_state.chain.FailureLevel();
  Log(level, String::Format(L"torrent file(name = \"%s\"): can't create torrent: file=\"%s\"", file.name,
                            file.GetTorrentPath()));
  Log(level, String::Format(L"original file(name = \"%s\"): FAIL", file.name));
  // Run reads this when the fetch has ended: without a fallback the whole step fails.
  pvt_refused = !fellBack;
}

void IntegrityTorrentStep::TorrentNews(std::optional<std::size_t> /*file*/, const qx::Alert& alert) {
  Log(LOG_INFO, String::Format(L"%s: %s", alert.GetName(), alert.GetDetail()));
}

bool IntegrityTorrentStep::SessionFailed(std::int32_t /*id*/, const qx::Alert& alert) {
  // Also the refused add of a torrent: the session cannot be relied on.
  const std::int32_t level = pvt_state.chain.FailureLevel();
  Log(level, String::Format(L"torrent session: event=\"%s\", %s", alert.GetName(), alert.GetDetail()));
  Log(level, L"torrent downloading: FAIL");
  return false;
}

// A final failure is logged as an error, one that another source may mend as a warning.
void IntegrityTorrentStep::TorrentFailed(std::size_t index, const qx::Alert& alert, bool final) {
  const IntegrityFile& file = *pvt_files[index];
  const std::int32_t level = final ? LOG_ERROR : LOG_WARNING;
  Log(level, String::Format(L"original file(name = \"%s\"): what=\"%s\", msg=\"%s\"", file.name, alert.GetName(),
                            alert.GetDetail()));
  Log(level, String::Format(L"original file(name = \"%s\"): FAIL", file.name));
  // Over HTTP instead, with every file of the same content.
  pvt_FallBackToHttp(index);
}

// Given an index, turns over the files served by that torrent; given nothing, all files still
// waiting for one. Only busy files count, meaning those whose torrent was added or that wait for a
// copy.
void IntegrityTorrentStep::pvt_FallBackToHttp(std::optional<std::size_t> torrent) {
  for (std::size_t index = 0; index < pvt_files.size(); ++index) {
    IntegrityFile& file = *pvt_files[index];
    if (!file.fetch.Awaits(FetchSource::Torrent, true)) continue;
    if (!torrent || pvt_torrentFor[index] == torrent) file.Enter(FetchSource::Http);
  }
}

// Marks the fetched file as whole, then serves the other files of the same content from its
// download. If the session cannot tell the hash or the name, no copies are made.
void IntegrityTorrentStep::TorrentComplete(std::size_t index, const qx::Alert& alert) {
  Log(LOG_INFO, String::Format(L"%s: %s", alert.GetName(), alert.GetDetail()));
  IntegrityFile& first = *pvt_files[index];
  Log(LOG_INFO, String::Format(L"original file(name = \"%s\"): SUCCESS", first.name));
  // This comes before the loop below, which passes over files already downloaded by torrent.
  first.fetch.stage = FetchStage::Whole;
  first.fetch.busy = false;

  // The download lies under the name its torrent gives it.
  const auto& complete = static_cast<const qx::ptp_complete_alert&>(alert);
  const std::int32_t torrentId = static_cast<std::int32_t>(complete.GetContext());
  InfoHash hash;
  String torrentName;
  qx::ptp::Torrents& session = pvt_state.context.TorrentSession();
  if (!session.GetInfoHash(torrentId, hash) || !session.GetName(torrentId, torrentName)) return;
  const String source = String::Format(L"%s/%s", pvt_state.context.patchFolder, torrentName);
  // Shared by all copies of this download, so that a large file is read for its checksum once and
  // not per copy.
  std::optional<std::uint32_t> sourceSum;
  for (std::size_t other = 0; other < pvt_files.size(); ++other) {
    if (pvt_hashes[other] != hash || pvt_files[other]->IsTorrentDownloaded()) continue;
    // HTTP is entered before the copy is tried. If the copy fails or its checksum is wrong, the
    // file is thus already set for the HTTP step.
    pvt_files[other]->Enter(FetchSource::Http);
    pvt_CopyDownload(source, sourceSum, *pvt_files[other]);
  }
}

void IntegrityTorrentStep::pvt_CopyDownload(const String& source, std::optional<std::uint32_t>& sourceSum,
                                            IntegrityFile& other) {
  // A copy is put in place only when its content is what the list says.
  if (!sourceSum) {
    // Only the checksum found is used from this call. The comparison is made below for each file,
    // because each has its own listed checksum.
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
    // The download is copied, not moved, so that it stays there for the file that fetched it.
    qx::utils::CopyFileSafe(source, destination);
    Log(LOG_INFO, String::Format(L"Cloned file(name = \"%s\") to \"%s\"", source, destination));
    // Reached only when the copy succeeded; an exception skips both marks and leaves the file to
    // HTTP.
    other.MarkValid();
    pvt_state.MarkRepaired(other.size, false);
  } catch (const qx::Exception& error) {
    integrity::LogAlertException(LOG_ERROR, error);
  }
}

// Reports that arrive before the next sample is due are dropped. Nothing is lost by this, because
// the counts are totals that replace the earlier ones. The event's bytesCame stays false until the
// first byte has been downloaded.
void IntegrityTorrentStep::Progress(const FetchProgress& progress) {
  ProgressMeter& meter = pvt_state.progress;
  if (!meter.IsSampleDue()) return;
  meter.SetTransferred(progress.transferred);
  meter.SetDone(progress.downloaded);
  meter.AddSample();
  pvt_state.context.Events().Emit(event::IntegrityFetchProgress{
      .meter = meter, .bytesCame = progress.downloaded != 0, .boundSeconds = progress.timeBound});
}
