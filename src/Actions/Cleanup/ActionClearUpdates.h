#pragma once
// Removes old update files from the folders it is given (the update activity gives
// the patch folder): every file below them last written more than 7 days ago, except
// those whose names the update in hand has protected.
#include <cstdint>

#include "Actions/Cleanup/ActionClearFiles.h"

class ProtectedFiles;

class ActionClearUpdates final : public ActionClearFiles {
 public:
  // kept: the names every clearing spares; it must outlive the action.
  ActionClearUpdates(const qx::String& name, const qx::String& gameFolder, const ProtectedFiles& kept);
  ~ActionClearUpdates() override;

  // Appends a folder to clear.
  void SetFolder(const qx::String& folder);
  // Keeps the path's file name from every later clearing that spares the set, in any folder.
  static void ProtectFile(ProtectedFiles& kept, const qx::String& path);

  // Whether a file last written at modified (nanoseconds since 1970) is old at now:
  // strictly more than 7 days either way.
  static bool IsOld(std::int64_t now, std::int64_t modified);

 private:
  void Work() override;
  void OnScanned(const qx::String& path) override;
  bool DeleteWithRetries(const qx::String& path);

  const ProtectedFiles& pvt_kept;
};
