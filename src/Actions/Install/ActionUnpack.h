#pragma once
// Unpacks the downloaded packages of one game part into their work folders, one
// package after another, each on an unpack thread of its own that runs the
// package's parallel extraction. The owner registers every package with
// AddPackage before the first step, then drives the action with Run and takes
// its outcomes: one Unpacked per extracted package, or the failure that ended the
// action. Each outcome comes with its alert (unpack_complete_alert,
// unpack_extractor_error, unpack_file_extract_error, file_disk_full_error), which
// is what the log and the statistics are told. The action never sets the base's
// failed flag.
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "Actions/Run/Action.h"
#include "Actions/Run/PatchInfo.h"
#include "Actions/Run/UpdateContext.h"
#include "Actions/Run/UpdateEvents.h"
#include "Archive/ArchiveTypes.h"
#include "Base/qxString.h"
#include "Base/qxSync.h"

namespace qx::archive {
class Extractor;
}

class ActionUnpack final : public Action {
 public:
  enum class PackageState : std::int32_t { Pending = 0, Extracting = 1, Finished = 2 };

  struct PKG_INFO {
    std::int32_t id = 0;
    std::uint64_t packed_size = 0;  // the volumes' sizes from the patch description
    std::vector<qx::String> volume_paths;
    qx::String name;          // the package file name, for alerts
    qx::String first_volume;  // its first volume's file name, the statistics key
    qx::String target_folder;
    std::atomic<PackageState> state{PackageState::Pending};
    std::uint64_t total_size = 0;  // unpacked size of its files
    std::uint64_t done_size = 0;   // unpacked bytes in place

    // Both sizes known, or both unknown.
    bool HasConsistentSizes() const { return (packed_size == 0) == (total_size == 0); }
  };

  // What became of a package, or what ended the unpacking.
  struct Outcome {
    enum class Kind { Unpacked, Failed, DiskFull };
    Kind kind = Kind::Unpacked;
    std::int32_t package = 0;  // its id; 0 for a full disk, which is no package's
    // Failed: the kind of failure (qx::archive::ExtractorResult's KIND_ARCHIVE for a
    // package that is itself unusable).
    std::int32_t code = 0;
    // Failed, DiskFull: the failure in the words of its alert.
    qx::String what{};
    qx::String detail{};
  };

  // Opens the part's unpack phase of the statistics. The context gives the folder of
  // the volume files and the extraction threads per package.
  ActionUnpack(const qx::String& name, const UpdateContext& context);
  // Stops a running extraction and waits for its thread.
  ~ActionUnpack() override;

  // Registers a package to be unpacked into targetFolder (its work folder) and
  // measures it; already_unpacked registers it as finished. Answers the package id
  // (from 1 upward), or -1 when the package cannot be opened; unpack_extractor_error
  // is then posted with its Failed outcome, and the package stays registered as
  // pending.
  std::int32_t AddPackage(const qx::PatchInfo::ArchivePtr& archive,
                          const qx::String& targetFolder, bool alreadyUnpacked);
  // The oldest outcome not taken yet, in the order they came; the owner's thread.
  std::optional<Outcome> TakeOutcome();
  // The package's unpacked size; 0 for an unknown id.
  std::uint64_t GetPackageSize(std::int32_t id) const;

  // Unpacked bytes over all packages divided by their total; 0 without a total.
  double GetProgress() override;
  void OnRun() override;

  // Tests hold or fail the extraction at an item (see qx::archive::ItemDoneHook).
  void SetItemDoneHookForTesting(qx::archive::ItemDoneHook hook);

 private:
  using Packages = std::map<std::int32_t, std::unique_ptr<PKG_INFO>>;

  // Any thread: the outcome first, so that the owner the alert wakes finds it.
  void pvt_Post(Outcome outcome, const qx::Alert& alert);
  // Creates the package's folder, opens it and starts its unpack thread.
  bool pvt_StartExtractor(PKG_INFO& package);
  void ExtractThread(PKG_INFO& package);
  void EstimateMissingSizes();
  void JoinExtraction();
  void Clear();

  const qx::String pvt_patchFolder;
  const std::int32_t pvt_threads;
  // Reported to from the extraction's thread too.
  UpdateEvents& pvt_events;
  std::unique_ptr<qx::archive::Extractor> pvt_extractor;
  std::thread pvt_thread;
  Packages pvt_packages;
  std::int32_t pvt_nextId = 1;
  bool pvt_initialised = false;
  qx::utils::AtomicFlag pvt_failed;
  std::mutex pvt_outcomesLock;
  std::deque<Outcome> pvt_outcomes;
};
