#pragma once
// The settings an update run starts with, each with its own type: the folders from
// the path store, the transport and the limits, the update service's addresses and
// the selected chain with its parts, from the preferences. The run's owner reads
// them once when the run starts; a change of any of them stops the run, and the
// next run reads them again. What the run must see change while it goes is read
// through LiveSettings instead.
#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <vector>

#include "Actions/Run/FetchSettings.h"
#include "Base/qxString.h"

struct UpdateSettings {
  qx::String gameFolder;   // WORKING_DIR_UNC, without trailing separators
  qx::String workingDir;   // WORKING_DIR as the path store holds it
  qx::String patchFolder;  // PATCH_PATH: the volume files
  qx::String workFolder;   // PATCH_WORK_PATH: a folder per part, holding its update.xml and packages
  qx::String diffFolder;   // where the diff library lies, with its trailing separator; empty: the program's folder
  qx::String clientFile;       // CLIENT_FILE: the game program's name
  qx::String clientPath;       // CLIENT_FILE_PATH
  qx::String preferencesFile;  // LAUNCHER_INFO_FILE_PATH
  // The transport, speed limit and torrent session settings, for a part that is not private.
  FetchSettings fetch;
  std::list<qx::String> serviceUrls;  // the update service's addresses, in the order they are tried
  std::vector<qx::String> chain;      // the parts of the selected chain, in chain order
  std::vector<qx::String> keptParts;  // the parts whose update data the run keeps
  qx::String systemPart;              // the chain's first part that updates the launcher
  std::set<qx::String> systemParts;   // every part of the chain that updates the launcher
  qx::String statsPart;               // the chain's part whose versions the statistics report
  // "_<language>" for each part whose content depends on the language.
  std::map<qx::String, qx::String> partSuffixes;
  qx::String lang;       // the interface language
  qx::String startPart;  // the part the chain is at when the run starts
  std::int32_t protocolVersion = 0;  // the update service's protocol the queries speak
  qx::String updaterPublicKey;       // what the updater modules' signatures are checked with
  std::int32_t unpackThreads = 1;    // extraction threads per package

  // The part updates the launcher (a part of the chain marked so).
  bool IsSystemPart(const qx::String& part) const { return systemParts.count(part) != 0; }
  // The part's versions are the ones the statistics report.
  bool IsStatsPart(const qx::String& part) const { return part == statsPart; }
  // The part's content depends on the language.
  bool IsLanguagePart(const qx::String& part) const { return partSuffixes.count(part) != 0; }
};
