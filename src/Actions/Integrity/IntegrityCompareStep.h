#pragma once
// The comparison of every listed file with the installed one, and the decision
// that follows it: give the repair up, refuse it for lack of disk space, or fetch.
#include <cstdint>

#include "Actions/Integrity/IntegrityCheckState.h"
#include "Actions/Integrity/IntegrityStep.h"

class IntegrityCompareStep : public IntegrityStep {
 public:
  explicit IntegrityCompareStep(IntegrityCheckState& state) : pvt_state(state) {}

  // Continue when a stop broke a checksum off: the files not yet compared are
  // compared on the next turn.
  StepResult Run() override;

 private:
  // Continue when a stop broke a checksum off, Failed (not yet told) on a failure.
  StepResult pvt_CompareFiles();
  // Sets the file's state from the installed file, or from its earlier
  // download; false when a stop broke the checksum off.
  bool pvt_CompareFile(IntegrityFile& file);
  // The file has the listed size: its content decides.
  bool pvt_CompareContent(IntegrityFile& file, const qx::String& path, bool fromDownload);
  void pvt_MigrateOldFiles(const IntegrityFile& file);
  void pvt_RenameOldFile(const IntegrityFile& file, const qx::String& from, const qx::String& to);
  StepResult pvt_Decide();

  IntegrityCheckState& pvt_state;
  // The bytes already on disk of the partial downloads the comparison kept.
  std::uint64_t pvt_partialBytes = 0;
  // A file the service does not offer is damaged: nothing can mend it.
  bool pvt_corruptMissing = false;
};
