#pragma once
// What a run has of each volume of its update answer: the stage it reached, the
// source it comes from and its bytes on disk. The answer stays as the reader left
// it; the run keeps this beside it, each volume looked up by its name (the answer
// gives every volume a file of its own).
#include <cstdint>
#include <map>

#include "Actions/Fetch/FetchChain.h"
#include "Actions/Run/FetchStage.h"
#include "Actions/Run/PatchInfo.h"
#include "Base/qxString.h"
#include "Config/qxLauncherInfo.h"

class VolumeProgress {
 public:
  using Volume = qx::PatchInfo::ArchiveVolumeFile;
  using Package = qx::PatchInfo::PatchArchive;
  using Volumes = qx::PatchInfo::Volumes;

  // Every volume of the answer missing, to come by BitTorrent (its torrent file
  // first) when it has a torrent and the transport allows it, over HTTP otherwise.
  void Begin(const qx::PatchInfo& answer, TRANSPORT_TYPE transport);
  void Clear() { pvt_states.clear(); }

  // A volume the run never began is missing, with no source.
  FetchState Of(const Volume& volume) const;

  // Some bytes on disk (none: missing); the source stays.
  void MarkPartial(const Volume& volume, std::uint64_t bytes);
  // On disk complete; the source stays.
  void MarkWhole(const Volume& volume);
  // Every volume of the package extracted; the sources stay.
  void MarkUnpacked(const Package& package);
  // Every volume of the package gone, to come again from the source.
  void MarkMissing(const Package& package, FetchSource source);
  void SetSource(const Volume& volume, FetchSource source);
  // Where a fetch left the volume.
  void Set(const Volume& volume, const FetchState& state) { pvt_At(volume) = state; }
  // Its source failed the volume (final: a failure no other source mends): it goes
  // on to the chain's next source. False, its source kept, when the chain gives it up.
  bool FallBack(const Volume& volume, const FetchChain& chain, bool final = false);

  // At least one volume, and every one at the stage or further.
  bool AllReached(const Package& package, FetchStage stage) const;
  bool IsUnpacked(const Package& package) const { return AllReached(package, FetchStage::Unpacked); }
  // The package's volumes still to come from the source, in index order.
  Volumes Awaiting(const Package& package, FetchSource source) const;
  // The same over the answer's packages, one after another.
  Volumes Awaiting(const qx::PatchInfo& answer, FetchSource source) const;
  // Whether any volume is still to come from any source.
  bool AnyAwaited(const qx::PatchInfo& answer) const;

 private:
  FetchState& pvt_At(const Volume& volume) { return pvt_states[volume.name]; }

  std::map<qx::String, FetchState> pvt_states;
};
