#pragma once
// Where a file stands in the fetch chain: BitTorrent first (its torrent file, then
// the torrent session), HTTP after it (a look at the file, then its download).
// A file leaves the chain (None) once it is whole, in place, or given up; the
// names of its files on disk during the chain are the FetchJob's.
#include <cstdint>

enum class FetchStage : std::uint8_t {
  None,                // not in the chain: nothing to fetch, or not fetched yet
  TorrentQueued,       // by BitTorrent; its torrent file still to fetch
  TorrentFetching,     // its torrent file on its way
  TorrentReady,        // its torrent file at hand
  TorrentDownloading,  // in the torrent session
  TorrentDownloaded,   // whole under its download name, not yet checked or in place
  ProbeQueued,         // over HTTP; a look at it still to ask for
  Probing,             // the look on its way
  HttpQueued,          // over HTTP next
  HttpDownloading,     // over HTTP, on its way
};

// The stage a file enters the chain at: its torrent file first when it has one and
// BitTorrent is allowed, else HTTP (looked at first when the caller looks).
inline FetchStage FirstFetchStage(bool byTorrent, bool probeFirst = false) {
  if (byTorrent) return FetchStage::TorrentQueued;
  return probeFirst ? FetchStage::ProbeQueued : FetchStage::HttpQueued;
}

// Whether the stage is one of the BitTorrent source's.
constexpr bool IsTorrentStage(FetchStage stage) {
  return stage >= FetchStage::TorrentQueued && stage <= FetchStage::TorrentDownloaded;
}
