/*
 * Answers what the actions ask of a run's context and settles what happens when a service was not
 * set. A missing live view, event sink or launcher control is replaced by a silent one, while
 * missing preferences, torrent session or protected files throw. FromPreferences builds a context
 * that owns its live view, and ForRun derives a copy that reads through the run's installed
 * versions.
 */
#include "Actions/Run/UpdateContext.h"

#include "Actions/Run/InstalledVersions.h"
#include "Actions/Run/LauncherControl.h"
#include "Actions/Run/PreferencesSettings.h"
#include "Actions/Run/UpdateEvents.h"
#include "Base/qxAlert.h"
#include "Platform/Paths.h"

using qx::String;

namespace {

// What a context without a live view sees: nothing recorded, nothing asked.
class NothingRecorded final : public LiveSettings {
 public:
  // Both sources, no language, no automatic update.
  TRANSPORT_TYPE Transport() const override { return TRANSPORT_COMBINED; }
  String Language() const override { return String(); }
  qx::utils::AUTO_UPDATE_TYPE AutoUpdate() const override { return qx::utils::AUTO_UPDATE_DEFAULT_DISABLED; }
  bool ForceUpdaters() const override { return false; }
  bool ApplyUpdates() const override { return false; }
  String CurrentPart() const override { return String(); }
  bool IsCompleted(const String&) const override { return false; }
  String InstalledVersion(const String&) const override { return String(); }
  bool ReachedAppType() const override { return false; }
  bool AppTypeMovesForward() const override { return false; }
  bool IntegrityRequested(const String&) const override { return false; }
  bool IntegrityStarted(const String&) const override { return false; }
  bool IntegrityRecoveryShown() const override { return false; }
  qx::utils::AUTO_UPDATE_TYPE AutoUpdateType() const override { return qx::utils::AUTO_UPDATE_DEFAULT_DISABLED; }
  String ChainTarget() const override { return String(); }
  UpdaterChains Chains() const override { return UpdaterChains(); }
  String ChainCaption(const String&) const override { return String(); }
};

}  // namespace

const LiveSettings& UpdateContext::Live() const {
  // One stateless object serves every context without a view, and being static it keeps the
  // returned reference valid.
  static const NothingRecorded nothing;
  return live != nullptr ? *live : nothing;
}

// Tests the pointer itself instead of going through Live(), whose fallback would answer
// TRANSPORT_COMBINED and hide the transport the run started with.
TRANSPORT_TYPE UpdateContext::TransportNow() const { return live != nullptr ? live->Transport() : fetch.transport; }

String UpdateContext::PartFolder(const String& part) const {
  const auto suffix = partSuffixes.find(part);
  // With workFolder "work", part "ru", suffix "_x" and "/" as separator this gives "work/ru_x/"; a
  // part without a suffix gives "work/ru/".
  return String::Format(L"%s%s%s%s%s", workFolder, qx::platform::kPathSeparatorText, part,
                        suffix != partSuffixes.end() ? suffix->second : String(), qx::platform::kPathSeparatorText);
}

FetchSettings UpdateContext::FetchFor(bool privatePtp) const {
  FetchSettings settings = fetch;
  // The flag can only be tightened: an upload already forbidden stays so when privatePtp is false.
  // The change is made on a copy, leaving fetch as it was.
  settings.forbidUpload = settings.forbidUpload || privatePtp;
  return settings;
}

PreferencesWriter UpdateContext::Writer() const {
  if (!preferences) QX_THROW_USR(L"The update run has no preferences");
  // pvt_versions is null unless the context came from ForRun or a copy of such a context; the
  // writer then has no versions to keep in step.
  return PreferencesWriter(*preferences, preferencesFile, pvt_versions);
}

UpdateEvents& UpdateContext::Events() const { return events != nullptr ? *events : UpdateEvents::Silent(); }

LauncherControl& UpdateContext::Control() const {
  static SilentControl silent;
  return control != nullptr ? *control : silent;
}

qx::ptp::Torrents& UpdateContext::TorrentSession() const {
  if (torrents == nullptr) QX_THROW_USR(L"The update run has no torrent session");
  return *torrents;
}

ProtectedFiles& UpdateContext::KeptFiles() const {
  if (protectedFiles == nullptr) QX_THROW_USR(L"The update run has no protected update files");
  return *protectedFiles;
}

UpdateContext UpdateContext::ForRun(InstalledVersions& versions) const {
  // The copy also shares pvt_preferencesView, so the view made by FromPreferences stays alive
  // although live no longer points to it.
  UpdateContext context = *this;
  context.live = &versions;
  context.pvt_versions = &versions;
  return context;
}

UpdateContext UpdateContext::FromPreferences(qx::utils::PreferencesRef preferences,
                                             const qx::utils::PathVariables& paths, const String& diffFolder) {
  auto view = std::make_shared<const PreferencesLiveSettings>(preferences);
  UpdateContext context(ReadUpdateSettings(preferences, paths, diffFolder), view.get());
  context.preferences = preferences;
  // live already holds this object's address, which moving the shared pointer does not change.
  // Without this owner the view would end with the function and leave live dangling.
  context.pvt_preferencesView = std::move(view);
  return context;
}
