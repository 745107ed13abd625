#pragma once
// What an update run hands the actions it makes: the folders they work in, the
// transport, the update service's addresses, the selected chain and the limits.
// Made once per run from the preferences and the path store, so that the actions
// read neither for these and a run keeps the values it started with (a change of
// any of them stops the run, and the next run makes a new context).
#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "Base/qxString.h"
#include "Config/qxLauncherInfo.h"

struct UpdateContext {
  qx::String gameFolder;   // WORKING_DIR_UNC, without trailing separators
  qx::String patchFolder;  // PATCH_PATH: the volume files
  qx::String workFolder;   // PATCH_WORK_PATH: a folder per part, holding its update.xml and packages
  qx::String diffFolder;   // where the diff library lies, with its trailing separator; empty: the program's folder
  TRANSPORT_TYPE transport = TRANSPORT_COMBINED;
  std::list<qx::String> serviceUrls;  // the update service's addresses, in the order they are tried
  std::vector<qx::String> chain;      // the parts of the selected chain, in chain order
  // "_<language>" for each part whose content depends on the language.
  std::map<qx::String, qx::String> partSuffixes;
  std::int32_t unpackThreads = 1;  // extraction threads per package

  // The part's folder under workFolder, ending with a separator.
  qx::String PartFolder(const qx::String& part) const;
  // The volume file's path in patchFolder.
  qx::String VolumePath(const qx::String& name) const;

  // The context of a run from the preferences and the path store as they are now.
  static UpdateContext FromPreferences(const qx::String& diffFolder = qx::String());
};
