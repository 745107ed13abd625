#include "Torrent/Torrents.h"

#include <algorithm>
#include <filesystem>
#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/alert.hpp>
#include <libtorrent/alert_types.hpp>
#include <libtorrent/extensions/smart_ban.hpp>
#include <libtorrent/extensions/ut_pex.hpp>
#include <libtorrent/ip_filter.hpp>
#include <libtorrent/mmap_disk_io.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/torrent_info.hpp>
#include <set>
#include <utility>

#include "Base/qxFolderOps.h"
#include "Base/qxLog.h"
#include "Base/qxSystem.h"
#include "Platform/Text.h"
#include "Platform/Time.h"
#include "Torrent/ForbidUploadPlugin.h"
#include "Torrent/PeerBanPlugin.h"
#include "Torrent/PeerStatsTable.h"
#include "Torrent/TorrentStatsPlugin.h"
#include "Torrent/WebSeedWatchPlugin.h"
#include "Torrent/WebSeedUrls.h"

namespace lt = libtorrent;

namespace qx::ptp {
namespace {

// Paths are bytes here, as libtorrent takes them.
std::filesystem::path PathOf(const String& text) { return std::filesystem::path(platform::ToSystemBytes(text)); }

// The file-name part of a path.
std::string FileNameOf(const String& path) { return PathOf(path).filename().string(); }

String Narrow(const std::string& text) { return String(text.c_str()); }

lt::sha1_hash V1OrBestHash(const lt::info_hash_t& hashes) { return hashes.has_v1() ? hashes.v1 : hashes.get_best(); }

// The folder a torrent's file is stored in: made when missing. Empty when it
// cannot be had (logged).
std::string SaveFolderFor(const String& destination) {
  std::filesystem::path folder = PathOf(destination).parent_path();
  if (folder.empty()) folder = std::filesystem::current_path();
  const String wide(platform::FromSystemBytes(folder.string()));
  try {
    qx::utils::SysCreateComplexFolder(wide, nullptr);
  } catch (const qx::Exception& e) {
    Log(LOG_ERROR, String::Format(L"Torrent save folder %s cannot be created: %s", wide.c_str(), e.GetDetail().c_str()));
    return {};
  }
  std::string savePath;
  if (!qx::utils::GetShortPath(wide, savePath)) {
    Log(LOG_ERROR, String::Format(L"Torrent save folder %s is not there", wide.c_str()));
    return {};
  }
  return savePath;
}

// The given web seeds, each seedCount times (ExpandWebSeeds), take the place of the
// torrent file's own web seeds at the same addresses: the server gets the
// connections the seed count gives, not one more for the torrent file's copy of its
// address. The file's other web seeds stay. Each address is one web seed.
void GiveWebSeeds(lt::torrent_info& info, const std::vector<String>& webSeeds, std::int32_t seedCount) {
  const std::vector<std::string> copies = ExpandWebSeeds(webSeeds, seedCount);
  if (copies.empty()) return;
  std::set<std::string> given(copies.begin(), copies.end());
  for (const String& url : webSeeds) given.insert(url.ToUtf8());
  std::vector<lt::web_seed_entry> seeds;
  for (const lt::web_seed_entry& seed : info.web_seeds()) {
    if (given.count(seed.url) == 0) seeds.push_back(seed);
  }
  info.set_web_seeds(std::move(seeds));
  std::set<std::string> added;
  for (const std::string& url : copies) {
    if (added.insert(url).second) info.add_url_seed(url);
  }
}

void AddTotals(SessionStatus& sum, const lt::torrent_status& status) {
  sum.total_download += status.total_download;
  sum.total_upload += status.total_upload;
  sum.total_payload_download += status.total_payload_download;
  sum.total_payload_upload += status.total_payload_upload;
}

// Peers on local networks count like any other peer: the same rate limits and
// upload slots apply to them.
void PutLocalPeersInTheGlobalClass(lt::session& session) {
  const std::uint32_t global = 1u << static_cast<std::uint32_t>(lt::session_handle::global_peer_class_id);
  lt::ip_filter classes;
  classes.add_rule(lt::address_v4::any(), lt::address_v4::broadcast(), global);
  lt::address_v6::bytes_type last;
  last.fill(0xff);
  classes.add_rule(lt::address_v6::any(), lt::address_v6(last), global);
  session.set_peer_class_filter(classes);
}

}  // namespace

Torrents::Torrents(const SessionOptions& options) : pvt_options(options) {}

Torrents::~Torrents() {
  Shutdown();
  pvt_session.reset();
}

std::int32_t Torrents::TorrentId(const lt::torrent_handle& handle) {
  if (!handle.is_valid()) return -1;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(lt::hash_value(handle)));
}

