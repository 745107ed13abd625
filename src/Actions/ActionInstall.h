#pragma once
// Installs the unpacked patches of one game part on a worker thread of its own.
// For each patch, in the order added, the worker brings the patch's work folder
// into the game folder (difference files first rebuilt through the diff library
// into the patch folder by BinDiffRebuilder, then plain and rebuilt files moved
// and folders made by PatchBringIn), runs the part's updater modules that now lie
// in the game folder (PostUpdateRunner), and deletes what the patch's service file
// lists (ServiceCleaner). The owner polls it like any action; the worker reports
// only through the alert queue, which OnRun turns into page states.
#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "Actions/Action.h"
#include "Actions/UpdateContext.h"
#include "Base/qxString.h"
#include "Base/qxSync.h"
#include "Config/qxServiceXml.h"
#include "Diff/PnxdiffModule.h"

class ActionInstall : public Action {
 public:
  enum PROGRESS_SOURCE : std::int32_t {
    PROGRESS_SOURCE_NONE = 0,
    PROGRESS_SOURCE_INSTALL = 1,   // applying the patch folder
    PROGRESS_SOURCE_UPDATERS = 2,  // running the updater modules
    PROGRESS_SOURCE_CLEAR = 3,     // deleting what the service file lists
  };

  // Units of progress: a plain file or folder 1, a difference file 200, an
  // updater module 200, a file the service file lists 1.
  static constexpr std::int32_t kDiffFileUnits = 200;
  static constexpr std::int32_t kUpdaterUnits = 200;

  struct FileRecord {
    qx::String root;      // the work folder it was found under, ending with "/"
    bool isDiff = false;  // a difference file
    std::int32_t weight = 0;
  };

  struct PatchEntry {
    std::map<qx::String, FileRecord> files;  // full path -> record; emptied by the bin-diff step
    qx::ServiceXml service;
    std::int32_t updaterUnits = 0;
    std::int32_t binDiffUnits = 0;
    qx::String folder;  // the work folder, ending with "/"; empty in updaters-only mode
  };

  struct ProgressItem {
    float fraction = 0.0f;  // 0 to 1
    std::int32_t weight = 0;
  };

  struct StepProgress {
    std::vector<ProgressItem> items;
    std::int32_t stepWeight = 0;
    // The weighted mean of the items; 0 when the weights add up to 0.
    float Fraction() const;
  };

  using PatchList = std::list<PatchEntry>;

  struct WorkerContext {
    ActionInstall* owner = nullptr;
    pnxdiff::pnxdiffInterface* diff = nullptr;
    PatchList patches;
    PatchList::iterator current;
    qx::String partName;
    qx::String partTitle;
    bool updatersOnly = false;
  };

  // What a difference file's name says: "<target>.<checksum>.<method>", the
  // checksum 8 hexadecimal digits of the rebuilt file's Adler-32.
  struct DiffFileName {
    qx::String target;     // the installed file's name: the name less its last two components
    qx::String extension;  // the method with its dot (".bdiff")
    std::uint32_t checksum = 0;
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

  double GetProgress() override;
  bool Start() override;
  void OnRun() override;

  bool IsStopRequested() const { return pvt_stopFlag.Load() == 1; }

  // Progress services of the steps; each takes the lock.
  void SetProgressSource(std::int32_t source);
  void SetStepProgress(const StepProgress& step);
  void SetItemProgress(unsigned index, float fraction);
  void AddDoneUnits(std::int32_t units);
  void FinishStep();

  // The worker's steps, each done by a class of its own (BinDiffRebuilder,
  // PatchBringIn, PostUpdateRunner, ServiceCleaner) on the worker thread.
  bool ApplyBinDiffs(PatchEntry& entry);
  // One difference file; false ends the step (result says how it ended). spaceNeeded:
  // what this file and those after it take, for a full disk's report.
  bool ApplyDiffFile(PatchEntry& entry, const qx::String& path, const FileRecord& record, std::uint64_t spaceNeeded,
                     bool& result);
  bool RunPostUpdateProcesses(PatchEntry& entry);
  bool CleanServiceFiles(PatchEntry& entry);
  void RemoveServiceFile(PatchEntry& entry);

  // Services the steps share.
  const qx::String& GameFolder() const { return pvt_gameFolder; }
  const pnxdiff::PnxdiffModule& DiffModule() const { return pvt_diffModule; }
  // How many difference files are decoded at once; 1 decodes each in its turn on the worker.
  unsigned DecodeThreads() const { return pvt_decodeThreads; }
  // Before the first Run: a test's own number of decode threads.
  void SetDecodeThreadsForTesting(unsigned threads) { pvt_decodeThreads = threads; }
  // Decodes one difference file through the diff object; the decoding flag is set meanwhile.
  std::int32_t Decode(const qx::String& source, const qx::String& target, const qx::String& diff);
  qx::String GetDecodeErrorText(const qx::String& extension, std::int32_t code);
  // Marks the part for an integrity check and reports the skippable alert; false
  // (with the mark's own failure reported) when the mark cannot be stored.
  bool MarkForIntegrity(const qx::Alert& alert);
  bool ChecksumProgress(float fraction);
  // Reports a failed file operation about path: a full disk as such, with the
  // amount still needed; anything else as it is.
  void ReportFailure(const qx::Exception& error, const qx::String& path, std::uint64_t needed);
  void LogAndPostAlert(const qx::Alert& alert);
  void ForwardAlert(const qx::Alert& alert);
  void SetUpdatersRan() { pvt_updatersRan = true; }
  // Sleeps in short steps; true when a stop was asked for.
  bool Pause(std::uint32_t milliseconds) const;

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

  // Progress bookkeeping, under the lock.
  void ResetProgress(std::int32_t total);
  void OnBinDiffsDone();
  void OnUpdatersDone();
  void OnPatchDone();
  void PollDiffProgress();

  // The activity's side.
  bool pvt_OnRunThread();
  bool HandleAlerts(qx::String& errorText);
  // The page's text of an alert that fails the install.
  qx::String pvt_ErrorText(const qx::Alert& alert) const;
  void UpdateProgressDisplay();
  void PostLaunchButtonFromChain();

  WorkerContext pvt_context;
  std::thread pvt_thread;
  std::atomic<bool> pvt_threadEnded{false};
  qx::utils::AtomicFlag pvt_stopFlag;
  mutable qx::utils::CriticalSection pvt_lock;
  std::int64_t pvt_lastDisplaySeconds = 0;
  std::atomic<bool> pvt_updatersRan{false};
  StepProgress pvt_step;
  float pvt_doneInPatch = 0.0f;
  float pvt_doneInEarlierPatches = 0.0f;
  std::int32_t pvt_totalUnits = 0;
  std::int32_t pvt_progressSource = PROGRESS_SOURCE_NONE;
  bool pvt_decoding = false;

  const qx::String pvt_gameFolder;
  const qx::String pvt_patchFolder;
  const qx::String pvt_diffFolder;
  pnxdiff::PnxdiffModule pvt_diffModule;
  unsigned pvt_decodeThreads;
  std::vector<qx::String> pvt_diffExtensions;  // with their dots
};
