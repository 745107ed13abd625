#include "Actions/Fetch/ActionTorrents.h"

#include <algorithm>
#include <filesystem>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>
#include <mutex>
#include <optional>

#include "Actions/Fetch/FetchJob.h"
#include "Actions/Run/qxAlertFamilies.h"
#include "Base/qxFileOps.h"
#include "Base/qxLog.h"
#include "Platform/Errors.h"
#include "Platform/FileSystem.h"
#include "Platform/Text.h"
#include "Platform/Time.h"
#include "Torrent/TorrentFileSize.h"
#include "Torrent/Torrents.h"

namespace lt = libtorrent;
using qx::String;

namespace {

String Wide(const std::string& text) { return String(text.c_str()); }

// The session's errors of the file system carry errno; the launcher branches on
// the Windows numbers (a full disk is 112), so those travel mapped.
boost::system::error_code LauncherErrorOf(const boost::system::error_code& error) {
  if (error && (error.category() == boost::system::generic_category() ||
                error.category() == boost::system::system_category())) {
    return {static_cast<int>(qx::platform::ErrorFromErrno(error.value())), boost::system::system_category()};
  }
  return error;
}

// A web seed's answer that refuses the file: a client or a server error. Those that
// say to come back later (408, 429, 503 with its Retry-After) count as well: the
// session would wait out their time (up to an hour) while the volume waits, and the
// restore of the web seeds gives them their next chance.
bool IsRefusal(int status) { return status >= 400 && status < 600; }

// The torrent's web seed that a connection's URL stands for: the same text, or a
// seed ending in '/' to which the connection added the file's name.
String KeptSeedOf(const std::set<String>& kept, const String& url) {
  if (kept.count(url)) return url;
  for (const String& seed : kept) {
    if (!seed.empty() && seed.back() == L'/' && url.compare(0, seed.size(), seed) == 0) return seed;
  }
  return url;
}

// The file of the final name: beside the download, which is where the session
// renames it to.
String FinalPathOf(const String& downloadFile, const String& name) {
  const std::filesystem::path download(qx::platform::ToSystemBytes(downloadFile));
  const std::filesystem::path final = download.parent_path() / qx::platform::ToSystemBytes(name);
  return String(qx::platform::FromSystemBytes(final.string()));
}

// Whether the torrent file declares the file's size. One that declares less would
// end "complete" short of the file; one that declares more would wait for bytes no
// web seed has, or fetch many times the file. One that cannot be read is left to
// the session, which refuses it.
bool DeclaresTheSize(const String& torrentFile, std::uint64_t size) {
  const std::optional<std::uint64_t> declared = qx::ptp::DeclaredTorrentSize(torrentFile);
  if (!declared || *declared == size) return true;
  Log(LOG_WARNING, String::Format(L"torrent file \"%s\" declares %llu bytes, not the %llu expected: not added",
                                  torrentFile, static_cast<unsigned long long>(*declared),
                                  static_cast<unsigned long long>(size)));
  return false;
}

}  // namespace

ActionTorrents::ActionTorrents(qx::ptp::Torrents& session, const String& name, const FetchSettings& settings,
                               UpdateEvents& events)
    : Action(name),
      pvt_lastRestore(qx::platform::GetTickCount64()),
      pvt_stallSeconds(settings.pacing.torrentStallSeconds),
      pvt_speedLimit(settings.speedLimit),
      pvt_session(session),
      pvt_events(&events) {
  if (!pvt_session.Init(settings.torrentPort, settings.forbidUpload, settings.connectionsLimit)) {
    PostAlert(qx::ptp_error(0, L"session", L"start torrent session - failed", {}));
    return;
  }
  pvt_session.SetDownloadRateLimit(static_cast<std::int32_t>(settings.speedLimit));
}

