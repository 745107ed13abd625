#pragma once
// What an update run hands the actions it makes: the settings the run started with
// (folders, transport, the update service's addresses, the selected chain, the
// limits), the live view of the few settings that may change while it goes, and the
// run's services (its events, the launcher's control, the torrent session, the
// protected files, the writer).
// Made once per run by the run's owner, so that the actions read no preference by
// name and a run keeps the values it started with (a change of any of them stops
// the run, and the next run makes a new context).
#include <memory>
#include <optional>

#include "Actions/Run/FetchSettings.h"
#include "Actions/Run/LiveSettings.h"
#include "Actions/Run/PreferencesWriter.h"
#include "Actions/Run/UpdateSettings.h"
#include "Base/qxString.h"
#include "Config/qxPreferencesRef.h"

namespace qx::utils {
class PathVariables;
}

class InstalledVersions;
class LauncherControl;
class ProtectedFiles;
class UpdateEvents;
namespace qx::ptp {
class Torrents;
}

struct UpdateContext : UpdateSettings {
  UpdateContext() = default;
  explicit UpdateContext(UpdateSettings settings, const LiveSettings* liveSettings = nullptr)
      : UpdateSettings(std::move(settings)), live(liveSettings) {}

  qx::String installId;  // the installation's id, as the statistics know it: set by the run's owner
  // The preferences the run's writer changes: the run's owner's (the process's in
  // the application). A run without them must not reach a change of the preferences.
  std::optional<qx::utils::PreferencesRef> preferences;
  // The settings that may change while the run goes: the run's owner's view, which
  // must outlive the run. Without one, the context answers from the settings above
  // (the transport) or as nothing is recorded.
  const LiveSettings* live = nullptr;
  // Where the actions report what happens: the run's presenter, set when the run begins.
  UpdateEvents* events = nullptr;
  // What the actions ask of the launcher itself (its restart, the main window's
  // handle): the run's owner's, set when the run begins.
  LauncherControl* control = nullptr;
  // The torrent session the run's torrent downloads go through: the run's owner's,
  // set when the run begins. A run without one must not reach a torrent download.
  qx::ptp::Torrents* torrents = nullptr;
  // The update files' names that the clearing of old update files spares: the run's
  // owner's set, which every run of the process adds to. A run without one must not
  // reach the update query or the clearing.
  ProtectedFiles* protectedFiles = nullptr;

  // The live view; without one, a view with nothing recorded.
  const LiveSettings& Live() const;
  // The transport as it is now: the live view's, else the one the run started with.
  TRANSPORT_TYPE TransportNow() const;
  // Where the actions' changes of the preferences go; a run's versions follow them.
  // Without preferences, an error is thrown.
  PreferencesWriter Writer() const;
  // The run's events; an action made outside a run reports nowhere.
  UpdateEvents& Events() const;
  // The launcher's control; an action made outside a run asks nothing of the launcher.
  LauncherControl& Control() const;
  // The run's torrent session; without one, an error is thrown.
  qx::ptp::Torrents& TorrentSession() const;
  // The protected update files; without a set, an error is thrown.
  ProtectedFiles& KeptFiles() const;
  // The part's folder under workFolder, ending with a separator.
  qx::String PartFolder(const qx::String& part) const;
  // The fetch settings; with privatePtp the session uploads nothing.
  FetchSettings FetchFor(bool privatePtp) const;

  // A run's context: the versions are the run's (they must outlive the run's
  // actions), read through them and kept by the writer.
  UpdateContext ForRun(InstalledVersions& versions) const;

  // The context of a run from the preferences and the path store as they are now,
  // with a live view over those preferences and a writer that changes them.
  static UpdateContext FromPreferences(qx::utils::PreferencesRef preferences, const qx::utils::PathVariables& paths,
                                       const qx::String& diffFolder = qx::String());

 private:
  InstalledVersions* pvt_versions = nullptr;
  // The live view FromPreferences made; shared by the copies of the context.
  std::shared_ptr<const LiveSettings> pvt_preferencesView;
};
