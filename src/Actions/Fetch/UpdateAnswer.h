#pragma once
// A part's update answer as the query hands it on: the answer as read, never
// changed, and what the run has of each of its volumes. The fetch hands it on to
// the unpack with the volumes whole.
#include <memory>

#include "Actions/Fetch/VolumeProgress.h"
#include "Actions/Run/FetchStage.h"
#include "Actions/Run/PatchInfo.h"

struct UpdateAnswer {
  std::shared_ptr<const qx::PatchInfo> patchInfo = std::make_shared<const qx::PatchInfo>();
  VolumeProgress volumes;

  // The first volume still to come from the source; null when none is.
  qx::PatchInfo::VolumePtr FirstAwaited(FetchSource source) const {
    const qx::PatchInfo::Volumes awaited = volumes.Awaiting(*patchInfo, source);
    return awaited.empty() ? nullptr : awaited.front();
  }

  // What a finished part leaves the next query: the answer without its packages
  // and versions (a copy: the answer read stays as it was), nothing of its volumes.
  UpdateAnswer Left() const {
    auto left = std::make_shared<qx::PatchInfo>(*patchInfo);
    left->ClearArchives();
    left->version_from.clear();
    left->version_to.clear();
    return UpdateAnswer{std::move(left), VolumeProgress()};
  }
};
