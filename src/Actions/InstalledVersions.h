#pragma once
// The installed version of each part as one update run knows it: read once when the
// run starts, then changed only where the run itself writes a part's version to the
// preferences (a part completed, an updater module or an integrity check that leaves
// the version unknown). The run and every copy of its context share one object;
// its own lock guards it, for the install worker writes while the run reads.
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "Base/qxString.h"

class InstalledVersions {
 public:
  // read(part): the part's version as the preferences hold it when the run starts.
  template <typename Read>
  InstalledVersions(const std::vector<qx::String>& parts, Read&& read) {
    for (const qx::String& part : parts) pvt_versions.emplace(part, read(part));
  }
  InstalledVersions(const InstalledVersions&) = delete;
  InstalledVersions& operator=(const InstalledVersions&) = delete;

  // Nothing for a part the run did not read.
  std::optional<qx::String> Find(const qx::String& part) const;
  // The part's version from now on (a part the run did not read is added).
  void Set(const qx::String& part, const qx::String& version);

 private:
  mutable std::mutex pvt_lock;
  std::map<qx::String, qx::String> pvt_versions;
};
