#pragma once
// Downloads a set of single-file torrents through the torrent session it is given.
// Each torrent writes its file under a temporary download name; once libtorrent
// reports it finished, an older file of the final name in the patch folder is
// deleted and the session renames the download. The session's alerts become ptp_*
// alerts of this action's queue (context: the torrent's id), byte counters feed the
// owner's progress display, failing web seeds are dropped and put back now and
// then, except those that sent data failing the hash check or that WebSeedJudge
// finds wasting their answers or too slow, which stay away (a torrent that every
// web seed refuses or was dropped from and no peer serves fails at once, as does
// one whose failed pieces outnumber its pieces; a web seed that answers with a
// client or server error, a range with other bytes, or an answer that ends short of
// its range refuses); a BitTorrent peer whose blocks fail the hash check is banned
// by its address (the session's ban plug-in), and the web seeds of a torrent whose
// pieces it tainted are asked again at once,
// and the action finishes once no torrent is active any more: at the sample
// it takes once a second, or in the step after the one in which the last torrent
// ended (the owner takes that step's alerts while the torrent is still in the
// session).
//
// An owner that waits between its steps gives the action its wake-up
// (WakeOwnerWith): while the action runs, the session calls it when alerts or a web
// seed's fault come. What no news brings is due at NextDue: the sample, the restore
// of the web seeds, the step after a torrent ended.
//
// The action owns the session's lifetime: constructing it starts the session,
// destroying it shuts the session down. Every operation runs on the owner's
// thread; the byte counters may be read from any thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "Actions/Fetch/WebSeedJudge.h"
#include "Actions/Run/Action.h"
#include "Actions/Run/FetchSettings.h"
#include "Actions/Run/UpdateEvents.h"
#include "Base/qxString.h"
#include "Base/qxSync.h"

namespace qx::ptp {
class Torrents;
}

class ActionTorrents final : public Action {
 public:
  enum class TorrentState : std::int32_t {
    Downloading = 1,
    Renaming = 2,
    Complete = 3,
    Failed = 4,
  };

  struct TORRENT_INFO {
    std::int32_t id = -1;  // the session's id of the torrent; -1 when adding failed
    std::uint64_t size = 0;  // the expected size of the file
    std::atomic<TorrentState> state{TorrentState::Downloading};
    std::int32_t downloadedAtStart = 0;  // low 32 bits of the wanted bytes done on entering downloading
    // The final file name the owner gave; empty: the file name the torrent file holds.
    qx::String name;
    qx::String downloadFile;
    qx::String patchFolder;
    // The payload seen at the last sample, and when it last grew (whole seconds).
    std::int64_t lastPayload = -1;
    std::uint32_t lastGrowth = 0;
    // The web seeds that refused the file since they were last put back.
    std::set<qx::String> refusedSeeds;
    qx::String lastRefusal;  // what the last refusal was, for the log
    // The web seeds that sent data failing the hash check, wasted their answers or
    // brought too little (WebSeedJudge): gone for the rest of the run, never put
    // back. The last one dropped, and why.
    std::set<qx::String> droppedSeeds;
    qx::String lastDropped;
    qx::String lastDropReason;
    // Judges the web seeds by the progress they bring; none until the torrent's
    // pieces are known.
    std::optional<WebSeedJudge> judge;
    // The web seeds that libtorrent blamed for failed pieces while others of their
    // pieces passed, and how often.
    std::map<qx::String, std::uint32_t> blamedSeeds;
    // The torrent's pieces, and how often one of them failed the hash check.
    std::uint32_t pieces = 0;
    std::uint32_t failedPieces = 0;
    // The failed pieces that BitTorrent peers (banned for it) sent blocks of.
    std::uint32_t peerTaintedPieces = 0;
  };

  // How long a failed web seed stays out before the web seeds are put back.
  static constexpr std::chrono::milliseconds kWebSeedRestoreInterval{50000};
  // How often libtorrent may blame a web seed whose other pieces pass before it is dropped.
  static constexpr std::uint32_t kBlamesOfARightSeed = 2;

  // Starts the session with the settings' torrent port, connections limit and
  // upload flag, then applies their speed limit to its downloads. A session that
  // cannot start is reported as ptp_error "session". The session's download rate and
  // its totals at the end go to the events. A torrent that receives no payload for
  // the settings' stall time while it neither checks its file nor waits in the
  // session's queue ends as failed, so that
  // one whose web seeds are all gone and that has no peer cannot keep the action
  // from finishing.
  // The session must outlive the action.
  ActionTorrents(qx::ptp::Torrents& session, const qx::String& name, const FetchSettings& settings,
                 UpdateEvents& events);
  // Records the session's upload total, removes every torrent and shuts the
  // session down.
  ~ActionTorrents() override;

  // Adds a torrent whose one file downloads into downloadFile and, once finished,
  // is renamed to name in the same folder (the torrent file's own file name when
  // name is empty). With more than one web seed each gets one connection instead
  // of connections. What stands in the way of the download and the final file is
  // cleared inside the patch folder only. The torrent's id, or -1 (reported as
  // ptp_error at once when the session refused it).
  // A torrent file whose length is not size is refused before the session sees it
  // (logged, with both sizes; no alert: the owner takes the file another way or
  // fails), and a download longer than size is cut back before the session checks
  // its pieces, so that what lies past the file's end is never taken for the file.
  std::int32_t AddTorrent(const qx::String& patchFolder, const qx::String& torrentFile, const qx::String& downloadFile,
                          const qx::String& name, std::uint64_t size, const std::set<qx::String>& webSeeds,
                          std::int32_t connections);
  std::int32_t AddUnnamedTorrent(const qx::String& patchFolder, const qx::String& torrentFile,
                                 const qx::String& downloadFile, std::uint64_t size,
                                 const std::set<qx::String>& webSeeds, std::int32_t connections);
  // Removes the torrent from the session; an unknown id does nothing. Its files stay,
  // except a download in the patch folder none of whose pieces passed the hash
  // check, which is worth nothing to a later run and goes with it.
  void RemoveTorrent(std::int32_t id);

