/*
 * Builds a fetch's paths and addresses from its folder, name and URL, and picks the source a file
 * starts with and the one it goes on to.
 */
#include "Actions/Fetch/FetchChain.h"

using qx::String;

FetchJob FetchChain::Job(const String& folder, const String& name, std::uint64_t size, const String& url) {
  FetchJob job;
  job.size = size;
  job.file = FilePath(folder, name);
  job.torrentFile = TorrentPath(job.file);
  job.partialFile = PartialPath(job.file);
  // The finished file takes the caller's name, never the one the torrent file holds.
  job.finalName = name;
  job.url = url;
  job.torrentUrl = url + L".torrent";
  job.webSeeds = {url};
  job.patchFolder = folder;
  return job;
}

String FetchChain::FilePath(const String& folder, const String& name) {
  return String::Format(L"%s/%s", folder, name);
}

FetchSource FetchChain::Entry(bool hasTorrent, bool probeFirst) const {
  // With the transport set to HTTP, a torrent file makes no difference to the start.
  if (hasTorrent && pvt_settings.transport != TRANSPORT_HTTP) return FetchSource::TorrentFile;
  return probeFirst ? FetchSource::HttpProbe : FetchSource::Http;
}

std::optional<FetchSource> FetchChain::AfterFailure(FetchSource failed, bool final, bool probeFirst) const {
  // Nothing comes after HTTP.
  const bool byTorrent = failed == FetchSource::TorrentFile || failed == FetchSource::Torrent;
  // A failed probe or HTTP source gets no successor, whatever the settings allow.
  if (!byTorrent || !FallsBack(final)) return std::nullopt;
  return probeFirst ? FetchSource::HttpProbe : FetchSource::Http;
}
