#pragma once
// A BitTorrent session: started and stopped by the download actions, it adds the
// single-file torrents of the package volumes with their web seeds, answers
// questions about a torrent by its id, hands out the session's alerts and counts
// what came from which peer. Nothing else talks to libtorrent's session.
//
// Lock order: the preferences lock, then this object's lock. libtorrent's network
// thread never waits for either (the statistics plug-ins take only their table's
// lock, briefly), so holding this lock across a libtorrent query is safe.
//
// What its plug-ins use on libtorrent's network thread (the per-peer table, the
// web seeds' faults and progress, the banned peers, the upload flag) is held by
// shared pointers, so that it lasts as long as the last plug-in. So is the owner's
// wake-up, which
// libtorrent's threads call when there is news (SessionWake): its owner need not
// look for alerts it has not been told of.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <libtorrent/fwd.hpp>
#include <libtorrent/sha1_hash.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_status.hpp>

#include "Base/qxString.h"
#include "Base/qxSync.h"
#include "Torrent/DownloadQueue.h"
#include "Torrent/PeerBans.h"
#include "Torrent/PeerStatsTable.h"
#include "Torrent/SessionWake.h"
#include "Torrent/TorrentAlert.h"
#include "Torrent/TorrentSessionSettings.h"
#include "Torrent/WebSeedFaults.h"
#include "Torrent/WebSeedProgress.h"

namespace qx::ptp {

// The session's rates and its totals since it was made (torrents that are gone
// included), and the peers connected now.
struct SessionStatus {
  std::int64_t download_rate = 0;
  std::int64_t upload_rate = 0;
  std::int64_t payload_download_rate = 0;
  std::int64_t payload_upload_rate = 0;
  std::int64_t total_download = 0;
  std::int64_t total_upload = 0;
  std::int64_t total_payload_download = 0;
  std::int64_t total_payload_upload = 0;
  std::int32_t num_peers = 0;
};

class Torrents {
 public:
  enum STATE : std::int32_t { STATE_STOPPED = 0, STATE_RUNNING = 1, STATE_STOPPING = 2 };

  // The switches every Init applies (tests turn off what reaches beyond the
  // machine); the first Init makes the libtorrent session with them.
  explicit Torrents(const SessionOptions& options);
  // Stops the session; the libtorrent session itself goes last.
  ~Torrents();
  Torrents(const Torrents&) = delete;
  Torrents& operator=(const Torrents&) = delete;

  const SessionOptions& GetSessionOptions() const { return pvt_options; }

  // Starts the session listening on the port with the player's connections limit;
  // true, also when it already runs.
  bool Init(std::int32_t port, bool forbidUpload, std::int32_t connectionsLimit);
  // Removes every torrent (files kept) and stops local discovery and port mapping;
  // the session, its listen socket and its DHT node stay for the next Init.
  void Shutdown();
  bool IsRunning() const { return pvt_state.Load() == STATE_RUNNING; }

  // Adds a single-file torrent whose file goes to the destination path (its folder
  // is made when missing), named by name (or its file's name), with the web seeds
  // (each seedCount times, 1..5), which take the place of the torrent file's own
  // web seeds at the same addresses. It waits in the download queue until one of the session's
  // active_downloads places is free (DownloadQueue). The torrent's id, or -1;
  // also -1 when a live torrent already holds the id (the same torrent added twice),
  // which stays as it is.
  std::int32_t AddTorrent(const String& torrentFile, const String& destination, const String& name,
                          const std::vector<String>& webSeeds, std::int32_t seedCount);
  void RemoveTorrent(std::int32_t id, bool deleteFiles);
  // What tells the owner that there is news: alerts came after the last PopAlerts
  // had taken them all, or a web seed's fault was queued (TakeWebSeedFaults). Called
  // on libtorrent's threads, or inside a call into this session; it must only
  // signal (SessionWake). Empty: nobody is told. Once this returns, the wake-up it
  // replaced is called no more. Takes no lock of the session's.
  void WakeOwnerWith(std::function<void()> wake) { pvt_wake->Set(std::move(wake)); }
  // Copies of the alerts since the last call; none while the session is not running.
  // When a torrent has finished among them, or one was removed since, the next ones
  // waiting in the download queue start (DownloadQueue).
  std::vector<TorrentAlert> PopAlerts();
  // Bytes per second; 0 (or less) is no limit.
  bool SetDownloadRateLimit(std::int32_t limit);

