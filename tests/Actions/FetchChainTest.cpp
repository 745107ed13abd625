// The fetch chain's order and fallback, for an update's volume (straight to HTTP)
// and a repair's original (looked at over HTTP first), under each transport.
#include "Actions/Fetch/FetchChain.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "Base/qxLog.h"

namespace {

// Holds the chain's decisions against tables. Each row builds its own chain from default settings
// with just the transport changed, asks it where a file enters or what follows a failed source,
// and compares the answer, so rows share no state and need no service or disk. The last test
// checks the paths and addresses that a job derives from a folder, a name and a URL.
FetchChain ChainFor(TRANSPORT_TYPE transport) {
  FetchSettings settings;
  settings.transport = transport;
  return FetchChain(settings);
}

TEST(FetchChainTest, AFileStartsWithItsTorrentFileUnlessHttpAloneIsAllowedOrItHasNone) {
  struct Case {
    TRANSPORT_TYPE transport;
    bool hasTorrent;
    bool probeFirst;  // a repair's original
    FetchSource entry;
  };
  // The probe flag matters where the entry is HTTP: it turns Http into HttpProbe, while a file
  // that enters by its torrent file does so with either value. A file without one enters at Http
  // even under TRANSPORT_TORRENT.
  const Case cases[] = {
      {TRANSPORT_COMBINED, true, false, FetchSource::TorrentFile},
      {TRANSPORT_COMBINED, true, true, FetchSource::TorrentFile},
      {TRANSPORT_COMBINED, false, false, FetchSource::Http},
      {TRANSPORT_COMBINED, false, true, FetchSource::HttpProbe},
      {TRANSPORT_TORRENT, true, false, FetchSource::TorrentFile},
      {TRANSPORT_TORRENT, false, false, FetchSource::Http},
      {TRANSPORT_HTTP, true, false, FetchSource::Http},
      {TRANSPORT_HTTP, true, true, FetchSource::HttpProbe},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChainFor(c.transport).Entry(c.hasTorrent, c.probeFirst), c.entry)
        << c.transport << " " << c.hasTorrent << " " << c.probeFirst;
  }
}

TEST(FetchChainTest, AFailedBitTorrentSourceHandsTheFileToHttpWhenTheTransportAndTheFailureAllow) {
  struct Case {
    TRANSPORT_TYPE transport;
    FetchSource failed;
    bool final;
    bool probeFirst;
    // Empty when the chain ends there and the file has no further source.
    std::optional<FetchSource> next;
  };
  // Falling back needs both a combined transport and a failure that is not final. The same
  // non-final TorrentFile failure gives Http under TRANSPORT_COMBINED but nothing under
  // TRANSPORT_TORRENT.
  const Case cases[] = {
      {TRANSPORT_COMBINED, FetchSource::TorrentFile, false, false, FetchSource::Http},
      {TRANSPORT_COMBINED, FetchSource::TorrentFile, false, true, FetchSource::HttpProbe},
      {TRANSPORT_COMBINED, FetchSource::Torrent, false, false, FetchSource::Http},
      {TRANSPORT_COMBINED, FetchSource::Torrent, true, false, std::nullopt},  // a full disk: no source mends it
      {TRANSPORT_TORRENT, FetchSource::TorrentFile, false, false, std::nullopt},
      {TRANSPORT_TORRENT, FetchSource::Torrent, false, true, std::nullopt},
      {TRANSPORT_COMBINED, FetchSource::Http, false, false, std::nullopt},  // nothing comes after HTTP
      {TRANSPORT_HTTP, FetchSource::HttpProbe, false, true, std::nullopt},
  };
  for (const Case& c : cases) {
    const FetchChain chain = ChainFor(c.transport);
    EXPECT_EQ(chain.AfterFailure(c.failed, c.final, c.probeFirst), c.next)
        << c.transport << " " << static_cast<int>(c.failed) << " " << c.final;
  }
  // The level follows the fallback: a warning while HTTP can still take over, an error where a
  // BitTorrent failure ends the chain.
  EXPECT_EQ(ChainFor(TRANSPORT_COMBINED).FailureLevel(), LOG_WARNING);
  EXPECT_EQ(ChainFor(TRANSPORT_TORRENT).FailureLevel(), LOG_ERROR);
}

TEST(FetchChainTest, TheNamesOnDiskAreTheFilesNameWithTheSourcesEndings) {
  const FetchJob job = FetchChain::Job(L"/patch", L"a.bin", 42, L"http://host/x/a.bin");
  EXPECT_EQ(job.file, qx::String(L"/patch/a.bin"));
  EXPECT_EQ(job.torrentFile, qx::String(L"/patch/a.bin.torrent"));
  EXPECT_EQ(job.partialFile, qx::String(L"/patch/a.bin.download"));
  EXPECT_EQ(job.finalName, qx::String(L"a.bin"));
  EXPECT_EQ(job.torrentUrl, qx::String(L"http://host/x/a.bin.torrent"));
  // The file's own HTTP address is the one web seed, without the ending that the torrent file's
  // address gets.
  EXPECT_EQ(job.webSeeds, std::set<qx::String>{qx::String(L"http://host/x/a.bin")});
  EXPECT_EQ(job.size, 42u);
}

}  // namespace