bool Torrents::Init(std::int32_t port, bool forbidUpload, std::int32_t connectionsLimit) {
  std::lock_guard lock(pvt_lock);
  if (pvt_state.Load() == STATE_RUNNING) return true;
  Log(LOG_INFO, String::Format(L"Initializing P2P session %s", forbidUpload ? L"(forbid upload)" : L""));

  const bool fresh = !pvt_session;
  lt::settings_pack settings = BuildSessionSettings(port, forbidUpload, connectionsLimit, pvt_options, fresh);
  auto holder = std::make_unique<SessionHolder>();
  holder->started = qx::platform::GetTickSeconds();
  if (fresh) {
    lt::session_params params(settings);
    // Only the extensions chosen below. The threaded disk back end writes and
    // hashes on threads of its own and keeps its files open, so the network thread
    // only moves data (the single-threaded one wrote and hashed every block on it,
    // which held web seeds back and stretched the delays that uTP peers back off
    // from). The settings keep it on pread/pwrite: mapped volumes would count
    // fully into the process's resident memory.
    params.extensions.clear();
    params.disk_io_constructor = lt::mmap_disk_io_constructor;
    if (pvt_options.beforeFirstSession) pvt_options.beforeFirstSession();
    pvt_session = std::make_unique<lt::session>(std::move(params));
    PutLocalPeersInTheGlobalClass(*pvt_session);
    // libtorrent calls this when its alert queue has been empty and an alert comes,
    // on its own thread or inside a call into it: the owner is only woken, and takes
    // the alerts at its next step.
    pvt_session->set_alert_notify([wake = pvt_wake] { wake->Wake(); });
  } else {
    pvt_session->apply_settings(settings);
  }
  holder->session = pvt_session.get();
  pvt_holder = std::move(holder);
  pvt_webSeedFaults->Take();
  pvt_webSeedProgress->Clear();
  pvt_peerBans->ForgetNews();
  pvt_uploadForbidden->store(forbidUpload);
  pvt_addExtensions(forbidUpload);

  pvt_started.store(pvt_holder->started);
  pvt_run.fetch_add(1);
  pvt_state.Set(STATE_RUNNING);
  return true;
}

void Torrents::pvt_addExtensions(bool forbidUpload) {
  // The session keeps what an earlier start added; each is added once.
  if (!forbidUpload) {
    if (!pvt_pexAdded) pvt_session->add_extension(&lt::create_ut_pex_plugin);
    if (!pvt_smartBanAdded) pvt_session->add_extension(&lt::create_smart_ban_plugin);
    pvt_pexAdded = pvt_smartBanAdded = true;
  } else if (!pvt_forbidAdded) {
    pvt_session->add_extension(
        [forbidden = UploadForbiddenFlag(pvt_uploadForbidden)](const lt::torrent_handle&, lt::client_data_t) {
          return std::shared_ptr<lt::torrent_plugin>(std::make_shared<qxTorrentForbidUploadPlugin>(forbidden));
        });
    pvt_forbidAdded = true;
  }
}

void Torrents::Shutdown() {
  std::lock_guard lock(pvt_lock);
  if (pvt_state.Load() != STATE_RUNNING) return;
  pvt_state.Set(STATE_STOPPING);
  while (!pvt_holder->torrents.empty()) pvt_removeEntry(pvt_holder->torrents.begin()->first, false);
  if (pvt_holder->session) {
    lt::settings_pack stop;
    stop.set_bool(lt::settings_pack::enable_lsd, false);
    stop.set_bool(lt::settings_pack::enable_upnp, false);
    stop.set_bool(lt::settings_pack::enable_natpmp, false);
    pvt_holder->session->apply_settings(std::move(stop));
    pvt_holder->session = nullptr;
  }
  pvt_holder.reset();
  pvt_state.Set(STATE_STOPPED);
}

Torrents::TorrentEntry* Torrents::pvt_find(std::int32_t id) {
  if (pvt_state.Load() != STATE_RUNNING || !pvt_holder) return nullptr;
  const auto found = pvt_holder->torrents.find(id);
  return found == pvt_holder->torrents.end() ? nullptr : found->second.get();
}

