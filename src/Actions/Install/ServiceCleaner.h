#pragma once
// The last step of a patch: the files of the game folder that the patch's service
// file lists are deleted (none outside the game folder), then the service file.
#include "Actions/Install/InstallServices.h"

class ServiceCleaner {
 public:
  explicit ServiceCleaner(const install::Services& services) : pvt_services(services) {}

  // Always true: a file that cannot be deleted is only logged.
  bool Clean(install::PatchEntry& entry);
  void RemoveServiceFile(install::PatchEntry& entry);

 private:
  void pvt_Delete(const qx::String& game, qx::String relative);

  const install::Services pvt_services;
};
