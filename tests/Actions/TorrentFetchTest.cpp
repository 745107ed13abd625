// The fetch's BitTorrent source against the local update service as web seed: what
// becomes of each job comes back as one event, and a failed torrent falls back to
// HTTP or is final as the transport and the caller's rule say.
#include "Actions/Fetch/TorrentFetch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "Actions/Run/UpdateContext.h"
#include "Base/qxPathVariables.h"
#include "Support/UpdateServiceProcess.h"
#include "Torrent/TorrentTestSupport.h"
#include "TorrentBuilder.h"

namespace {

namespace fs = std::filesystem;
using qx::String;
using EventKind = TorrentFetch::Event::Kind;

class TorrentFetchTest : public qx::test::TorrentSessionTestOn<qx::test::OwnPreferencesTest> {
 protected:
  // A volume's job: downloading into the patch folder (or the folder given), renamed
  // with ".done" when complete, from the service as web seed.
  FetchJob Job(const std::string& name, std::size_t size, const qx::test::UpdateServiceProcess& service,
               fs::path folder = {}) const {
    if (folder.empty()) folder = fs::path(qx::utils::PathVariables::Instance().GetPatchPath());
    FetchJob job;
    job.size = size;
    job.torrentFile = Wide(TorrentOf(name));
    job.partialFile = Wide(folder / (name + ".download"));
    job.finalName = String((name + ".done").c_str());
    job.webSeeds = {String(service.Url("/v/" + name).c_str())};
    job.connections = 1;
    job.patchFolder = String(qx::utils::PathVariables::Instance().GetPatchPath());
    return job;
  }
};

TEST_F(TorrentFetchTest, EachJobEndsInOneEventAndAFailureFallsBackAsTheRulesSay) {
  struct Case {
    const char* name;
    TRANSPORT_TYPE transport;
    bool callerSaysFinal;
    bool final;
  };
  const Case cases[] = {
      {"combined", TRANSPORT_COMBINED, false, false},
      {"BitTorrent only", TRANSPORT_TORRENT, false, true},
      {"combined, a failure no source mends", TRANSPORT_COMBINED, true, true},
  };
  const std::string good = MakeVolume("good.bin", 300 * 1024, 65536, 1);
  MakeVolume("bad.bin", 200 * 1024, 65536, 2);
  std::ofstream(dir.Path() / "torrents" / "garbage.bin.torrent") << "d4:infoi3ee";
  qx::test::UpdateServiceProcess service(Root());
  Prefs()->SetTorrentPort(qx::test::FreeLoopbackPort());
  const fs::path patch(qx::utils::PathVariables::Instance().GetPatchPath());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(patch);
    fs::create_directories(patch);
    // The bad one's download is taken by a folder outside the launcher's patch folder,
    // which is nobody's to clear: the session cannot write it.
    const fs::path elsewhere = dir.Path() / "elsewhere";
    fs::remove_all(elsewhere);
    fs::create_directories(elsewhere / "bad.bin.download" / "inside");
    FetchSettings settings = UpdateContext::FromPreferences(preferences.Ref(), Paths()).fetch;
    settings.transport = c.transport;
    TorrentFetch fetch(Torrents(), L"client", settings, UpdateEvents::Silent(), [&](const qx::Alert&) { return c.callerSaysFinal; });
    const std::int32_t goodId = fetch.Add(Job("good.bin", good.size(), service));
    const std::int32_t badId = fetch.Add(Job("bad.bin", 200 * 1024, service, elsewhere));
    EXPECT_EQ(fetch.Add(Job("garbage.bin", 10, service)), -1);
    ASSERT_NE(goodId, -1);
    ASSERT_NE(badId, -1);
    EXPECT_TRUE(fetch.HasPending());

    std::map<std::int32_t, std::vector<EventKind>> ends;  // the events other than progress, by torrent
    std::map<std::int32_t, bool> finals;
    ASSERT_TRUE(qx::test::WaitFor([&] {
      fetch.Run();
      while (std::optional<TorrentFetch::Event> event = fetch.Next()) {
        if (event->kind == EventKind::Progress) continue;
        ends[event->id].push_back(event->kind);
        finals[event->id] = event->final;
      }
      return fetch.IsFinished();
    }, kTimeout));

    EXPECT_EQ(ends[goodId], std::vector<EventKind>{EventKind::Complete});
    EXPECT_EQ(ends[badId], std::vector<EventKind>{EventKind::Failed});
    EXPECT_EQ(finals[badId], c.final);
    // The refused add, an error of no pending torrent.
    EXPECT_EQ(ends[-1], std::vector<EventKind>{EventKind::SessionFailed});
    EXPECT_FALSE(fetch.HasPending());
    EXPECT_EQ(ReadAll(patch / "good.bin.done"), good);
    EXPECT_GE(fetch.GetDownloadedBytes(), static_cast<std::int64_t>(good.size()));
  }
}

// A torrent file is held against the size the job gives its file, in 64 bits: one
// that declares another length is refused before the session sees it (no event of
// the session's: the caller takes the file another way or fails), and one of 4 GiB
// and more that agrees is added.
TEST_F(TorrentFetchTest, ATorrentFileIsHeldAgainstTheJobsSize) {
  const std::uint64_t size = 200 * 1024;
  MakeVolume("small.bin", size, 65536);
  const std::uint64_t big = (std::uint64_t{4} << 30) + 5;
  torrent_builder::TorrentSpec spec{Volume("small.bin"), {}, 4 * 1024 * 1024};
  spec.declaredSize = static_cast<std::int64_t>(big);
  torrent_builder::WriteTorrent(spec, TorrentOf("big.bin"));
  qx::test::UpdateServiceProcess service(Root());
  Prefs()->SetTorrentPort(qx::test::FreeLoopbackPort());
  const struct {
    const char* label;
    const char* torrent;
    std::uint64_t size;
    bool added;
  } cases[] = {
      {"the size it declares", "small.bin", size, true},
      {"a file one piece longer", "small.bin", size + 65536, false},
      {"a file one piece shorter", "small.bin", size - 65536, false},
      {"4 GiB and more", "big.bin", big, true},
      {"the low 32 bits of its size", "big.bin", big & 0xFFFFFFFFu, false},
  };
  FetchSettings settings = UpdateContext::FromPreferences(preferences.Ref(), Paths()).fetch;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TorrentFetch fetch(Torrents(), L"client", settings, UpdateEvents::Silent());
    FetchJob job = Job(c.torrent, 0, service);
    job.size = c.size;
    const std::int32_t id = fetch.Add(job);
    EXPECT_EQ(id != -1, c.added);
    EXPECT_EQ(fetch.HasPending(), c.added);
    fetch.Run();
    while (std::optional<TorrentFetch::Event> event = fetch.Next()) EXPECT_NE(event->kind, EventKind::SessionFailed);
    if (id != -1) fetch.Remove(id);
  }
}

}  // namespace
