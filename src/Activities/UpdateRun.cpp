#include "Activities/UpdateRun.h"

#include <algorithm>
#include <utility>

#include "Actions/FetchChain.h"
#include "Config/qxContent.h"

using qx::PatchInfo;
using qx::String;

namespace {

constexpr std::int32_t kConnectionsPerWebSeed = 5;

}  // namespace

FetchJob VolumeFetchJob(const UpdateContext& context, const PatchInfo::ArchiveVolumeFile& volume) {
  FetchJob job = FetchChain::Job(context.patchFolder, volume.name, Low32(volume.size), volume.http_url);
  job.torrentUrl = volume.torrent;
  job.webSeeds = volume.web_seeds;
  job.connections = kConnectionsPerWebSeed;
  return job;
}

void UpdateRun::Begin(UpdateContext runContext) {
  context = std::move(runContext);
  context.events = &presenter;
  pvt_part = context.startPart;
  std::vector<String> parts = context.chain;
  for (const String& more : {context.statsPart, context.systemPart}) {
    if (!more.empty() && std::find(parts.begin(), parts.end(), more) == parts.end()) parts.push_back(more);
  }
  // Read before they are attached: from the preferences as they are now.
  context.versions.reset();
  context.versions =
      std::make_shared<InstalledVersions>(parts, [this](const String& part) { return context.VersionNow(part); });
}

void UpdateRun::MoveTo(const String& part) {
  Writer().Apply([&](qx::utils::LauncherInfo& prefs) {
    qx::Content& content = prefs.GetChainsConfig();
    content.SetCurrentPart(part);
    pvt_part = content.GetCurrentPart();
  });
}

void UpdateRun::RestartChain() {
  Writer().Apply([&](qx::utils::LauncherInfo& prefs) {
    qx::Content& content = prefs.GetChainsConfig();
    content.ResetProcessing();
    pvt_part = content.GetCurrentPart();
  });
}

bool UpdateRun::RestoreFromAppType() {
  bool changed = false;
  Writer().Apply([&](qx::utils::LauncherInfo& prefs) {
    qx::Content& content = prefs.GetChainsConfig();
    changed = content.RestoreFromAppType();
    pvt_part = content.GetCurrentPart();
  });
  return changed;
}

void UpdateRun::SetStage(UpdateStage stage) {
  pvt_stage = stage;
  presenter.Emit(UpdateEventKind::StageChanged);
}

void UpdateRun::pvt_ReplaceAnswer(const std::function<void(PatchInfo&)>& edit) {
  auto edited = std::make_shared<PatchInfo>(*patchInfo);
  edit(*edited);
  patchInfo = std::move(edited);
}

void UpdateRun::Reset() {
  pvt_ReplaceAnswer([](PatchInfo& answer) { answer.ClearArchives(); });
  volumes.Clear();
  SetStage(UpdateStage::Idle);
  cancelFlag.Set(0);
  updatersRan = false;
}

String UpdateRun::TargetName() const {
  switch (pvt_stage) {
    case UpdateStage::Prepare:
    case UpdateStage::ClearOldFiles:
      return L"clear";
    case UpdateStage::Parts:
      return pvt_part;
    default:
      return String();
  }
}

void UpdateRun::ForgetVersions() {
  pvt_ReplaceAnswer([](PatchInfo& answer) {
    answer.version_from.clear();
    answer.version_to.clear();
  });
}

PatchInfo::VolumePtr UpdateRun::FindVolumeToFetch(FetchSource source) const {
  const PatchInfo::Volumes awaited = volumes.Awaiting(*patchInfo, source);
  return awaited.empty() ? nullptr : awaited.front();
}