void Torrents::pvt_removeEntry(std::int32_t id, bool deleteFiles) {
  const auto found = pvt_holder->torrents.find(id);
  if (found == pvt_holder->torrents.end()) return;
  std::unique_ptr<TorrentEntry> entry = std::move(found->second);
  pvt_holder->torrents.erase(found);
  pvt_holder->queue.Remove(entry->handle);
  if (!pvt_holder->session || !entry->handle.is_valid()) return;
  AddTotals(pvt_removedTotals, entry->handle.status({}));
  entry->handle.pause();
  pvt_holder->session->remove_torrent(entry->handle, deleteFiles ? lt::session::delete_files : lt::remove_flags_t{});
}

std::int32_t Torrents::AddTorrent(const String& torrentFile, const String& destination, const String& name,
                                  const std::vector<String>& webSeeds, std::int32_t seedCount) {
  std::lock_guard lock(pvt_lock);
  if (pvt_state.Load() != STATE_RUNNING || !pvt_holder || !pvt_holder->session || torrentFile.empty()) return -1;
  lt::error_code error;
  auto info = std::make_shared<lt::torrent_info>(platform::ToSystemBytes(torrentFile), error);
  if (error) return -1;
  GiveWebSeeds(*info, webSeeds, seedCount);
  lt::session& session = *pvt_holder->session;
  if (session.is_paused()) session.resume();

  const int files = info->num_files();
  if (files == 0) {
    Log(LOG_WARNING, String::Format(L"Torrent %s contains no files.", torrentFile.c_str()));
    return -1;
  }
  if (files > 1) {
    Log(LOG_WARNING, String::Format(L"Torrent %s contains %d files instead of 1.", torrentFile.c_str(), files));
  }
  const lt::file_index_t first{0};
  auto entry = std::make_unique<TorrentEntry>();
  const auto fileName = info->files().file_name(first);
  entry->name = name.empty() ? Narrow(std::string(fileName.data(), fileName.size())) : name;

  lt::add_torrent_params params;
  if (!destination.empty()) {
    info->rename_file(first, FileNameOf(destination));
    params.save_path = SaveFolderFor(destination);
    if (params.save_path.empty()) return -1;
  } else {
    params.save_path = std::filesystem::current_path().string();
  }
  params.ti = std::move(info);
  params.storage_mode = lt::storage_mode_sparse;
  params.flags &= ~(lt::torrent_flags::seed_mode | lt::torrent_flags::duplicate_is_error);
  // Added paused, to wait in the session's own download queue rather than
  // libtorrent's.
  params.flags |= lt::torrent_flags::paused;
  params.flags &= ~lt::torrent_flags::auto_managed;
  lt::torrent_handle handle = session.add_torrent(std::move(params), error);
  if (error || !handle.is_valid()) return -1;
  if (const auto held = pvt_holder->torrents.find(TorrentId(handle)); held != pvt_holder->torrents.end()) {
    // The session answers a torrent it already has with that torrent's handle; a
    // new torrent whose id another one holds goes again. Either way the listed
    // torrent stays as it is, and nothing runs unlisted.
    Log(LOG_WARNING, String::Format(L"Torrent %s: a torrent with id %d is already added.", torrentFile.c_str(),
                                    held->first));
    if (held->second->handle != handle) session.remove_torrent(handle);
    return -1;
  }

  const std::int32_t id = TorrentId(handle);
  // What a removed torrent of the same id left in the queue is not this one's.
  pvt_webSeedFaults->Forget(id);
  pvt_webSeedProgress->Forget(id);
  handle.add_extension([store = pvt_peerStats](const lt::torrent_handle&, lt::client_data_t) {
    return std::shared_ptr<lt::torrent_plugin>(std::make_shared<stats::TorrentPlugin>(store));
  });
  handle.add_extension([queue = pvt_webSeedFaults, progress = pvt_webSeedProgress, id](const lt::torrent_handle&,
                                                                                        lt::client_data_t) {
    return std::shared_ptr<lt::torrent_plugin>(std::make_shared<WebSeedWatchPlugin>(id, queue, progress));
  });
  handle.add_extension([bans = pvt_peerBans, id](const lt::torrent_handle&, lt::client_data_t) {
    return std::shared_ptr<lt::torrent_plugin>(std::make_shared<PeerBanPlugin>(id, bans));
  });
  handle.set_max_connections(-1);
  handle.set_max_uploads(-1);
  handle.set_upload_limit(0);
  handle.set_download_limit(0);

  entry->handle = handle;
  entry->added = qx::platform::GetTickSeconds();
  entry->id = id;
  pvt_holder->torrents[id] = std::move(entry);
  pvt_holder->queue.Add(handle);
  // At most active_downloads torrents (libtorrent's 3) download at once, each with
  // a connection to every web seed; the others wait their turn. Every torrent
  // started as it is added would connect its web seeds at once.
  pvt_startQueued();
  return id;
}

