/*
 * Keeps the cursor and memory of one update run while its steps come and go. Begin builds the
 * run's own context and installed versions; after that each move of the part goes through the
 * preferences writer, and the cursor is taken from the writer's reply. What happens is emitted to
 * the presenter as events, so page and statistics are not touched here directly.
 */
#include "Activities/UpdateRun.h"

#include <algorithm>
#include <utility>

#include "Actions/Fetch/FetchChain.h"

using qx::PatchInfo;
using qx::String;

namespace {

constexpr std::int32_t kConnectionsPerWebSeed = 5;

}  // namespace

FetchJob VolumeFetchJob(const UpdateContext& context, const PatchInfo::ArchiveVolumeFile& volume) {
  // The job gets only the low 32 bits of the size, so a volume has to stay under 4 GiB to be
  // described in full: 5368709120 bytes would arrive as 1073741824.
  FetchJob job = FetchChain::Job(context.patchFolder, volume.name, Low32(volume.size), volume.http_url);
  job.torrentUrl = volume.torrent;
  job.webSeeds = volume.web_seeds;
  job.connections = kConnectionsPerWebSeed;
  return job;
}

void UpdateRun::Begin(const UpdateContext& runContext) {
  std::vector<String> parts = runContext.chain;
  for (const String& more : {runContext.statsPart, runContext.systemPart}) {
    if (!more.empty() && std::find(parts.begin(), parts.end(), more) == parts.end()) parts.push_back(more);
  }
  // Read from the owner's live view as it is now, before the run's own stand over it.
  auto versions = std::make_unique<InstalledVersions>(parts, runContext.Live());
  // The new context is in place before the old versions are released by the next line, so the
  // context never refers to a destroyed object. Moving the pointer leaves the versions at the
  // address ForRun was given.
  context = runContext.ForRun(*versions);
  pvt_versions = std::move(versions);
  context.events = &presenter;
  context.control = &control;
  pvt_part = context.startPart;
  pvt_transport.store(context.fetch.transport);
  pvt_dynamicContentPending = true;
  pvt_deferredIntegrity.clear();
  pvt_installedQueries.clear();
}

void UpdateRun::MoveTo(const String& part) { pvt_part = Writer().MoveTo(part).currentPart; }

void UpdateRun::RestartChain() { pvt_part = Writer().RestartChain().currentPart; }

void UpdateRun::RestoreAfterFailure(bool retryOffered) {
  // Emitted before the restore, which may move the current part away from the one that failed.
  presenter.Emit(event::PartFailed{});
  const PreferencesWriter::ChainPosition position = Writer().RestoreFromAppType();
  pvt_part = position.currentPart;
  presenter.Emit(event::ChainRestored{.changed = position.changed, .retryOffered = retryOffered});
}

StepFailure UpdateRun::Fail(UpdateError error) {
  presenter.Emit(event::UpdateFailed{error});
  // The error is moved out only here, after the event was built from it.
  return StepFailure(std::move(error));
}

PreferencesWriter::AnswerMarks UpdateRun::TakeAnswer(const PatchInfo& answer) {
  const PreferencesWriter::AnswerMarks marks =
      Writer().TakeAnswer([&answer](const String& part) { return answer.IsPartLatest(part); }, answer.GetTarget());
  pvt_part = marks.currentPart;
  return marks;
}

void UpdateRun::SetStage(UpdateStage stage) {
  pvt_stage = stage;
  presenter.Emit(event::StageChanged{});
}

void UpdateRun::Reset() {
  SetStage(UpdateStage::Idle);
  pvt_cancel.Set(0);
}

void UpdateRun::KeepAnswer(const std::shared_ptr<const PatchInfo>& answer) {
  if (answer->archives.empty()) {
    pvt_lastAnswer = answer;
    return;
  }
  // The answer is shared and const, so the archives are dropped from a copy; other holders keep
  // theirs.
  auto kept = std::make_shared<PatchInfo>(*answer);
  kept->ClearArchives();
  pvt_lastAnswer = std::move(kept);
}

bool UpdateRun::IsIntegrityDeferred(const String& part) const {
  const auto found = pvt_deferredIntegrity.find(part);
  // The entry holds the version at which it was deferred: deferred at 1.0, the part counts as
  // deferred while 1.0 is installed and no longer once 1.1 is.
  return found != pvt_deferredIntegrity.end() && found->second == InstalledVersion(part);
}

bool UpdateRun::InstalledQueryRepeats(const String& nextVersions) {
  // Inserting first makes an immediate repeat count too. Longer loops are also caught: asked A
  // with B next gives false, then asked B with A next finds A in the set and gives true.
  pvt_installedQueries.insert(pvt_askedVersions);
  return pvt_installedQueries.count(nextVersions) != 0;
}

std::list<DownloadRecord> UpdateRun::TakeDownloadRecords() {
  std::list<DownloadRecord> taken;
  // The swap empties the run's list, so a record is handed out once.
  taken.swap(pvt_downloadRecords);
  return taken;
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
