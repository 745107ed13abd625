#pragma once
// The BitTorrent source of a fetch: the jobs' torrents in one torrent download
// action, which starts and stops the session it is given. Each torrent downloads into its job's partial
// file and is renamed to its final name when complete. What happens comes back one
// event at a time: a torrent complete, a torrent failed (its file falls back to the
// HTTP source, or, when the settings or the failure allow no other source, the
// failure is final), an error of the session itself, and the other events of the
// torrents for the log. Stepped by its owner's thread when the wake-up it gave says
// the session has news, or at NextDue; the byte counters feed the owner's progress.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "Actions/Fetch/ActionTorrents.h"
#include "Actions/Fetch/FetchJob.h"
#include "Actions/Run/FetchSettings.h"

class TorrentFetch {
 public:
  struct Event {
    enum class Kind {
      Complete,        // the torrent's file is whole under its final name
      Progress,        // another event: of a pending torrent or not (pending says)
      Failed,          // a pending torrent failed and left the session
      SessionFailed,   // an error of no pending torrent: of the session, or a refused add
    };
    Kind kind = Kind::Progress;
    std::int32_t id = -1;
    bool pending = false;  // the torrent was one the fetch waited for
    bool final = false;    // Failed: no other source may take the file
    std::unique_ptr<qx::Alert> alert;
  };
  // Failures no other source mends, whatever the transport.
  using FinalFailure = std::function<bool(const qx::Alert&)>;

  // The session must outlive the fetch. wake: called on any thread when the
  // session has news for the next Run (empty: the owner only looks at NextDue).
  TorrentFetch(qx::ptp::Torrents& session, const qx::String& name, const FetchSettings& settings,
               UpdateEvents& events, FinalFailure isFinal = {}, std::function<void()> wake = {});

  // The torrent's id, or -1 when the session refused it (reported as a
  // SessionFailed event with id -1) or the torrent file declares another length
  // than the job's size (no event: see ActionTorrents::AddTorrent).
  std::int32_t Add(const FetchJob& job);
  // Takes the torrent out of the session; its files stay, but for a download
  // that holds no passed piece (ActionTorrents::RemoveTorrent).
  void Remove(std::int32_t id);
  // One step of the torrents; its events are then taken with Next.
  void Run();
  std::optional<Event> Next();

  bool HasPending() const { return !pvt_pending.empty(); }
  // No torrent of the action is active any more.
  bool IsFinished() const { return pvt_action.IsFinished(); }
  // When the next Run has work that no wake-up announces (ActionTorrents::NextDue).
  std::chrono::steady_clock::time_point NextDue() const { return pvt_action.NextDue(); }
  // The estimate of the bytes done, never decreasing.
  std::int64_t GetDownloadedBytes() const { return pvt_action.GetDownloadedBytes(); }
  // The payload downloaded, for the speed.
  std::int64_t GetCompletedBytes() const { return pvt_action.GetCompletedBytes(); }

 private:
  ActionTorrents pvt_action;
  FetchSettings pvt_settings;
  FinalFailure pvt_isFinal;
  std::set<std::int32_t> pvt_pending;
};