void Torrents::pvt_startQueued() {
  pvt_holder->queue.StartNext(pvt_holder->session->get_settings().get_int(lt::settings_pack::active_downloads));
}

void Torrents::RemoveTorrent(std::int32_t id, bool deleteFiles) {
  std::lock_guard lock(pvt_lock);
  if (!pvt_find(id)) return;
  pvt_removeEntry(id, deleteFiles);
  // The place of a torrent removed while downloading goes to the next one at the
  // next look at the alerts: an owner that removes all its torrents starts none.
  pvt_holder->queueDue = true;
}

std::vector<TorrentAlert> Torrents::PopAlerts() {
  std::lock_guard lock(pvt_lock);
  std::vector<TorrentAlert> copies;
  if (pvt_state.Load() != STATE_RUNNING || !pvt_holder || !pvt_holder->session) return copies;
  std::vector<lt::alert*> alerts;
  pvt_holder->session->pop_alerts(&alerts);
  copies.reserve(alerts.size());
  bool placeFreed = std::exchange(pvt_holder->queueDue, false);
  for (const lt::alert* alert : alerts) {
    copies.push_back(TorrentAlert::CopyOf(*alert));
    placeFreed = placeFreed || lt::alert_cast<lt::torrent_finished_alert>(alert) != nullptr;
  }
  if (placeFreed) pvt_startQueued();
  return copies;
}

bool Torrents::SetDownloadRateLimit(std::int32_t limit) {
  std::lock_guard lock(pvt_lock);
  if (!pvt_holder || !pvt_holder->session) return false;
  lt::settings_pack settings;
  settings.set_int(lt::settings_pack::download_rate_limit, limit > 0 ? limit : 0);
  pvt_holder->session->apply_settings(std::move(settings));
  return true;
}

bool Torrents::GetInfoHash(std::int32_t id, lt::sha1_hash& hash) {
  std::lock_guard lock(pvt_lock);
  const TorrentEntry* entry = pvt_find(id);
  if (!entry || !entry->handle.is_valid()) return false;
  hash = V1OrBestHash(entry->handle.info_hashes());
  return true;
}

bool Torrents::IsValid(std::int32_t id) {
  std::lock_guard lock(pvt_lock);
  const TorrentEntry* entry = pvt_find(id);
  return entry && entry->handle.is_valid();
}

bool Torrents::GetStatus(std::int32_t id, lt::torrent_status& status) {
  std::lock_guard lock(pvt_lock);
  const TorrentEntry* entry = pvt_find(id);
  if (!entry) return false;
  status = entry->handle.status(lt::status_flags_t::all());
  return true;
}

bool Torrents::GetProgress(std::int32_t id, float& progress) {
  std::lock_guard lock(pvt_lock);
  lt::torrent_status status;
  if (!GetStatus(id, status)) return false;
  // State 0 was "queued for checking" in older sessions.
  if (status.state == lt::torrent_status::checking_files || static_cast<int>(status.state) == 0) {
    progress = 0;
  } else if (status.progress == 0 && status.progress_ppm != 0) {
    progress = 0.00001f;
  } else {
    progress = status.progress;
  }
  return true;
}

bool Torrents::GetPayloadDownload(std::int32_t id, std::int64_t& bytes) {
  std::lock_guard lock(pvt_lock);
  lt::torrent_status status;
  if (!GetStatus(id, status)) return false;
  bytes = status.total_payload_download;
  return true;
}

bool Torrents::GetRunTime(std::int32_t id, std::uint64_t& seconds, std::uint32_t& wantedDone) {
  std::lock_guard lock(pvt_lock);
  const TorrentEntry* entry = pvt_find(id);
  if (!entry) return false;
  const lt::torrent_status status = entry->handle.status({});
  seconds = qx::platform::GetTickSeconds() - entry->added;
  wantedDone = static_cast<std::uint32_t>(status.total_wanted_done);
  return true;
}