ActionTorrents::~ActionTorrents() {
  pvt_session.WakeOwnerWith({});
  qx::ptp::SessionStatus status;
  if (pvt_session.GetSessionStatus(status)) {
    pvt_events->Emit(event::TorrentSessionEnded{status});
  }
  while (!pvt_torrents.empty()) RemoveTorrent(pvt_torrents.begin()->first);
  pvt_session.Shutdown();
}

std::int32_t ActionTorrents::AddUnnamedTorrent(const String& patchFolder, const String& torrentFile,
                                               const String& downloadFile, std::uint64_t size,
                                               const std::set<String>& webSeeds, std::int32_t connections) {
  return AddTorrent(patchFolder, torrentFile, downloadFile, String(), size, webSeeds, connections);
}

std::int32_t ActionTorrents::AddTorrent(const String& patchFolder, const String& torrentFile,
                                        const String& downloadFile, const String& name, std::uint64_t size,
                                        const std::set<String>& webSeeds, std::int32_t connections) {
  if (!DeclaresTheSize(torrentFile, size)) return -1;
  auto info = std::make_unique<TORRENT_INFO>();
  info->size = size;
  info->name = name;
  info->downloadFile = downloadFile;
  info->patchFolder = patchFolder;
  if (webSeeds.size() > 1) connections = 1;
  // The session writes into the download and renames it to the final name.
  ClearWayForFetchedFile(patchFolder, downloadFile);
  if (!CutFetchedFileTo(downloadFile, size)) {
    PostAlert(qx::ptp_error(-1, torrentFile.c_str(), L"create torrent - failed", {}));
    return -1;
  }
  if (!name.empty()) ClearWayForFetchedFile(patchFolder, FinalPathOf(downloadFile, name));
  info->id = pvt_session.AddTorrent(torrentFile, downloadFile, name, std::vector<String>(webSeeds.begin(), webSeeds.end()),
                                  connections);
  if (info->id == -1) {
    PostAlert(qx::ptp_error(-1, torrentFile.c_str(), L"create torrent - failed", {}));
    info->state.store(TorrentState::Failed);
  } else {
    info->state.store(TorrentState::Downloading);
    std::set<String> seeds;
    if (pvt_session.GetWebSeeds(info->id, seeds) && !seeds.empty()) pvt_webSeeds[info->id] = std::move(seeds);
    lt::torrent_status status;
    if (pvt_session.GetStatus(info->id, status)) {
      if (const auto file = status.torrent_file.lock()) {
        info->pieces = static_cast<std::uint32_t>(file->num_pieces());
        info->judge.emplace(file->piece_length(), pvt_speedLimit);
      }
    }
  }
  const std::int32_t id = info->id;
  pvt_torrents[id] = std::move(info);
  return id;
}

void ActionTorrents::RemoveTorrent(std::int32_t id) {
  const auto found = pvt_torrents.find(id);
  if (found == pvt_torrents.end()) return;
  std::unique_ptr<TORRENT_INFO> info = std::move(found->second);
  pvt_torrents.erase(found);
  pvt_webSeeds.erase(id);
  pvt_torrentEnded = true;
  // The session deletes the file once it has let go of it.
  pvt_session.RemoveTorrent(id, pvt_downloadWorthless(*info));
}

bool ActionTorrents::pvt_downloadWorthless(const TORRENT_INFO& info) {
  lt::torrent_status status;
  if (!pvt_session.GetStatus(info.id, status) || status.state != lt::torrent_status::downloading ||
      (status.flags & lt::torrent_flags::paused) || status.num_pieces != 0) {
    return false;
  }
  if (qx::platform::LookupEntry(info.downloadFile).kind != qx::platform::EntryKind::File) return false;
  const std::filesystem::path folder =
      std::filesystem::path(qx::platform::ToSystemBytes(info.patchFolder)).lexically_normal();
  const std::filesystem::path file =
      std::filesystem::path(qx::platform::ToSystemBytes(info.downloadFile)).lexically_normal();
  const std::filesystem::path inside = file.lexically_relative(folder);
  return !folder.empty() && !inside.empty() && *inside.begin() != "..";
}

