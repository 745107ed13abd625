#pragma once
// The last step of a patch: the files of the game folder that the patch's service
// file lists are deleted (none outside the game folder), then the service file.
#include "Actions/ActionInstall.h"

class ServiceCleaner {
 public:
  explicit ServiceCleaner(ActionInstall& owner) : pvt_owner(owner) {}

  // Always true: a file that cannot be deleted is only logged.
  bool Clean(ActionInstall::PatchEntry& entry);
  void RemoveServiceFile(ActionInstall::PatchEntry& entry);

 private:
  void pvt_Delete(const qx::String& game, qx::String relative);

  ActionInstall& pvt_owner;
};
