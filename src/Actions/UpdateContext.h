#pragma once
// What an update run hands the actions it makes: the folders they work in, the
// transport, the update service's addresses, the selected chain, the limits and the
// torrent session.
// Made once per run from the preferences and the path store, so that the actions
// read neither for these and a run keeps the values it started with (a change of
// any of them stops the run, and the next run makes a new context).
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <vector>

#include "Actions/FetchSettings.h"
#include "Actions/InstalledVersions.h"
#include "Base/qxString.h"
#include "Config/qxContent.h"
#include "Config/qxLauncherInfo.h"

class ProtectedFiles;
class UpdateEvents;
namespace qx::ptp {
class Torrents;
}

struct UpdateContext {
  qx::String gameFolder;   // WORKING_DIR_UNC, without trailing separators
  qx::String workingDir;   // WORKING_DIR as the path store holds it
  qx::String patchFolder;  // PATCH_PATH: the volume files
  qx::String workFolder;   // PATCH_WORK_PATH: a folder per part, holding its update.xml and packages
  qx::String diffFolder;   // where the diff library lies, with its trailing separator; empty: the program's folder
  qx::String clientFile;       // CLIENT_FILE: the game program's name
  qx::String clientPath;       // CLIENT_FILE_PATH
  qx::String preferencesFile;  // LAUNCHER_INFO_FILE_PATH
  TRANSPORT_TYPE transport = TRANSPORT_COMBINED;
  // The transport, speed limit and torrent session settings, for a part that is not private.
  FetchSettings fetch;
  std::list<qx::String> serviceUrls;  // the update service's addresses, in the order they are tried
  std::vector<qx::String> chain;      // the parts of the selected chain, in chain order
  std::vector<qx::String> keptParts;  // the parts whose update data the run keeps
  qx::String systemPart;              // the chain's part that updates the launcher
  qx::String statsPart;               // the chain's part whose versions the statistics report
  // "_<language>" for each part whose content depends on the language.
  std::map<qx::String, qx::String> partSuffixes;
  qx::String lang;  // the interface language
  qx::String startPart;  // the part the chain is at when the run starts
  qx::String installId;  // the installation's id, as the statistics know it: set by the run's owner
  std::int32_t unpackThreads = 1;  // extraction threads per package
  // Reads a preference again, by its name, for a step that wants the value of the
  // moment rather than the one the run started with. Known names: "launcher_transport",
  // "protocol_ver", "lang", "<part>_ver" (the part's installed version), and the
  // yes-or-no ones ("1" or "0"): "force_updaters" (the option), "<part>_completed",
  // "reached_app_type" (the completed parts reach the chain's app type),
  // "app_type_moves_forward" (the app type they reach lies beyond the active one) and
  // "apply_updates" (the option); for the updater modules "current_part",
  // "auto_update_type" and "auto_update" (as decimal numbers) and "updater_public_key".
  std::function<qx::String(const qx::String& name)> provider;
  // Where the actions report what happens: the run's presenter, set when the run begins.
  UpdateEvents* events = nullptr;
  // The torrent session the run's torrent downloads go through: the run's owner's,
  // set when the run begins. A run without one must not reach a torrent download.
  qx::ptp::Torrents* torrents = nullptr;
  // The update files' names that the clearing of old update files spares: the run's
  // owner's set, which every run of the process adds to. A run without one must not
  // reach the update query or the clearing.
  ProtectedFiles* protectedFiles = nullptr;
  // The installed versions of the run this context is given by, when it is a run's:
  // "<part>_ver" is answered from them before the provider is asked.
  std::shared_ptr<InstalledVersions> versions;
  // Reads the chains as they are now, under the preferences' lock, for the updater
  // modules' description of the supported chains.
  using ChainsReader = std::function<void(const qx::Content& chains)>;
  std::function<void(const ChainsReader& read)> chains;

  // The run's events; an action made outside a run reports nowhere.
  UpdateEvents& Events() const;
  // The run's torrent session; without one, an error is thrown.
  qx::ptp::Torrents& TorrentSession() const;
  // The protected update files; without a set, an error is thrown.
  ProtectedFiles& KeptFiles() const;
  // The part's folder under workFolder, ending with a separator.
  qx::String PartFolder(const qx::String& part) const;
  // The volume file's path in patchFolder.
  qx::String VolumePath(const qx::String& name) const;
  // The fetch settings; with privatePtp the session uploads nothing.
  FetchSettings FetchFor(bool privatePtp) const;
  // The named value from the provider; without one, the value the run started with.
  qx::String ReadNow(const qx::String& name) const;
  // Whether the named yes-or-no value is yes now.
  bool IsTrueNow(const qx::String& name) const { return ReadNow(name) == L"1"; }
  // The part's installed version (the run's when the run read it, else the
  // preferences' now), and whether the part is completed now.
  qx::String VersionNow(const qx::String& part) const { return ReadNow(part + L"_ver"); }
  bool IsCompletedNow(const qx::String& part) const { return IsTrueNow(part + L"_completed"); }
  // A part's version just written to the preferences: the run's versions follow it
  // (nothing without a run).
  void RecordVersion(const qx::String& part, const qx::String& version) const;
  // The transport as the preferences hold it now.
  TRANSPORT_TYPE TransportNow() const;
  // Runs read over the chains as they are now; without a reader, nothing runs.
  void ReadChainsNow(const ChainsReader& read) const;

  // The context of a run from the preferences and the path store as they are now.
  static UpdateContext FromPreferences(const qx::String& diffFolder = qx::String());
};