bool ActionTorrents::Start() {
  pvt_lastStepTime = qx::platform::GetTickSeconds();
  pvt_completedSize.Set(0);
  pvt_completedPayload.Set(0);
  // The owner gave its wake-up before the first step; what came before this is
  // taken by the step that follows at once.
  pvt_session.WakeOwnerWith([this] { WakeOwner(); });
  return true;
}

void ActionTorrents::Stop() {
  pvt_session.WakeOwnerWith({});
  while (!pvt_torrents.empty()) RemoveTorrent(pvt_torrents.begin()->first);
}

std::chrono::steady_clock::time_point ActionTorrents::NextDue() const {
  const auto now = std::chrono::steady_clock::now();
  if (!IsStarted() || pvt_torrentEnded) return now;
  // The sample comes once the tick count is in another whole second than at the
  // last step.
  constexpr std::uint32_t kSecond = 1000;
  const std::uint32_t tick = qx::platform::GetTickCount();
  if (tick / kSecond != pvt_lastStepTime) return now;
  const std::uint64_t sample = kSecond - tick % kSecond;
  return now + std::chrono::milliseconds(std::min(sample, pvt_untilRestore(qx::platform::GetTickCount64())));
}

std::uint64_t ActionTorrents::pvt_untilRestore(std::uint64_t ticks) const {
  const std::uint64_t due = pvt_lastRestore + static_cast<std::uint64_t>(kWebSeedRestoreInterval.count());
  return ticks >= due ? 0 : due - ticks;
}

ActionTorrents::TORRENT_INFO* ActionTorrents::pvt_find(std::int32_t id) {
  const auto found = pvt_torrents.find(id);
  return found == pvt_torrents.end() ? nullptr : found->second.get();
}

void ActionTorrents::OnRun() {
  // A torrent that ended in an earlier step: its owner has taken that step's alerts
  // (and asked the session about the torrent while it was still there), so when it
  // was the last one the action finishes now rather than on the next second.
  const bool ended = pvt_torrentEnded;
  pvt_torrentEnded = false;
  pvt_handleAlerts();
  pvt_handlePeerTaints();
  pvt_handleWebSeedFaults();

  const std::uint32_t now = qx::platform::GetTickSeconds();
  bool finished = false;
  if (now != pvt_lastStepTime || ended) finished = pvt_sample(now);
  pvt_lastStepTime = now;

  if (finished) {
    SetFinished();
    pvt_session.CollectPeerStatistics();
    return;
  }
  const std::uint64_t ticks = qx::platform::GetTickCount64();
  if (pvt_untilRestore(ticks) == 0) {
    pvt_restoreWebSeeds();
    pvt_lastRestore = ticks;
  }
}

