#pragma once
// What the steps of one update run share: the update answer and its packages (as
// the reader left them) with each volume's progress beside them, the download
// records kept for the statistics, the progress meter, the context the actions
// get, the cancel flag and the versions the run has asked with. The steps get it
// by reference from the activity that owns it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>

#include "Actions/FetchJob.h"
#include "Actions/FetchSettings.h"
#include "Actions/InstalledVersions.h"
#include "Actions/PatchInfo.h"
#include "Actions/PreferencesWriter.h"
#include "Actions/UpdateContext.h"
#include "Actions/VolumeProgress.h"
#include "Activities/DownloadRecords.h"
#include "Activities/UpdatePresenter.h"
#include "Base/qxString.h"
#include "Base/qxSync.h"
#include "Config/qxLauncherInfo.h"
#include "Torrent/ProgressMeter.h"

// The stage of a run; it names the target the run's texts speak of.
enum class UpdateStage { Idle, Prepare, Parts, ClearOldFiles, Complete };

// The low 32 bits of a size, as the update answer's volumes and the statistics count them.
inline std::uint32_t Low32(std::uint64_t size) { return static_cast<std::uint32_t>(size & 0xFFFFFFFFull); }

// The fetch of one volume: its torrent file, its partial and its finished file in the patch folder.
FetchJob VolumeFetchJob(const UpdateContext& context, const qx::PatchInfo::ArchiveVolumeFile& volume);

struct UpdateRun {
  // statistics: where the run's presenter sends the statistics events.
  UpdateRun(UpdateStatistics& statistics, const qx::String& diffLibraryFolder,
            const FetchPacing& fetchPacing = FetchPacing())
      : diffFolder(diffLibraryFolder), pacing(fetchPacing), presenter(*this, statistics) {}
  UpdateRun(const UpdateRun&) = delete;
  UpdateRun& operator=(const UpdateRun&) = delete;

  // Takes the run's context; the run is at the part the chain was at, and reads the
  // installed versions of the chain's parts once, for itself and its context.
  void Begin(const UpdateContext& runContext);
  // The part's installed version as the run knows it.
  qx::String InstalledVersion(const qx::String& part) const { return context.Live().InstalledVersion(part); }
  // The part the run is at. Each move is written to the preferences as well, where
  // the statistics and the game's launch read the chain's current part.
  const qx::String& CurrentPart() const { return pvt_part; }
  // Moves to the part; a part outside the chain moves nowhere.
  void MoveTo(const qx::String& part);
  // Back to the chain's first part, the parts' processing state forgotten.
  void RestartChain();
  // The chain's state as the app type file has it, after a failure; true when that
  // changed the parts' state.
  bool RestoreFromAppType();
  // Marks the parts as the answer has them and moves to its target.
  PreferencesWriter::AnswerMarks TakeAnswer(const qx::PatchInfo& answer);
  // Where the run's changes of the preferences go; the run's versions follow them.
  PreferencesWriter Writer() const { return context.Writer(); }

  // Each change of the stage refreshes the page's content list.
  void SetStage(UpdateStage stage);
  UpdateStage GetStage() const { return pvt_stage; }
  // What a finished part or a stopped run lets go: the packages and their progress,
  // the stage, the cancel request and whether updaters ran. The versions stay.
  void Reset();
  // Lets the answer's versions go; the answer read stays as it was.
  void ForgetVersions();

  // "clear" for the clearing stages, the current part while the parts run.
  qx::String TargetName() const;
  // The settings the fetch runs with: those of the run's context.
  FetchSettings RunFetchSettings(bool privatePtp = false) const { return context.FetchFor(privatePtp); }
  // The first volume still to come from the source; null when none is.
  qx::PatchInfo::VolumePtr FindVolumeToFetch(FetchSource source) const;

  // The answer the query step took; never changed: what the run lets go of it
  // leaves a new answer in its place.
  std::shared_ptr<const qx::PatchInfo> patchInfo = std::make_shared<const qx::PatchInfo>();
  // What the run has of each volume of the answer.
  VolumeProgress volumes;
  // The context's transport, for the window's thread and its state text.
  std::atomic<std::int32_t> transportKind{TRANSPORT_COMBINED};
  bool updatersRan = false;
  bool dynamicContentPending = false;
  // The parts whose integrity waits for their update, with the version it waits at.
  std::map<qx::String, qx::String> deferredIntegrityVersions;
  ProgressMeter progress;
  qx::utils::AtomicFlag cancelFlag;
  std::list<DownloadRecord> downloadRecords;
  // The versions the query in progress asks with, and those of every query of this
  // run whose answer was installed.
  qx::String askedVersions;
  std::set<qx::String> installedQueries;
  // Where the diff library lies (with its trailing separator); empty for the program's own folder.
  const qx::String diffFolder;
  // How long the run's fetches wait on their sources; its context takes it.
  const FetchPacing pacing;
  // What the actions of the run are given: made when the run starts. Its events go to the presenter.
  UpdateContext context;
  // The run's one voice to the page and the statistics.
  UpdatePresenter presenter;

 private:
  // The answer as the edit leaves a copy of it.
  void pvt_ReplaceAnswer(const std::function<void(qx::PatchInfo&)>& edit);

  UpdateStage pvt_stage = UpdateStage::Idle;
  qx::String pvt_part;
  // The installed versions of the run in progress: the run's alone, its context's
  // live view and its writer's to follow.
  std::unique_ptr<InstalledVersions> pvt_versions;
};
