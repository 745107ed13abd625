/*
 * Keeps a run's own map of part versions under a lock, filled once from the view beneath, which
 * afterwards answers only for parts the map lacks.
 */
#include "Actions/Run/InstalledVersions.h"

InstalledVersions::InstalledVersions(const std::vector<qx::String>& parts, const LiveSettings& beneath)
    : pvt_beneath(beneath) {
  for (const qx::String& part : parts) pvt_versions.emplace(part, beneath.InstalledVersion(part));
}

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

qx::String InstalledVersions::InstalledVersion(const qx::String& part) const {
  // An empty version in the map still counts as found; Find releases the lock before the view is
  // asked.
  if (std::optional<qx::String> version = Find(part)) return *version;
  return pvt_beneath.InstalledVersion(part);
}