  // The estimate of the bytes done: never decreasing.
  std::int64_t GetDownloadedBytes() const { return pvt_doneBytes.Get(); }
  // The payload the session has downloaded for this action's torrents.
  std::int64_t GetCompletedBytes() const { return pvt_payloadBytes.Get(); }

  // When the next step has work that no news of the session brings: at once
  // before the first step and after a step in which a torrent ended, else the
  // sample of the next second or the restore of the web seeds, whichever is first.
  std::chrono::steady_clock::time_point NextDue() const;

  // Counters reset; the session wakes the owner from now on.
  bool Start() override;
  // Removes every torrent; the session wakes nobody any more.
  void Stop() override;
  void OnRun() override;

 private:
  TORRENT_INFO* pvt_find(std::int32_t id);
  void pvt_handleAlerts();
  void pvt_onFinished(TORRENT_INFO& info, const qx::String& name);
  void pvt_onRenamed(TORRENT_INFO& info, const qx::String& name);
  // The sample, once a second and in the step after a torrent ended: true when no
  // torrent is active any more.
  bool pvt_sample(std::uint32_t now);
  // Ends a downloading torrent that has gone too long without payload.
  void pvt_watchStall(TORRENT_INFO& info, std::int64_t payload, std::uint32_t now);
  // What the web seeds did wrong, from the session's plug-in.
  void pvt_handleWebSeedFaults();
  // A web seed refused the torrent's file (a client or server error, an answer that
  // is not the range asked for, such as status 200 for the whole file, or one that
  // ended short of its range). Until the next restore it is not asked again.
  void pvt_onSeedRefused(std::int32_t id, const qx::String& url, const qx::String& reason);
  // libtorrent closed a web seed's connection for data failing the hash check.
  // When none of the connection's pieces passed, or the seed was blamed before, it
  // leaves for the rest of the run: once only, a seed that also sends right data may
  // have been blamed for another's blocks in a piece they shared. In a torrent that
  // a banned peer tainted, such a piece may have been the peer's: the seed starts
  // again instead.
  void pvt_onSeedSentWrongData(std::int32_t id, const qx::String& url, std::uint64_t passedPieces);
  // At the sample: each web seed still asked is judged by the progress it brings
  // (WebSeedJudge); one that wastes its answers or brings too little is dropped.
  void pvt_judgeWebSeeds(TORRENT_INFO& info);
  // The web seed leaves the torrent for the rest of the run; why: what it did, for the log.
  void pvt_dropSeed(TORRENT_INFO& info, const qx::String& url, const qx::String& why);
  // When every web seed has refused or been dropped and no peer is there, the
  // torrent ends as failed without waiting for the stall.
  void pvt_endWhenNoSeedIsLeft(TORRENT_INFO& info);
  // At the sample: once more of its pieces have failed the hash check than the
  // torrent has, it ends as failed, however many sources are left, so that what is
  // asked for it stays within a few times its size. (At the sample, the seeds those
  // pieces came from have been dropped and can be named.)
  void pvt_endWhenTooManyPiecesFailed(TORRENT_INFO& info);
  // Pieces that failed with blocks from BitTorrent peers, which the session banned:
  // the log names each address once, and the web seeds of each torrent they tainted
  // are asked again at once.
  void pvt_handlePeerTaints();
  // Every web seed of the torrent that is not there (dropped or refused) is put back
  // and asked again: a bad peer's pieces may have cost the torrent its seeds.
  void pvt_askWebSeedsAgain(TORRENT_INFO& info);
  void pvt_restoreWebSeeds();
  // Gives the torrent back the web seeds the session no longer has, but those kept
  // away; each starts its judgement again. The seeds put back.
  std::set<qx::String> pvt_putBackSeeds(TORRENT_INFO& info, const std::set<qx::String>& keptAway);
  // Milliseconds from the tick count until the web seeds are put back; 0: due.
  std::uint64_t pvt_untilRestore(std::uint64_t ticks) const;
  // Whether the torrent's download holds nothing a later run could take up: a
  // regular file in the patch folder, of a torrent that checked it and ran, and not
  // one piece of it passed.
  bool pvt_downloadWorthless(const TORRENT_INFO& info);
  // The owner's name of the torrent, else the session's.
  qx::String pvt_nameOf(const TORRENT_INFO& info);

  std::map<std::int32_t, std::unique_ptr<TORRENT_INFO>> pvt_torrents;
  qx::utils::LockedCounter pvt_completedSize;
  qx::utils::LockedCounter pvt_payloadBytes;
  qx::utils::LockedCounter pvt_completedPayload;
  std::uint32_t pvt_lastStepTime = 0;
  qx::utils::LockedCounter pvt_doneBytes;
  std::map<std::int32_t, std::set<qx::String>> pvt_webSeeds;
  // The tick count (milliseconds) of the last restore of the web seeds, or of the making.
  std::uint64_t pvt_lastRestore = 0;
  // A torrent completed, failed or was removed: the next step takes a sample.
  bool pvt_torrentEnded = false;
  const std::uint32_t pvt_stallSeconds;
  const std::uint32_t pvt_speedLimit;  // the session's download limit, bytes per second (0: none)
  qx::ptp::Torrents& pvt_session;
  UpdateEvents* pvt_events;
};