void ActionTorrents::pvt_handleAlerts() {
  const std::vector<qx::ptp::TorrentAlert> alerts = pvt_session.PopAlerts();

  qx::ptp::SessionStatus status;
  if (pvt_session.GetSessionStatus(status)) {
    pvt_events->Emit(event::TorrentDownloadRate{static_cast<std::uint32_t>(status.payload_download_rate)});
  }

  for (const qx::ptp::TorrentAlert& alert : alerts) {
    const std::int32_t id = alert.torrent;
    const String what = Wide(alert.what);
    const String message = Wide(alert.message);

    if (alert.Is<lt::state_changed_alert>()) {
      TORRENT_INFO* info = pvt_find(id);
      lt::torrent_status torrent;
      if (info && id != -1 && alert.state == lt::torrent_status::downloading &&
          info->state.load() != TorrentState::Failed && pvt_session.GetStatus(id, torrent)) {
        info->downloadedAtStart = static_cast<std::int32_t>(static_cast<std::uint32_t>(torrent.total_wanted_done));
      }
      continue;
    }
    if (alert.Is<lt::listen_failed_alert>()) {
      if (alert.port != 0) continue;
      PostAlert(qx::ptp_error(0, what.c_str(), message.c_str(), {}));
      SetFinished();
      return;
    }
    if (alert.Is<lt::hash_failed_alert>()) {
      if (TORRENT_INFO* info = pvt_find(id); info && id != -1) ++info->failedPieces;
      continue;
    }
    if (alert.Is<lt::url_seed_alert>()) {
      if (id != -1 && !alert.text.empty()) {
        pvt_session.RemoveWebSeed(id, Wide(alert.text));
        if (IsRefusal(alert.status)) pvt_onSeedRefused(id, Wide(alert.text), String::Format(L"%d", alert.status));
      }
      continue;
    }

    const bool named = alert.Is<lt::torrent_finished_alert>() || alert.Is<lt::file_renamed_alert>() ||
                       alert.Is<lt::file_rename_failed_alert>() || alert.Is<lt::file_error_alert>();
    if (!named || id == -1) continue;
    String name;
    if (!pvt_session.GetName(id, name) || name.empty()) continue;
    TORRENT_INFO* info = pvt_find(id);
    if (!info) continue;

    if (alert.Is<lt::torrent_finished_alert>()) {
      if (info->state.load() != TorrentState::Failed) pvt_onFinished(*info, name);
    } else if (alert.Is<lt::file_renamed_alert>()) {
      pvt_onRenamed(*info, name);
    } else if (alert.Is<lt::file_rename_failed_alert>()) {
      if (info->state.load() != TorrentState::Failed) {
        PostAlert(qx::ptp_error(id, what.c_str(), message.c_str(), {}));
        info->state.store(TorrentState::Failed);
        pvt_torrentEnded = true;
      } else {
        PostAlert(qx::ptp_rename_error(id, what.c_str(), message.c_str(), {}));
      }
    } else if (alert.Is<lt::file_error_alert>()) {
      if (info->state.load() != TorrentState::Failed) {
        PostAlert(qx::ptp_error(id, what.c_str(), message.c_str(), LauncherErrorOf(alert.error)));
        info->state.store(TorrentState::Failed);
        pvt_torrentEnded = true;
      }
    }
  }
}

void ActionTorrents::pvt_onFinished(TORRENT_INFO& info, const String& name) {
  // The final name is the one the owner gave; the torrent file's own name only for
  // an unnamed torrent (libtorrent keeps it to a plain file name).
  const String finalName = info.name.empty() ? name : info.name;
  try {
    qx::utils::KillFileSafe(FinalPathOf(info.downloadFile, finalName).c_str());
  } catch (const qx::Exception& e) {
    Log(LOG_ERROR, String::Format(L"%s: %s", finalName.c_str(), e.GetDetail().c_str()));
  }
  info.state.store(TorrentState::Renaming);
  pvt_session.RenameFile(info.id, finalName);
}

void ActionTorrents::pvt_onRenamed(TORRENT_INFO& info, const String& name) {
  if (info.state.load() != TorrentState::Renaming) {
    PostAlert(qx::ptp_renamed_alert(info.id, name.c_str()));
    return;
  }
  std::uint64_t seconds = 0;
  std::uint32_t wantedDone = 0;
  pvt_session.GetRunTime(info.id, seconds, wantedDone);
  const std::uint32_t sinceStart = wantedDone - static_cast<std::uint32_t>(info.downloadedAtStart);
  std::int64_t payload = 0;
  pvt_session.GetPayloadDownload(info.id, payload);
  pvt_completedSize.Add(static_cast<std::int64_t>(info.size));
  pvt_completedPayload.Add(payload);
  info.state.store(TorrentState::Complete);
  pvt_torrentEnded = true;
  const String finalName = info.name.empty() ? name : info.name;
  PostAlert(qx::ptp_complete_alert(info.id, finalName.c_str(), static_cast<std::int64_t>(seconds),
                                   static_cast<std::int32_t>(sinceStart)));
}

