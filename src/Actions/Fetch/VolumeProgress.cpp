/*
 * Keeps, by volume name, how far each volume has come and which source is to deliver it. Begin
 * gives the volumes of an answer their first source, the Mark methods record progress, and
 * FallBack moves a volume along the fetch chain. The Awaiting queries then tell a source what is
 * left for it.
 */
#include "Actions/Fetch/VolumeProgress.h"

#include <algorithm>

#include "Actions/Fetch/FetchChain.h"

using qx::PatchInfo;

void VolumeProgress::Begin(const PatchInfo& answer, TRANSPORT_TYPE transport) {
  pvt_states.clear();
  FetchSettings settings;
  settings.transport = transport;
  const FetchChain chain(settings);
  for (const PatchInfo::ArchivePtr& package : answer.GetArchives()) {
    for (const PatchInfo::VolumePtr& volume : package->GetVolumes()) {
      FetchState& state = pvt_At(*volume);
      state = FetchState{};
      // The chain's entry depends on whether the volume has a torrent.
      state.source = chain.Entry(!volume->torrent.empty());
    }
  }
}

bool VolumeProgress::FallBack(const Volume& volume, const FetchChain& chain, bool final) {
  FetchState& state = pvt_At(volume);
  const std::optional<FetchSource> next = chain.AfterFailure(state.source, final);
  // With no source left the state keeps its old source, and the caller learns of it only from the
  // result.
  if (!next) return false;
  state.source = *next;
  return true;
}

FetchState VolumeProgress::Of(const Volume& volume) const {
  const auto found = pvt_states.find(volume.name);
  // A volume without a state reads as a default FetchState, and the lookup adds no entry.
  return found != pvt_states.end() ? found->second : FetchState{};
}

void VolumeProgress::MarkPartial(const Volume& volume, std::uint64_t bytes) {
  FetchState& state = pvt_At(volume);
  // Zero bytes is Missing, not Partial, so an empty file does not count as begun.
  state.stage = bytes == 0 ? FetchStage::Missing : FetchStage::Partial;
  state.bytes = bytes;
}

void VolumeProgress::MarkWhole(const Volume& volume) {
  FetchState& state = pvt_At(volume);
  state.stage = FetchStage::Whole;
  state.bytes = volume.size;
}

void VolumeProgress::MarkUnpacked(const Package& package) {
  for (const PatchInfo::VolumePtr& volume : package.GetVolumes()) {
    FetchState& state = pvt_At(*volume);
    state.stage = FetchStage::Unpacked;
    state.bytes = volume->size;
  }
}

void VolumeProgress::MarkMissing(const Package& package, FetchSource source) {
  // Replaces the whole state, so bytes go back to 0 and the earlier source is lost.
  for (const PatchInfo::VolumePtr& volume : package.GetVolumes()) pvt_At(*volume) = FetchState{FetchStage::Missing, source, 0, false};
}

void VolumeProgress::SetSource(const Volume& volume, FetchSource source) { pvt_At(volume).source = source; }

bool VolumeProgress::AllReached(const Package& package, FetchStage stage) const {
  const Volumes& volumes = package.GetVolumes();
  // all_of is true for an empty range, so without the first test a package with no volumes would
  // count as having reached every stage.
  return !volumes.empty() && std::all_of(volumes.begin(), volumes.end(),
                                         [&](const PatchInfo::VolumePtr& v) { return Of(*v).Reached(stage); });
}

VolumeProgress::Volumes VolumeProgress::Awaiting(const Package& package, FetchSource source) const {
  Volumes found;
  for (const PatchInfo::VolumePtr& volume : package.GetVolumes()) {
    if (Of(*volume).Awaits(source)) found.push_back(volume);
  }
  return found;
}

VolumeProgress::Volumes VolumeProgress::Awaiting(const PatchInfo& answer, FetchSource source) const {
  Volumes found;
  for (const PatchInfo::ArchivePtr& package : answer.GetArchives()) {
    const Volumes awaited = Awaiting(*package, source);
    // Keeps the order of packages, and of volumes within each, so the front is the first one
    // awaited in the answer.
    found.insert(found.end(), awaited.begin(), awaited.end());
  }
  return found;
}

bool VolumeProgress::AnyAwaited(const PatchInfo& answer) const {
  // A new FetchSource must be added to this list, or volumes awaiting it would go unnoticed here.
  for (const FetchSource source : {FetchSource::TorrentFile, FetchSource::Torrent, FetchSource::Http}) {
    if (!Awaiting(answer, source).empty()) return true;
  }
  return false;
}
