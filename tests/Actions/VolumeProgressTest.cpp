// What a run keeps of each volume beside its answer: the stage each change leads to,
// the source it keeps or takes, and the questions asked of a package and of the answer.
#include "Actions/Fetch/VolumeProgress.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <memory>
#include <vector>

namespace {

using qx::PatchInfo;
using qx::String;
using Volume = PatchInfo::ArchiveVolumeFile;

PatchInfo::VolumePtr MakeVolume(std::int32_t index, const String& name, const String& patchid,
                                std::uint64_t size, const String& torrent) {
  auto volume = std::make_shared<Volume>();
  volume->index = index;
  volume->name = name;
  volume->patchid = patchid;
  volume->size = size;
  volume->torrent = torrent;
  return volume;
}

// Package A: two volumes, the first with a torrent; package B: one with a torrent.
PatchInfo Answer() {
  PatchInfo info;
  info.AddVolume(MakeVolume(0, L"a.qxpkg.001", L"A", 10, L"http://t/a1"));
  info.AddVolume(MakeVolume(1, L"a.qxpkg.002", L"A", 10, L""));
  info.AddVolume(MakeVolume(2, L"b.qxpkg.001", L"B", 5, L"http://t/b1"));
  return info;
}

const Volume& VolumeOf(const PatchInfo& info, std::size_t package, std::size_t index) {
  return *(*std::next(info.archives.begin(), static_cast<std::ptrdiff_t>(package)))->GetVolumes()[index];
}

std::vector<String> Names(const PatchInfo::Volumes& volumes) {
  std::vector<String> names;
  for (const PatchInfo::VolumePtr& volume : volumes) names.push_back(volume->name);
  return names;
}

TEST(VolumeProgressTest, EachChangeLeadsToItsState) {
  const PatchInfo answer = Answer();
  const PatchInfo::PatchArchive& a = *answer.archives.front();
  const Volume& first = VolumeOf(answer, 0, 0);
  using Change = std::function<void(VolumeProgress&)>;
  struct Case {
    const char* what;
    std::vector<Change> changes;  // after Begin with both transports
    FetchState expected;          // of the first volume
  };
  const Change partial4 = [&](VolumeProgress& p) { p.MarkPartial(first, 4); };
  const Change whole = [&](VolumeProgress& p) { p.MarkWhole(first); };
  const Change unpacked = [&](VolumeProgress& p) { p.MarkUnpacked(a); };
  const Change toTorrent = [&](VolumeProgress& p) { p.SetSource(first, FetchSource::Torrent); };
  const Change toHttp = [&](VolumeProgress& p) { p.SetSource(first, FetchSource::Http); };
  const Change unusable = [&](VolumeProgress& p) { p.MarkMissing(a, FetchSource::Http); };
  const Change clear = [](VolumeProgress& p) { p.Clear(); };
  const std::vector<Case> cases = {
      {"begun", {}, {FetchStage::Missing, FetchSource::TorrentFile, 0}},
      {"some bytes found", {partial4}, {FetchStage::Partial, FetchSource::TorrentFile, 4}},
      {"no bytes found", {[&](VolumeProgress& p) { p.MarkPartial(first, 0); }},
       {FetchStage::Missing, FetchSource::TorrentFile, 0}},
      {"found whole", {partial4, whole}, {FetchStage::Whole, FetchSource::TorrentFile, 10}},
      {"torrent file at hand", {partial4, toTorrent}, {FetchStage::Partial, FetchSource::Torrent, 4}},
      {"fetched by BitTorrent", {toTorrent, whole}, {FetchStage::Whole, FetchSource::Torrent, 10}},
      {"fallen back to HTTP", {partial4, toTorrent, toHttp}, {FetchStage::Partial, FetchSource::Http, 4}},
      {"its package extracted", {toHttp, whole, unpacked}, {FetchStage::Unpacked, FetchSource::Http, 10}},
      {"package marker found", {unpacked}, {FetchStage::Unpacked, FetchSource::TorrentFile, 10}},
      {"package unusable", {whole, unusable}, {FetchStage::Missing, FetchSource::Http, 0}},
      {"cleared", {whole, clear}, {FetchStage::Missing, FetchSource::None, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VolumeProgress progress;
    progress.Begin(answer, TRANSPORT_COMBINED);
    for (const Change& change : c.changes) change(progress);
    const FetchState state = progress.Of(first);
    EXPECT_EQ(state, c.expected);
    // Awaited from its source exactly while it is not whole.
    if (state.source != FetchSource::None) {
      const PatchInfo::Volumes awaited = progress.Awaiting(a, state.source);
      const bool listed = !awaited.empty() && awaited.front()->name == first.name;
      EXPECT_EQ(listed, !state.Reached(FetchStage::Whole));
    }
    // Nothing else changes with it.
    EXPECT_EQ(progress.Of(VolumeOf(answer, 1, 0)).stage, FetchStage::Missing);
  }
}

TEST(VolumeProgressTest, AVolumeNeverBegunIsMissingWithNoSource) {
  const PatchInfo answer = Answer();
  VolumeProgress progress;
  EXPECT_EQ(progress.Of(VolumeOf(answer, 0, 0)), FetchState{});
  EXPECT_FALSE(progress.AnyAwaited(answer));
  progress.Begin(answer, TRANSPORT_HTTP);
  const auto other = MakeVolume(9, L"other", L"A", 3, L"");
  EXPECT_EQ(progress.Of(*other), FetchState{});
}

TEST(VolumeProgressTest, PackagesAndTheAnswerAreAskedInTheirOrder) {
  const PatchInfo answer = Answer();
  const PatchInfo::PatchArchive& a = *answer.archives.front();
  const PatchInfo::PatchArchive& b = *answer.archives.back();
  VolumeProgress progress;
  progress.Begin(answer, TRANSPORT_COMBINED);
  EXPECT_EQ(Names(progress.Awaiting(answer, FetchSource::TorrentFile)),
            (std::vector<String>{L"a.qxpkg.001", L"b.qxpkg.001"}));
  EXPECT_EQ(Names(progress.Awaiting(answer, FetchSource::Http)), std::vector<String>{L"a.qxpkg.002"});
  EXPECT_TRUE(progress.AnyAwaited(answer));

  progress.MarkWhole(VolumeOf(answer, 0, 0));
  EXPECT_FALSE(progress.AllReached(a, FetchStage::Whole));
  progress.MarkWhole(VolumeOf(answer, 0, 1));
  EXPECT_TRUE(progress.AllReached(a, FetchStage::Whole));
  EXPECT_FALSE(progress.IsUnpacked(a));
  progress.MarkUnpacked(a);
  EXPECT_TRUE(progress.IsUnpacked(a));
  EXPECT_TRUE(progress.AllReached(a, FetchStage::Whole));  // a later stage includes the earlier
  EXPECT_FALSE(progress.IsUnpacked(b));
  EXPECT_TRUE(progress.AnyAwaited(answer));  // b is still to come
  progress.MarkWhole(VolumeOf(answer, 1, 0));
  EXPECT_FALSE(progress.AnyAwaited(answer));

  // A package without volumes has reached nothing.
  const PatchInfo::PatchArchive empty(L"E");
  EXPECT_FALSE(progress.AllReached(empty, FetchStage::Missing));
  EXPECT_FALSE(progress.IsUnpacked(empty));
}

}  // namespace