bool ActionTorrents::pvt_sample(std::uint32_t now) {
  bool finished = true;
  std::int64_t inProgress = 0;
  std::int64_t activePayload = 0;
  for (auto& [id, info] : pvt_torrents) {
    const TorrentState state = info->state.load();
    if (state == TorrentState::Complete || state == TorrentState::Failed || !pvt_session.IsValid(id)) continue;
    finished = false;
    float progress = 0;
    if (pvt_session.GetProgress(id, progress) && progress > 0) {
      inProgress += static_cast<std::int64_t>(static_cast<double>(progress) * info->size);
    }
    std::int64_t payload = 0;
    pvt_session.GetPayloadDownload(id, payload);
    activePayload += payload;
    if (state == TorrentState::Downloading) {
      pvt_watchStall(*info, payload, now);
      pvt_judgeWebSeeds(*info);
      // A web seed's connection that was still closing at its seed's last word.
      pvt_endWhenNoSeedIsLeft(*info);
      pvt_endWhenTooManyPiecesFailed(*info);
    }
  }
  const std::int64_t done = pvt_completedSize.Get() + inProgress;
  if (done >= pvt_doneBytes.Get()) pvt_doneBytes.Set(done);
  pvt_payloadBytes.Set(pvt_completedPayload.Get() + activePayload);
  return finished;
}

void ActionTorrents::pvt_watchStall(TORRENT_INFO& info, std::int64_t payload, std::uint32_t now) {
  lt::torrent_status status;
  // Checking its file, or waiting (paused) in the session's queue for its turn.
  const bool waiting = pvt_session.GetStatus(info.id, status) &&
                       (status.state == lt::torrent_status::checking_files ||
                        status.state == lt::torrent_status::checking_resume_data ||
                        (status.flags & lt::torrent_flags::paused));
  if (waiting || payload > info.lastPayload) {
    info.lastPayload = payload;
    info.lastGrowth = now;
    return;
  }
  if (now - info.lastGrowth < pvt_stallSeconds) return;
  // Nothing came for too long: no web seed answers and no peer has the data. The
  // owner fetches the file another way, or reports the failure.
  Log(LOG_WARNING, String::Format(L"torrent %d: no data for %u seconds", info.id, now - info.lastGrowth));
  PostAlert(qx::ptp_error(info.id, L"download", L"no data received - timed out", {}));
  info.state.store(TorrentState::Failed);
  pvt_torrentEnded = true;
}

void ActionTorrents::pvt_handleWebSeedFaults() {
  for (const qx::ptp::WebSeedFault& fault : pvt_session.TakeWebSeedFaults()) {
    const auto kept = pvt_webSeeds.find(fault.torrent);
    if (kept == pvt_webSeeds.end() || !pvt_find(fault.torrent)) continue;
    const String url = KeptSeedOf(kept->second, Wide(fault.url));
    if (fault.kind == qx::ptp::WebSeedFault::Kind::WrongData) {
      pvt_onSeedSentWrongData(fault.torrent, url, fault.passedPieces);
    } else if (fault.kind == qx::ptp::WebSeedFault::Kind::ShortAnswer) {
      // Its next answer would end alike: as good as a refusal.
      pvt_session.RemoveWebSeed(fault.torrent, url);
      pvt_onSeedRefused(fault.torrent, url,
                        String::Format(L"an answer that ended %lld bytes short of its range",
                                       static_cast<long long>(fault.missingBytes)));
    } else {
      // Asked again, it answers the same: as good as a client error.
      pvt_session.RemoveWebSeed(fault.torrent, url);
      pvt_onSeedRefused(fault.torrent, url, L"an answer that is not the range asked for");
    }
  }
}