  bool GetInfoHash(std::int32_t id, libtorrent::sha1_hash& hash);
  bool IsValid(std::int32_t id);
  bool GetStatus(std::int32_t id, libtorrent::torrent_status& status);
  // 0 while the file is checked; a started download never reads as 0.
  bool GetProgress(std::int32_t id, float& progress);
  bool GetPayloadDownload(std::int32_t id, std::int64_t& bytes);
  // Seconds since the torrent was added, and the low 32 bits of the wanted bytes done.
  bool GetRunTime(std::int32_t id, std::uint64_t& seconds, std::uint32_t& wantedDone);
  bool GetName(std::int32_t id, String& name);
  bool GetSessionStatus(SessionStatus& status);
  // Seconds since the running session started. Takes no lock.
  std::uint64_t GetSessionUptime() const;
  // The seconds of the running session that no call has taken yet: every call gets
  // the time since the one before (since the start for the first call of a start);
  // 0 while the session is not running.
  std::uint64_t TakeUncountedSeconds();
  // Gives file 0 the file-name part of the path (libtorrent reports the result).
  void RenameFile(std::int32_t id, const String& path);
  void AddWebSeeds(std::int32_t id, const std::set<String>& urls);
  // Drops a web seed (a failing one) from the torrent, every copy of its URL.
  void RemoveWebSeed(std::int32_t id, const String& url);
  bool GetWebSeeds(std::int32_t id, std::set<String>& urls);
  // What web seeds did wrong since the last call (sent data failing the hash check,
  // answered a range with other bytes), by torrent id and seed URL. Takes only the
  // queue's own lock; a start forgets what an earlier run left.
  std::vector<WebSeedFault> TakeWebSeedFaults() { return pvt_webSeedFaults->Take(); }
  // What each web seed of the torrent has brought in this run (WebSeedProgressTable),
  // by the copy's URL. Takes only the table's own lock.
  std::map<std::string, WebSeedProgress> GetWebSeedProgress(std::int32_t id) const {
    return pvt_webSeedProgress->Of(id);
  }
  // The pieces that failed the hash check with blocks from BitTorrent peers since the
  // last call, by torrent id and address (PeerBanList): those addresses are banned
  // from every torrent while this session lasts, whether upload is allowed or not.
  // Takes only the list's own lock; a start forgets what an earlier one left untaken.
  std::vector<PeerTaint> TakePeerTaints() { return pvt_peerBans->Take(); }
  // Folds the statistics plug-in's per-peer counts into the statistics through the
  // collector the statistics install on this session (nothing happens before they do).
  void CollectPeerStatistics();
  using PeerStatisticsCollector = void (*)(Torrents& session);
  // The per-peer counts the statistics plug-in credits.
  stats::PeerStatsStore& PeerStatistics() { return *pvt_peerStats; }
  void SetPeerStatisticsCollector(PeerStatisticsCollector collector) { pvt_peerStatisticsCollector.store(collector); }
  // The session and every torrent with its peers, as plain-text tables.
  String GetStatusText();
  // One torrent's table and its peers' table; empty for an invalid handle.
  String TorrentStatusText(const libtorrent::torrent_handle& handle);

  // A torrent's id: libtorrent's hash of its handle, -1 for an invalid handle.
  static std::int32_t TorrentId(const libtorrent::torrent_handle& handle);

 private:
  struct TorrentEntry {
    std::int32_t id = -1;
    libtorrent::torrent_handle handle;
    std::uint64_t added = 0;
    String name;
  };

  struct SessionHolder {
    libtorrent::session* session = nullptr;
    std::map<std::int32_t, std::unique_ptr<TorrentEntry>> torrents;
    std::uint64_t started = 0;
    DownloadQueue queue;
    bool queueDue = false;  // a torrent was removed: its place may be free
  };

  // The entry while the session runs; null otherwise.
  TorrentEntry* pvt_find(std::int32_t id);
  void pvt_removeEntry(std::int32_t id, bool deleteFiles);
  void pvt_addExtensions(bool forbidUpload);
  void pvt_startQueued();

  qx::utils::CriticalSection pvt_lock;
  qx::utils::AtomicFlag pvt_state;
  std::unique_ptr<SessionHolder> pvt_holder;
  const SessionOptions pvt_options;
  // Made by the first Init and kept until this object goes.
  std::unique_ptr<libtorrent::session> pvt_session;
  bool pvt_pexAdded = false;
  bool pvt_smartBanAdded = false;
  bool pvt_forbidAdded = false;
  // The totals of torrents that were removed, for the session status.
  SessionStatus pvt_removedTotals;
  std::atomic<std::uint64_t> pvt_started{0};
  // Counts the session's starts, so that the uncounted seconds start again with each.
  std::atomic<std::uint32_t> pvt_run{0};
  std::mutex pvt_countedLock;
  std::uint32_t pvt_countedRun = 0;
  std::uint64_t pvt_countedSeconds = 0;
  std::atomic<PeerStatisticsCollector> pvt_peerStatisticsCollector{nullptr};
  const std::shared_ptr<stats::PeerStatsStore> pvt_peerStats = std::make_shared<stats::PeerStatsStore>();
  // Before the queue, which wakes through it.
  const std::shared_ptr<SessionWake> pvt_wake = std::make_shared<SessionWake>();
  const std::shared_ptr<WebSeedFaultQueue> pvt_webSeedFaults =
      std::make_shared<WebSeedFaultQueue>([wake = pvt_wake] { wake->Wake(); });
  const std::shared_ptr<WebSeedProgressTable> pvt_webSeedProgress = std::make_shared<WebSeedProgressTable>();
  const std::shared_ptr<PeerBanList> pvt_peerBans =
      std::make_shared<PeerBanList>([wake = pvt_wake] { wake->Wake(); });
  const std::shared_ptr<std::atomic<bool>> pvt_uploadForbidden = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace qx::ptp
