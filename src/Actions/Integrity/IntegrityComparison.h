#pragma once
// The comparison of every listed file with the installed one, and the decision
// that follows it: give the repair up, refuse it for lack of disk space, or fetch.
// A damaged file is removed; a partial download of it in the patch folder is kept
// for resuming, a whole one of the right content put in place; the difference
// files left next to each file are cleared. The files are compared in one go;
// a stop breaks a checksum off, and the files not compared yet are compared when
// asked again.
#include <cstdint>
#include <vector>

#include "Actions/Integrity/IntegrityFile.h"
#include "Actions/Run/UpdateContext.h"
#include "Base/qxSync.h"

class IntegrityComparison {
 public:
  enum class Verdict {
    Stopped,   // a stop broke a checksum off
    Failed,    // a file could not be removed or moved (logged)
    GiveUp,    // a file the service does not offer is damaged, or more than half is to fetch
    DiskFull,  // what is to fetch does not fit on the disk of the patch folder
    Fetch,     // the damaged files are fetched
  };

  // stop: the owner's stop value, 1 when it is stopping.
  IntegrityComparison(const UpdateContext& context, const qx::utils::AtomicFlag* stop);

  // Compares the files not compared yet, and decides.
  Verdict Compare(std::vector<IntegrityFile>& files, std::uint64_t totalBytes);
  // The bytes of the files found valid.
  std::uint64_t ValidBytes() const { return pvt_validBytes; }
  // What is still to fetch: the listed bytes not valid and not in a partial download.
  std::uint64_t ToFetch() const { return pvt_toFetch; }

 private:
  Verdict pvt_CompareFiles(std::vector<IntegrityFile>& files);
  // Sets the file's state from the installed file, or from its earlier
  // download; false when a stop broke the checksum off.
  bool pvt_CompareFile(IntegrityFile& file);
  // The file has the listed size: its content decides.
  bool pvt_CompareContent(IntegrityFile& file, const qx::String& path, bool fromDownload);
  void pvt_MigrateOldFiles(const IntegrityFile& file);
  void pvt_RenameOldFile(const IntegrityFile& file, const qx::String& from, const qx::String& to);
  Verdict pvt_Decide(std::uint64_t totalBytes);

  const UpdateContext& pvt_context;
  const qx::utils::AtomicFlag* const pvt_stop;
  std::uint64_t pvt_validBytes = 0;
  // The bytes already on disk of the partial downloads the comparison kept.
  std::uint64_t pvt_partialBytes = 0;
  std::uint64_t pvt_toFetch = 0;
  // A file the service does not offer is damaged: nothing can mend it.
  bool pvt_corruptMissing = false;
};
