#pragma once
// What the install's steps (BinDiffRebuilder, PatchBringIn, PostUpdateRunner,
// ServiceCleaner) see of the action that runs them: the patch they work on, and a
// small set of services (progress, alerts, the stop check, the decode, the run's
// events) instead of the action itself. ActionInstall builds the services over its
// own state; a test drives a step alone against a recording set of its own.
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "Base/qxAlert.h"
#include "Base/qxString.h"
#include "Config/qxServiceXml.h"
#include "Diff/PnxdiffModule.h"

struct UpdateContext;
class UpdateEvents;

namespace install {

enum PROGRESS_SOURCE : std::int32_t {
  PROGRESS_SOURCE_NONE = 0,
  PROGRESS_SOURCE_INSTALL = 1,   // applying the patch folder
  PROGRESS_SOURCE_UPDATERS = 2,  // running the updater modules
  PROGRESS_SOURCE_CLEAR = 3,     // deleting what the service file lists
};

// Units of progress: a plain file or folder 1, a difference file 200, an
// updater module 200, a file the service file lists 1.
inline constexpr std::int32_t kDiffFileUnits = 200;
inline constexpr std::int32_t kUpdaterUnits = 200;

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

// What a difference file's name says: "<target>.<checksum>.<method>", the
// checksum 8 hexadecimal digits of the rebuilt file's Adler-32.
struct DiffFileName {
  qx::String target;     // the installed file's name: the name less its last two components
  qx::String extension;  // the method with its dot (".bdiff")
  std::uint32_t checksum = 0;
};

// The bar's progress.
class Progress {
 public:
  virtual ~Progress() = default;
  virtual void SetSource(PROGRESS_SOURCE source) = 0;
  virtual void SetStep(const StepProgress& step) = 0;
  // Out-of-range items are ignored; the fraction is clamped to 0..1.
  virtual void SetItem(unsigned index, float fraction) = 0;
  virtual void AddDoneUnits(std::int32_t units) = 0;
  // The step's weight counts as done, and the step ends.
  virtual void FinishStep() = 0;
};

// What the action's owner and the statistics hear of the steps' outcomes.
class Alerts {
 public:
  virtual ~Alerts() = default;
  // Into the action's alert queue, as it is.
  virtual void Post(const qx::Alert& alert) = 0;
  // Logged as a failure of the bin-diff step, then posted.
  virtual void LogAndPost(const qx::Alert& alert) = 0;
  // An updater module's alert: its errors logged, then posted.
  virtual void Forward(const qx::Alert& alert) = 0;
  // A failed file operation about path: a full disk as such, with the amount still
  // needed; anything else as it is.
  virtual void ReportFailure(const qx::Exception& error, const qx::String& path, std::uint64_t needed) = 0;
  // Marks the part for an integrity check and reports the skippable alert; false
  // (with the mark's own failure reported) when the mark cannot be stored.
  virtual bool MarkForIntegrity(const qx::Alert& alert) = 0;
  // The updater modules count as run (a failed one of the system part left to the newest launcher).
  virtual void UpdatersRan() = 0;
};

class Stop {
 public:
  virtual ~Stop() = default;
  virtual bool Requested() const = 0;
  // Waits in short steps; true when a stop was asked for.
  virtual bool Pause(std::uint32_t milliseconds) const = 0;
};

class Decoder {
 public:
  virtual ~Decoder() = default;
  // Decodes one difference file through the install's diff object; sum gets the
  // rebuilt file's Adler-32 where the engine summed what it wrote, and stays empty
  // where the file must be read to be checked.
  virtual std::int32_t Decode(const qx::String& source, const qx::String& target, const qx::String& diff,
                              std::optional<std::uint32_t>& sum) = 0;
  virtual qx::String ErrorText(const qx::String& extension, std::int32_t code) = 0;
  // The loaded diff library, for decodes ahead on threads of their own.
  virtual const pnxdiff::PnxdiffModule& Module() const = 0;
  // How many difference files are decoded at once; 1 decodes each in its turn.
  virtual unsigned Threads() const = 0;
};

struct Services {
  qx::String gameFolder;  // without trailing separators
  qx::String partName;
  const UpdateContext& context;  // the run's, for the updater modules
  UpdateEvents& events;          // the run's, for the difference files' statistics
  Progress& progress;
  Alerts& alerts;
  Stop& stop;
  Decoder& decode;
};

}  // namespace install
