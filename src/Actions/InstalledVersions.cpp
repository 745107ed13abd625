/*
 * Each call holds the lock until its copy or change is complete, so a reader never sees a
 * half-written version.
 */
#include "Actions/InstalledVersions.h"

std::optional<qx::String> InstalledVersions::Find(const qx::String& part) const {
  std::lock_guard lock(pvt_lock);
  const auto found = pvt_versions.find(part);
  if (found == pvt_versions.end()) return std::nullopt;
  return found->second;
}

void InstalledVersions::Set(const qx::String& part, const qx::String& version) {
  std::lock_guard lock(pvt_lock);
  pvt_versions[part] = version;
}
