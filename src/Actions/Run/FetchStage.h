#pragma once
// How far a fetched file has come and where its bytes come from: the state a run
// keeps beside what it was asked to fetch (an update's volume, a repair's original).
// The sources are tried in FetchChain's order.
#include <cstdint>

// In the order a file passes through them; a later stage includes the earlier ones.
enum class FetchStage : std::int32_t {
  Missing,   // nothing of it on disk
  Partial,   // begun: some of its bytes on disk
  Whole,     // on disk complete under its own name
  Unpacked,  // whole, and its package extracted into the work folder
};

enum class FetchSource : std::int32_t {
  None,         // no source chosen
  TorrentFile,  // by BitTorrent, its torrent file still to come
  Torrent,      // by BitTorrent, its torrent file at hand
  Http,         // over HTTP
  HttpProbe,    // over HTTP, once a look at it has found it there
};

// Whose fetch it is: an update's volumes, or the originals a repair fetches. The
// facts of either come as the same events, worded apart where their lines differ.
enum class FetchOwner : std::int32_t { Update, Repair };

struct FetchState {
  FetchStage stage = FetchStage::Missing;
  FetchSource source = FetchSource::None;
  // The bytes on disk: what a partial file held when it was found, the whole size
  // from Whole on, none while missing.
  std::uint64_t bytes = 0;
  // The source's request or transfer for it is on its way.
  bool busy = false;

  bool Reached(FetchStage other) const { return stage >= other; }
  // Still to come, and from that source.
  bool Awaits(FetchSource from) const { return stage < FetchStage::Whole && source == from; }
  // Still to come from that source, and its request or transfer on its way or not.
  bool Awaits(FetchSource from, bool onItsWay) const { return Awaits(from) && busy == onItsWay; }

  bool operator==(const FetchState&) const = default;
};