bool Torrents::GetName(std::int32_t id, String& name) {
  std::lock_guard lock(pvt_lock);
  const TorrentEntry* entry = pvt_find(id);
  if (!entry || !entry->handle.is_valid()) return false;
  name = entry->name;
  return true;
}

bool Torrents::GetSessionStatus(SessionStatus& status) {
  std::lock_guard lock(pvt_lock);
  if (pvt_state.Load() != STATE_RUNNING || !pvt_holder || !pvt_holder->session) return false;
  SessionStatus sum = pvt_removedTotals;
  for (const auto& [id, entry] : pvt_holder->torrents) {
    if (!entry->handle.is_valid()) continue;
    const lt::torrent_status torrent = entry->handle.status({});
    AddTotals(sum, torrent);
    sum.download_rate += torrent.download_rate;
    sum.upload_rate += torrent.upload_rate;
    sum.payload_download_rate += torrent.download_payload_rate;
    sum.payload_upload_rate += torrent.upload_payload_rate;
    sum.num_peers += torrent.num_peers;
  }
  status = sum;
  return true;
}

std::uint64_t Torrents::GetSessionUptime() const {
  // Read without the session lock: the peer statistics ask for it while holding
  // nothing that libtorrent's network thread could be waiting for, and a dump
  // holding the session lock must never wait for them.
  return qx::platform::GetTickSeconds() - pvt_started.load();
}

std::uint64_t Torrents::TakeUncountedSeconds() {
  if (!IsRunning()) return 0;
  const std::uint32_t run = pvt_run.load();
  const std::uint64_t uptime = GetSessionUptime();
  std::lock_guard guard(pvt_countedLock);
  if (run != pvt_countedRun) {
    pvt_countedRun = run;
    pvt_countedSeconds = 0;
  }
  const std::uint64_t uncounted = uptime > pvt_countedSeconds ? uptime - pvt_countedSeconds : 0;
  pvt_countedSeconds = std::max(pvt_countedSeconds, uptime);
  return uncounted;
}

void Torrents::RenameFile(std::int32_t id, const String& path) {
  std::lock_guard lock(pvt_lock);
  if (TorrentEntry* entry = pvt_find(id)) {
    entry->handle.rename_file(lt::file_index_t{0}, FileNameOf(path));
  }
}

void Torrents::AddWebSeeds(std::int32_t id, const std::set<String>& urls) {
  std::lock_guard lock(pvt_lock);
  if (!pvt_holder) {
    Log(LOG_ERROR, L"Torrent session not initialized");
    return;
  }
  const auto found = pvt_holder->torrents.find(id);
  if (found == pvt_holder->torrents.end()) {
    Log(LOG_ERROR, String::Format(L"Torrent with handle %d not found", id));
    return;
  }
  for (const String& url : urls) found->second->handle.add_url_seed(url.ToUtf8());
}

void Torrents::RemoveWebSeed(std::int32_t id, const String& url) {
  std::lock_guard lock(pvt_lock);
  TorrentEntry* entry = pvt_find(id);
  if (!entry) return;
  // The torrent holds the URL once for each time it was given (its file may name the
  // address the caller gave too), and each removal takes one.
  const std::string text = url.ToUtf8();
  std::size_t copies = 1;
  if (const std::shared_ptr<const lt::torrent_info> file = entry->handle.torrent_file()) {
    const auto& seeds = file->web_seeds();
    copies = std::max<std::size_t>(1, static_cast<std::size_t>(std::count_if(
                                          seeds.begin(), seeds.end(),
                                          [&](const lt::web_seed_entry& seed) { return seed.url == text; })));
  }
  for (std::size_t n = 0; n < copies; ++n) entry->handle.remove_url_seed(text);
}

bool Torrents::GetWebSeeds(std::int32_t id, std::set<String>& urls) {
  std::lock_guard lock(pvt_lock);
  urls.clear();
  if (!pvt_holder) {
    Log(LOG_ERROR, L"Torrent session not initialized");
    return false;
  }
  const auto found = pvt_holder->torrents.find(id);
  if (found == pvt_holder->torrents.end()) {
    Log(LOG_ERROR, String::Format(L"Torrent with handle %d not found", id));
    return false;
  }
  for (const std::string& url : found->second->handle.url_seeds()) urls.insert(Narrow(url));
  return true;
}

void Torrents::CollectPeerStatistics() {
  if (const PeerStatisticsCollector collect = pvt_peerStatisticsCollector.load()) collect(*this);
}

}  // namespace qx::ptp
