#pragma once
// Removes the files and folder trees its owner lists (the update's temporary
// folders), each with everything below it.
#include "Actions/Cleanup/ActionClearFiles.h"

class ActionClearTempFiles final : public ActionClearFiles {
 public:
  ActionClearTempFiles(const qx::String& name, const qx::String& gameFolder);
  ~ActionClearTempFiles() override;

  // Appends a file or folder to remove.
  void AddFile(const qx::String& path);

 private:
  void Work() override;
  void OnScanned(const qx::String& path) override;
};