void ActionTorrents::pvt_onSeedRefused(std::int32_t id, const String& url, const String& reason) {
  TORRENT_INFO* info = pvt_find(id);
  if (!info || info->state.load() != TorrentState::Downloading) return;
  if (!info->refusedSeeds.insert(url).second) return;
  info->lastRefusal = String::Format(L"%s: %s", url, reason);
  Log(LOG_WARNING, String::Format(L"torrent %d (%s): web seed %s refused the file: %s, not asked again until the "
                                  L"web seeds are put back",
                                  id, pvt_nameOf(*info), url, reason));
  pvt_endWhenNoSeedIsLeft(*info);
}

void ActionTorrents::pvt_onSeedSentWrongData(std::int32_t id, const String& url, std::uint64_t passedPieces) {
  TORRENT_INFO* info = pvt_find(id);
  if (!info) return;
  if (info->peerTaintedPieces > 0 && info->state.load() == TorrentState::Downloading) {
    pvt_session.RemoveWebSeed(id, url);
    pvt_session.AddWebSeeds(id, {url});
    return;
  }
  if (!info->droppedSeeds.count(url) && passedPieces > 0 && ++info->blamedSeeds[url] < kBlamesOfARightSeed) return;
  // Its next pieces would fail alike: it is not asked again in this run.
  pvt_dropSeed(*info, url, L"sent data failing the hash check");
}

void ActionTorrents::pvt_judgeWebSeeds(TORRENT_INFO& info) {
  const auto kept = pvt_webSeeds.find(info.id);
  if (!info.judge || kept == pvt_webSeeds.end()) return;
  // The counts of each seed the torrent was given, whichever URL its connections used.
  std::map<String, qx::ptp::WebSeedProgress> bySeed;
  for (const auto& [url, progress] : pvt_session.GetWebSeedProgress(info.id)) {
    qx::ptp::WebSeedProgress& seed = bySeed[KeptSeedOf(kept->second, Wide(url))];
    seed.received += progress.received;
    seed.passedPieces += progress.passedPieces;
    seed.owedSeconds += progress.owedSeconds;
  }
  for (const auto& [seed, progress] : bySeed) {
    if (!kept->second.count(seed) || info.refusedSeeds.count(seed) || info.droppedSeeds.count(seed)) continue;
    const String why = info.judge->Judge(seed, progress);
    if (!why.empty()) pvt_dropSeed(info, seed, why);
    if (info.state.load() != TorrentState::Downloading) return;
  }
}

void ActionTorrents::pvt_dropSeed(TORRENT_INFO& info, const String& url, const String& why) {
  if (!info.droppedSeeds.insert(url).second) return;
  pvt_session.RemoveWebSeed(info.id, url);
  info.lastDropped = url;
  info.lastDropReason = why;
  Log(LOG_WARNING, String::Format(L"torrent %d (%s): web seed %s %s, dropped for the rest of the run", info.id,
                                  pvt_nameOf(info), url, why));
  pvt_endWhenNoSeedIsLeft(info);
}

void ActionTorrents::pvt_endWhenNoSeedIsLeft(TORRENT_INFO& info) {
  const auto kept = pvt_webSeeds.find(info.id);
  if (info.state.load() != TorrentState::Downloading || kept == pvt_webSeeds.end()) return;
  for (const String& seed : kept->second) {
    if (!info.refusedSeeds.count(seed) && !info.droppedSeeds.count(seed)) return;
  }
  // A peer may still bring the file: then only the stall rule ends the torrent.
  lt::torrent_status torrentStatus;
  if (!pvt_session.GetStatus(info.id, torrentStatus) || torrentStatus.num_peers > 0) return;
  String message;
  if (info.droppedSeeds.empty()) {
    Log(LOG_WARNING, String::Format(L"torrent %d: every web seed refused the file (last: %s)", info.id,
                                    info.lastRefusal));
    message = L"every web seed refused the file";
  } else {
    message = String::Format(L"no web seed left: %s %s", info.lastDropped, info.lastDropReason);
  }
  PostAlert(qx::ptp_error(info.id, L"download", message.c_str(), {}));
  info.state.store(TorrentState::Failed);
  pvt_torrentEnded = true;
}

