#pragma once
// Installs the unpacked patches of one game part on a worker thread of its own.
// For each patch, in the order added, the worker brings the patch's work folder
// into the game folder (difference files first rebuilt through the diff library
// into the patch folder by BinDiffRebuilder, then plain and rebuilt files moved
// and folders made by PatchBringIn), runs the part's updater modules that now lie
// in the game folder (PostUpdateRunner), and deletes what the patch's service file
// lists (ServiceCleaner). The steps see the action only through install::Services
// (InstallServices.h), which the action builds over its own state. The worker
// posts the stages it begins and its failures to the alert queue, each of which
// wakes the owner, as does the worker's end. Each Run turns the alerts into
// events of the run's sink (UpdateEvents), shows the progress at most once a
// second, and finishes the action when the worker has ended or at the first
// failure (then failed). The worker emits its statistics events to the sink from
// its own thread.
#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "Actions/Install/InstallServices.h"
#include "Actions/Run/Action.h"
#include "Actions/Run/UpdateContext.h"
#include "Actions/Run/UpdateError.h"
#include "Base/qxString.h"
#include "Base/qxSync.h"
#include "Diff/PnxdiffModule.h"

class ActionInstall : public Action {
 public:
  using PROGRESS_SOURCE = install::PROGRESS_SOURCE;
  using enum install::PROGRESS_SOURCE;
  static constexpr std::int32_t kDiffFileUnits = install::kDiffFileUnits;
  static constexpr std::int32_t kUpdaterUnits = install::kUpdaterUnits;
  using FileRecord = install::FileRecord;
  using PatchEntry = install::PatchEntry;
  using ProgressItem = install::ProgressItem;
  using StepProgress = install::StepProgress;
  using DiffFileName = install::DiffFileName;
  using PatchList = std::list<PatchEntry>;

  struct WorkerContext {
    pnxdiff::pnxdiffInterface* diff = nullptr;
    PatchList patches;
    PatchList::iterator current;
    qx::String partName;
    qx::String partTitle;
    bool updatersOnly = false;
  };

  // The context gives the game folder, the patch folder (for the disk of a full-disk
  // report) and where the diff library lies.
  ActionInstall(const qx::String& partName, const UpdateContext& context);
  // Stops the worker (cancelling a decode in progress) and waits for it.
  ~ActionInstall() override;

  // Before the first Run: only the updater modules of the part in the game folder run.
  void SetUpdatersOnly(bool updatersOnly);
  // One patch package's work folder; its service file is read now.
  void AddPatch(const qx::String& folder);
  // An updater module finished, or a failed one of the system part was left to
  // the newest launcher. Read once the action has finished.
  bool UpdatersRan() const { return pvt_updatersRan.load(); }
  // What failed the install, once the action has failed: of category Install, about the part.
  const UpdateError& Failure() const { return pvt_failure; }

  double GetProgress() override;
  bool Start() override;
  void OnRun() override;

  bool IsStopRequested() const { return pvt_stopFlag.Load() == 1; }
  // Before the first Run: a test's own number of decode threads.
  void SetDecodeThreadsForTesting(unsigned threads) { pvt_decodeThreads = threads; }

  // False for a name that is not "<target>.<8 hex digits>.<method>" with a non-empty target.
  static bool ParseDiffFileName(const qx::String& fileName, DiffFileName& parsed);
  // The decode classes: a file error (100 to 499), worth another try, or one
  // that only skips the file.
  static bool IsFileError(std::int32_t code);
  static bool ShouldRetryDecode(const qx::String& extension, bool targetExisted, std::int32_t code);
  static bool IsSkippableDecodeError(const qx::String& extension, bool targetExisted, std::int32_t code);
  // The part's updater modules ("qx_*_<part>_patch" libraries) in the folder.
  static std::int32_t CountUpdaterModules(const qx::String& folder, const qx::String& partName);
  // Whether a file name is that of a difference file the diff library applies.
  bool IsDiffFileName(const qx::String& path) const;

 private:
  // The steps' services over this action's state (ActionInstallServices.h).
  class Services;
  install::Services pvt_StepServices();

  // The worker.
  void InstallThread();
  void InstallWork();
  bool Prepare();
  bool PrepareUpdatersOnly();
  bool LoadDiffLibrary();
  void ReleasePnxdiff();
  bool ScanCallback(qx::utils::SYS_FILE_OPERATION operation, const wchar_t* source, const wchar_t* destination,
                    bool inProgress, std::int64_t total, std::int64_t done);
  std::int32_t InitPnxdiff();

  // The worker's steps, each done by a class of its own on the worker thread.
  bool ApplyBinDiffs(PatchEntry& entry);
  bool RunPostUpdateProcesses(PatchEntry& entry);
  bool CleanServiceFiles(PatchEntry& entry);
  void RemoveServiceFile(PatchEntry& entry);

  // Progress bookkeeping, under the lock.
  void ResetProgress(std::int32_t total);
  void OnBinDiffsDone();
  void OnUpdatersDone();
  void OnPatchDone();
  void PollDiffProgress();

  // The activity's side.
  bool pvt_OnRunThread();
  // False at the first failure, which pvt_failure then tells.
  bool HandleAlerts();
  // What failed the install, from the alert that tells it.
  UpdateError pvt_Failure(const qx::Alert& alert) const;
  void UpdateProgressDisplay();

  WorkerContext pvt_context;
  std::thread pvt_thread;
  std::atomic<bool> pvt_threadEnded{false};
  qx::utils::AtomicFlag pvt_stopFlag;
  mutable qx::utils::CriticalSection pvt_lock;
  std::int64_t pvt_lastDisplaySeconds = 0;
  std::atomic<bool> pvt_updatersRan{false};
  UpdateError pvt_failure;
  StepProgress pvt_step;
  float pvt_doneInPatch = 0.0f;
  float pvt_doneInEarlierPatches = 0.0f;
  std::int32_t pvt_totalUnits = 0;
  std::int32_t pvt_progressSource = PROGRESS_SOURCE_NONE;
  bool pvt_decoding = false;

  const UpdateContext pvt_runContext;
  const qx::String pvt_gameFolder;
  const qx::String pvt_patchFolder;
  const qx::String pvt_diffFolder;
  std::unique_ptr<Services> pvt_services;
  pnxdiff::PnxdiffModule pvt_diffModule;
  unsigned pvt_decodeThreads;
  std::vector<qx::String> pvt_diffExtensions;  // with their dots
};
