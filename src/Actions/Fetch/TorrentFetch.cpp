/*
 * Turns the alerts of the torrent action into events for the fetch. Add puts accepted torrents
 * into pvt_pending, Run steps the action, and Next takes one alert at a time and drops the id when
 * its torrent completes or fails.
 */
#include "Actions/Fetch/TorrentFetch.h"

#include "Actions/Run/qxAlertFamilies.h"

TorrentFetch::TorrentFetch(qx::ptp::Torrents& session, const qx::String& name, const FetchSettings& settings,
                           UpdateEvents& events, FinalFailure isFinal, std::function<void()> wake)
    : pvt_action(session, name, settings, events), pvt_settings(settings), pvt_isFinal(std::move(isFinal)) {
  pvt_action.WakeOwnerWith(std::move(wake));
}

std::int32_t TorrentFetch::Add(const FetchJob& job) {
  const std::int32_t id = pvt_action.AddTorrent(job.patchFolder, job.torrentFile, job.partialFile, job.finalName,
                                                job.size, job.webSeeds, job.connections);
  if (id != -1) pvt_pending.insert(id);
  return id;
}

void TorrentFetch::Remove(std::int32_t id) {
  pvt_pending.erase(id);
  pvt_action.RemoveTorrent(id);
}

void TorrentFetch::Run() { pvt_action.Run(); }

std::optional<TorrentFetch::Event> TorrentFetch::Next() {
  while (std::unique_ptr<qx::Alert> alert = pvt_action.PopAlert()) {
    Event event;
    event.id = static_cast<std::int32_t>(alert->GetContext());
    // Read before the id is erased below, so the event still tells that the fetch was waiting for
    // this torrent.
    event.pending = pvt_pending.count(event.id) != 0;
    const std::int32_t category = alert->GetCategory();
    if (category == qx::ALERT_CATEGORY_PROGRESS) {
      // A completion for an id no longer pending is passed on as Progress, so a file is reported
      // complete once.
      const bool complete = event.pending && dynamic_cast<const qx::ptp_complete_alert*>(alert.get()) != nullptr;
      event.kind = complete ? Event::Kind::Complete : Event::Kind::Progress;
      if (complete) pvt_pending.erase(event.id);
    } else if (category == qx::ALERT_CATEGORY_ERROR) {
      event.kind = event.pending ? Event::Kind::Failed : Event::Kind::SessionFailed;
      // An empty pvt_isFinal counts as not final, leaving the decision to the settings.
      event.final = !pvt_settings.FallsBack(pvt_isFinal && pvt_isFinal(*alert));
      if (event.pending) Remove(event.id);
    } else {
      // Alerts of other categories are dropped and the loop takes the next.
      continue;
    }
    event.alert = std::move(alert);
    return event;
  }
  return std::nullopt;
}