void ActionTorrents::pvt_endWhenTooManyPiecesFailed(TORRENT_INFO& info) {
  // A torrent whose pieces are not known is not judged; the pieces banned peers
  // tainted are not its sources' doing.
  const std::uint32_t failed = info.failedPieces - std::min(info.failedPieces, info.peerTaintedPieces);
  if (info.state.load() != TorrentState::Downloading || info.pieces == 0 || failed <= info.pieces) return;
  Log(LOG_WARNING, String::Format(L"torrent %d (%s): %u pieces failed the hash check, more than it has (%u)", info.id,
                                  pvt_nameOf(info), failed, info.pieces));
  const String message =
      info.lastDropped.empty()
          ? String(L"more pieces failed the hash check than the torrent has")
          : String::Format(L"more pieces failed the hash check than the torrent has; last web seed dropped: %s",
                           info.lastDropped);
  PostAlert(qx::ptp_error(info.id, L"download", message.c_str(), {}));
  info.state.store(TorrentState::Failed);
  pvt_torrentEnded = true;
}

void ActionTorrents::pvt_handlePeerTaints() {
  std::set<std::int32_t> tainted;
  for (const qx::ptp::PeerTaint& taint : pvt_session.TakePeerTaints()) {
    TORRENT_INFO* info = pvt_find(taint.torrent);
    if (taint.banned) {
      const String name = info ? pvt_nameOf(*info) : String();
      Log(LOG_WARNING, String::Format(L"torrent %d (%s): peer %s sent data failing the hash check, banned for the "
                                      L"rest of the run",
                                      taint.torrent, name, Wide(taint.address)));
    }
    if (!info || info->state.load() != TorrentState::Downloading) continue;
    ++info->peerTaintedPieces;
    tainted.insert(taint.torrent);
  }
  for (const std::int32_t id : tainted) pvt_askWebSeedsAgain(*pvt_find(id));
}

void ActionTorrents::pvt_askWebSeedsAgain(TORRENT_INFO& info) {
  // Those still there keep their ranges in flight.
  pvt_putBackSeeds(info, {});
  info.refusedSeeds.clear();
  info.droppedSeeds.clear();
  info.blamedSeeds.clear();
  info.lastDropped.clear();
}

void ActionTorrents::pvt_restoreWebSeeds() {
  for (const auto& [id, kept] : pvt_webSeeds) {
    TORRENT_INFO* info = pvt_find(id);
    // Those that were dropped stay away.
    if (!info || pvt_putBackSeeds(*info, info->droppedSeeds).empty()) continue;
    // The seeds put back may answer otherwise now.
    info->refusedSeeds.clear();
  }
}

std::set<String> ActionTorrents::pvt_putBackSeeds(TORRENT_INFO& info, const std::set<String>& keptAway) {
  const auto kept = pvt_webSeeds.find(info.id);
  std::set<String> current;
  if (kept == pvt_webSeeds.end() || !pvt_session.GetWebSeeds(info.id, current)) return {};
  std::set<String> missing;
  for (const String& url : kept->second) {
    if (!current.count(url) && !keptAway.count(url)) missing.insert(url);
  }
  if (missing.empty()) return {};
  pvt_session.AddWebSeeds(info.id, missing);
  // A seed put back starts its judgement again: what it brought before is not held against it.
  if (info.judge) {
    for (const String& url : missing) info.judge->Restart(url);
  }
  return missing;
}

String ActionTorrents::pvt_nameOf(const TORRENT_INFO& info) {
  String name = info.name;
  if (name.empty()) pvt_session.GetName(info.id, name);
  return name;
}
