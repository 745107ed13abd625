#pragma once
// Where one update run is and what it keeps from part to part: the stage and the
// part (the cursor), the installed versions, the cancel request, the parts whose
// integrity waits for their update, the queries already installed, the download
// records kept for the statistics, and the progress meter the page's bar is drawn
// from; besides, the context the actions get and the run's voice to the page (its
// presenter, which only reads the run). What
// a part's steps produce (the answer, whole volumes, work folders, the installed
// part) is handed from step to step, never left here. The launcher's control is
// the run's owner's. The steps get the run by
// reference from the activity that owns it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>

#include "Actions/Fetch/FetchJob.h"
#include "Actions/Run/FetchSettings.h"
#include "Actions/Run/InstalledVersions.h"
#include "Actions/Run/PatchInfo.h"
#include "Actions/Run/PreferencesWriter.h"
#include "Actions/Run/UpdateContext.h"
#include "Actions/Run/LauncherControl.h"
#include "Activities/DownloadRecords.h"
#include "Activities/UpdatePresenter.h"
#include "Activities/UpdateRunView.h"
#include "Activities/UpdateStep.h"
#include "Base/qxString.h"
#include "Base/qxSync.h"
#include "Config/qxLauncherInfo.h"
#include "Torrent/ProgressMeter.h"

// The low 32 bits of a size, as the update answer's volumes and the statistics count them.
inline std::uint32_t Low32(std::uint64_t size) { return static_cast<std::uint32_t>(size & 0xFFFFFFFFull); }

// The fetch of one volume: its torrent file, its partial and its finished file in the patch folder.
FetchJob VolumeFetchJob(const UpdateContext& context, const qx::PatchInfo::ArchiveVolumeFile& volume);

struct UpdateRun final : UpdateRunView {
  // statistics and page: where the run's presenter counts and shows what happens;
  // launcher: what the run and its actions ask of the launcher itself.
  UpdateRun(UpdateStatistics& statistics, PageState& page, LauncherControl& launcher,
            const qx::String& diffLibraryFolder, const FetchPacing& fetchPacing = FetchPacing())
      : diffFolder(diffLibraryFolder), pacing(fetchPacing), control(launcher), presenter(page, statistics, *this) {}
  UpdateRun(const UpdateRun&) = delete;
  UpdateRun& operator=(const UpdateRun&) = delete;

  // Takes the run's context; the run is at the part the chain was at, and reads the
  // installed versions of the chain's parts once, for itself and its context. What
  // an earlier run kept from part to part is forgotten, the download records aside.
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
  // After the part failed: the failure counted in the part's phase, then the chain's
  // state as the app type file has it again (the page told whether that changed the
  // parts' state, and whether the player may try again).
  void RestoreAfterFailure(bool retryOffered);
  // Reports the failure that ends the run, once: the presenter shows, logs and counts
  // it. The step that fails ends with what this gives.
  StepFailure Fail(UpdateError error);
  // Marks the parts as the answer has them and moves to its target.
  PreferencesWriter::AnswerMarks TakeAnswer(const qx::PatchInfo& answer);
  // Where the run's changes of the preferences go; the run's versions follow them.
  PreferencesWriter Writer() const { return context.Writer(); }

  // Each change of the stage refreshes the page's content list.
  void SetStage(UpdateStage stage);
  UpdateStage GetStage() const override { return pvt_stage; }
  // What a finished part or a stopped run lets go: the stage and the cancel request.
  void Reset();

  qx::String TargetName() const override;
  const LiveSettings& Live() const override { return context.Live(); }
  const qx::String& ClientFile() const override { return context.clientFile; }
  // The settings the fetch runs with: those of the run's context.
  FetchSettings RunFetchSettings(bool privatePtp = false) const { return context.FetchFor(privatePtp); }
  // The context's transport, for the window's thread and its state text.
  std::int32_t Transport() const { return pvt_transport.load(); }

  // Any thread: the run is to end soon; its actions look at the flag.
  void Cancel() { pvt_cancel.Set(1); }
  bool IsCancelled() const { return pvt_cancel.Get() != 0; }
  qx::utils::AtomicFlag* CancelFlag() { return &pvt_cancel; }

  // What wakes the run's driver before its next turn is due (any thread); the
  // steps give it to the actions they wait for.
  void WakeWith(std::function<void()> wake) { pvt_wake = std::move(wake); }
  const std::function<void()>& Waker() const { return pvt_wake; }

  // The answer the run is at, without its packages: what a new run's first query
  // starts from, its target naming the part of the query's failures.
  void KeepAnswer(const std::shared_ptr<const qx::PatchInfo>& answer);
  const std::shared_ptr<const qx::PatchInfo>& LastAnswer() const { return pvt_lastAnswer; }

  // The dynamic content is posted with the first answer that brings it.
  bool IsDynamicContentPending() const { return pvt_dynamicContentPending; }
  void DynamicContentPosted() { pvt_dynamicContentPending = false; }

  // The part's integrity waits until its installed version changes.
  void DeferIntegrity(const qx::String& part) { pvt_deferredIntegrity[part] = InstalledVersion(part); }
  bool IsIntegrityDeferred(const qx::String& part) const;

  // The versions the query in progress asks with.
  void QueryAsked(const qx::String& versions) { pvt_askedVersions = versions; }
  // The query asked last was answered with an update now installed; true when the
  // next one, asked with these versions, was such a query too.
  bool InstalledQueryRepeats(const qx::String& nextVersions);

  // The downloads of the part, for the statistics of the next query.
  void RecordDownload(const DownloadRecord& record) { pvt_downloadRecords.push_back(record); }
  std::list<DownloadRecord> TakeDownloadRecords();

  ProgressMeter progress;
  // Where the diff library lies (with its trailing separator); empty for the program's own folder.
  const qx::String diffFolder;
  // How long the run's fetches wait on their sources; its context takes it.
  const FetchPacing pacing;
  // The launcher's restart, timers, tray notice and end, as the run's owner gave them.
  LauncherControl& control;
  // What the actions of the run are given: made when the run starts. Its events go
  // to the presenter, its requests of the launcher to the control.
  UpdateContext context;
  // The run's one voice to the page and the statistics.
  UpdatePresenter presenter;

 private:
  UpdateStage pvt_stage = UpdateStage::Idle;
  qx::String pvt_part;
  // The installed versions of the run in progress: the run's alone, its context's
  // live view and its writer's to follow.
  std::unique_ptr<InstalledVersions> pvt_versions;
  std::atomic<std::int32_t> pvt_transport{TRANSPORT_COMBINED};
  qx::utils::AtomicFlag pvt_cancel;
  std::function<void()> pvt_wake;
  std::shared_ptr<const qx::PatchInfo> pvt_lastAnswer = std::make_shared<const qx::PatchInfo>();
  bool pvt_dynamicContentPending = false;
  // The parts whose integrity waits for their update, with the version it waits at.
  std::map<qx::String, qx::String> pvt_deferredIntegrity;
  qx::String pvt_askedVersions;
  // The versions of every query of this run whose answer was installed.
  std::set<qx::String> pvt_installedQueries;
  std::list<DownloadRecord> pvt_downloadRecords;
};
