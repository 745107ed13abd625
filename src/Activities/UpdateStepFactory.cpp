#include "Activities/UpdateStepFactory.h"

#include <utility>

#include "Activities/UpdateClearSteps.h"
#include "Activities/UpdateCompleteStep.h"
#include "Activities/UpdateHttpStep.h"
#include "Activities/UpdateInstallSteps.h"
#include "Activities/UpdateIntegritySteps.h"
#include "Activities/UpdateQuerySteps.h"
#include "Activities/UpdateTorrentSteps.h"
#include "Activities/UpdateUnpackStep.h"

std::unique_ptr<UpdateStep> MakeUpdateStep(UpdateStepId step, UpdateRun& run, UpdateHandOff input) {
  switch (step) {
    case UpdateStepId::Prepare:
      return std::make_unique<PrepareStep>(run);
    case UpdateStepId::ClearOldFiles:
      return std::make_unique<ClearOldFilesStep>(run);
    case UpdateStepId::Complete:
      return std::make_unique<CompleteStep>(run);
    case UpdateStepId::PartStart:
      return std::make_unique<PartStartStep>(run, std::get<UpdateAnswer>(std::move(input)));
    case UpdateStepId::IntegrityInfo:
      return std::make_unique<IntegrityInfoStep>(run, std::get<UpdateAnswer>(std::move(input)));
    case UpdateStepId::IntegrityLists:
      return std::make_unique<IntegrityListsStep>(run, std::get<IntegrityLists>(std::move(input)));
    case UpdateStepId::IntegrityCompare:
      return std::make_unique<IntegrityCompareStep>(run, std::get<ListedFiles>(std::move(input)));
    case UpdateStepId::IntegrityFetch:
      return std::make_unique<IntegrityFetchStep>(run, std::get<DamagedFiles>(std::move(input)));
    case UpdateStepId::IntegrityPlace:
      return std::make_unique<IntegrityPlaceStep>(run, std::get<FetchingOriginals>(std::move(input)));
    case UpdateStepId::IntegrityFinish:
      return std::make_unique<IntegrityFinishStep>(run, std::get<RepairEnd>(std::move(input)));
    case UpdateStepId::PartQuery:
      return std::make_unique<PartQueryStep>(run, std::get<UpdateAnswer>(std::move(input)));
    case UpdateStepId::TorrentFiles:
      return std::make_unique<TorrentFilesStep>(run, std::get<UpdateAnswer>(std::move(input)));
    case UpdateStepId::TorrentDownload:
      return std::make_unique<TorrentDownloadStep>(run, std::get<UpdateAnswer>(std::move(input)));
    case UpdateStepId::HttpDownload:
      return std::make_unique<HttpDownloadStep>(run, std::get<UpdateAnswer>(std::move(input)));
    case UpdateStepId::Unpack:
      return std::make_unique<UnpackStep>(run, std::get<UpdateAnswer>(std::move(input)));
    case UpdateStepId::Install:
      return std::make_unique<InstallStep>(run, std::get<WorkFolders>(std::move(input)));
    case UpdateStepId::PartFinish:
      return std::make_unique<PartFinishStep>(run, std::get<InstalledPart>(std::move(input)));
    case UpdateStepId::Idle:
    case UpdateStepId::End:
      return nullptr;
  }
  return nullptr;
}
