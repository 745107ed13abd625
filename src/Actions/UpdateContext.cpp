/*
 * Builds the settings of an update run and answers the actions' questions about them.
 * FromPreferences copies paths and preferences into plain fields, which later changes of the
 * preferences do not reach, and installs two functions that go back to the live preferences under
 * their lock. ReadNow is the way to those moment values: the run's own versions come first, then
 * the provider, then the transport the run started with. The sink, torrent session, protected
 * files and versions are not filled in here; the owner has to set the session and the files before
 * an action asks for them, or the accessors throw.
 */
#include "Actions/UpdateContext.h"

#include <cwchar>
#include <string>
#include <thread>

#include "Actions/FetchChain.h"
#include "Actions/UpdateEvents.h"
#include "Archive/ExtractionPool.h"
#include "Base/qxAlert.h"
#include "Base/qxPathVariables.h"
#include "Config/qxContent.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Platform/Paths.h"

using qx::String;

namespace {

String PathOrEmpty(const wchar_t* path) { return path != nullptr ? String(path) : String(); }

// The settings as the preferences hold them; with seeding off the session uploads nothing.
FetchSettings ReadFetchSettings(const qx::utils::LauncherInfo& preferences) {
  FetchSettings settings;
  settings.transport = preferences.GetLauncherTransport();
  settings.speedLimit = preferences.GetDownloadingSpeedLimit();
  settings.forbidUpload = preferences.GetSeedingMode() == SEEDING_OFF;
  settings.torrentPort = preferences.GetTorrentPort();
  settings.connectionsLimit = preferences.GetConnectionsLimit();
  return settings;
}

constexpr const wchar_t* kTransportName = L"launcher_transport";

String YesOrNo(bool yes) { return yes ? L"1" : L"0"; }

// Whether the app type the completed parts reach lies further along the chain
// than the active one.
bool ReachedAppTypeMovesForward(const qx::Content& content) {
  const String reached = content.GetReachedPart();
  if (reached.empty()) return false;
  const String appType = content.GetPart(reached).GetAppType();
  const String active = content.GetActiveAppType();
  if (appType.empty() || appType == active) return false;
  // With no active app type, or still the initial one, a different reached type counts as forward
  // without comparing places. Otherwise the parts' places in the chain decide: reached at index 3
  // with the active type's part at 1 gives true, the reverse gives false.
  if (active.empty() || active == content.GetInitialAppType()) return true;
  return content.GetPartIndex(reached) > content.GetPartIndex(content.GetPartForAppType(active));
}

// The part of a "<part><suffix>" name; empty when the name does not end so.
String PartOf(const String& name, const wchar_t* suffix) {
  const std::size_t length = std::wcslen(suffix);
  // The name must be longer than the suffix, so "_ver" alone yields no part. For "game_ver" the
  // last 4 of 8 characters match and the first 4, "game", are returned.
  if (name.size() <= length || name.compare(name.size() - length, std::wstring::npos, suffix) != 0) return String();
  return String(name.substr(0, name.size() - length));
}

String ReadPreference(const String& name) {
  // The lock is taken anew on each call, so two values read one after the other may come from
  // different states of the preferences.
  auto prefs = qx::utils::LauncherInfoSingle::GetLocked();
  const qx::Content& content = prefs->GetChainsConfig();
  if (name == kTransportName) return String::Format(L"%d", static_cast<int>(prefs->GetLauncherTransport()));
  // Has to stand before the "_ver" suffix test below, which would take this name for the version
  // of a part called "protocol".
  if (name == L"protocol_ver") return String::Format(L"%d", prefs->GetProtocolVersion());
  if (name == L"lang") return prefs->GetLang();
  if (name == L"force_updaters") return YesOrNo(prefs->GetOptions().HasFlags(OPTION_FORCE_UPDATERS));
  if (name == L"apply_updates") return YesOrNo(prefs->GetOptions().HasFlags(OPTION_APPLY_UPDATES));
  if (name == L"current_part") return content.GetCurrentPart();
  if (name == L"auto_update_type") return String::Format(L"%d", static_cast<std::int32_t>(prefs->GetAutoUpdateType()));
  if (name == L"auto_update") return String::Format(L"%d", static_cast<std::int32_t>(prefs->GetAutoUpdate()));
  if (name == L"updater_public_key") return prefs->GetUpdaterPublicKey();
  if (name == L"reached_app_type") return YesOrNo(content.HasReachedAppType());
  if (name == L"app_type_moves_forward") return YesOrNo(ReachedAppTypeMovesForward(content));
  if (const String part = PartOf(name, L"_completed"); !part.empty()) return YesOrNo(content.IsPartCompleted(part));
  if (const String part = PartOf(name, L"_ver"); !part.empty()) return prefs->GetValue(part);
  // An unknown name reads as empty: IsTrueNow then says no, and TransportNow keeps the run's
  // transport.
  return String();
}

void ReadChains(const UpdateContext::ChainsReader& read) {
  auto prefs = qx::utils::LauncherInfoSingle::GetLocked();
  // The lock lasts while read runs, so the callback should copy what it needs and not keep the
  // reference.
  read(prefs->GetChainsConfig());
}

}  // namespace

String UpdateContext::PartFolder(const String& part) const {
  const auto suffix = partSuffixes.find(part);
  // With the suffix "_en", part "data" gets the folder "data_en" under workFolder; a part missing
  // from partSuffixes gets plain "data".
  return String::Format(L"%s%s%s%s%s", workFolder, qx::platform::kPathSeparatorText, part,
                        suffix != partSuffixes.end() ? suffix->second : String(), qx::platform::kPathSeparatorText);
}

String UpdateContext::VolumePath(const String& name) const {
  return FetchChain::FilePath(patchFolder, name);
}

FetchSettings UpdateContext::FetchFor(bool privatePtp) const {
  FetchSettings settings = fetch;
  // This can only add the ban on uploads: a false privatePtp does not lift one that came from
  // seeding being off.
  settings.forbidUpload = settings.forbidUpload || privatePtp;
  return settings;
}

UpdateEvents& UpdateContext::Events() const { return events != nullptr ? *events : UpdateEvents::Silent(); }

qx::ptp::Torrents& UpdateContext::TorrentSession() const {
  if (torrents == nullptr) QX_THROW_USR(L"The update run has no torrent session");
  return *torrents;
}

ProtectedFiles& UpdateContext::KeptFiles() const {
  if (protectedFiles == nullptr) QX_THROW_USR(L"The update run has no protected update files");
  return *protectedFiles;
}

String UpdateContext::ReadNow(const String& name) const {
  if (versions) {
    const String part = PartOf(name, L"_ver");
    if (!part.empty()) {
      // A part the run holds no version of falls through to the provider; so does "protocol_ver",
      // which is cut to "protocol" here, unless a part of that name is held.
      if (std::optional<String> version = versions->Find(part)) return *version;
    }
  }
  if (provider) return provider(name);
  if (name == kTransportName) return String::Format(L"%d", static_cast<int>(transport));
  return String();
}

void UpdateContext::RecordVersion(const String& part, const String& version) const {
  // ReadNow asks these versions before the preferences, so without this step it could go on giving
  // the version from before the write.
  if (versions) versions->Set(part, version);
}

TRANSPORT_TYPE UpdateContext::TransportNow() const {
  const String text = ReadNow(kTransportName);
  // std::stoi throws on text that does not start with a number, so a provider must give the
  // transport as a decimal number or as an empty string.
  return text.empty() ? transport : static_cast<TRANSPORT_TYPE>(std::stoi(static_cast<const std::wstring&>(text)));
}

void UpdateContext::ReadChainsNow(const ChainsReader& read) const {
  if (chains) chains(read);
}

UpdateContext UpdateContext::FromPreferences(const String& diffFolder) {
  UpdateContext context;
  const qx::utils::PathVariables& paths = qx::utils::PathVariables::Instance();
  context.gameFolder = PathOrEmpty(paths.GetWorkingDirUnc());
  // The size test leaves a lone separator in place, so a root folder does not become an empty
  // path; two trailing separators are both removed.
  while (context.gameFolder.size() > 1 && context.gameFolder.back() == qx::platform::kPathSeparator)
    context.gameFolder.pop_back();
  context.workingDir = PathOrEmpty(paths.GetWorkingDir());
  context.patchFolder = PathOrEmpty(paths.GetPatchPath());
  context.workFolder = PathOrEmpty(paths.GetPatchWorkPath());
  context.diffFolder = diffFolder;
  context.clientFile = PathOrEmpty(paths.GetClientFile());
  context.clientPath = PathOrEmpty(paths.GetClientFilePath());
  context.preferencesFile = PathOrEmpty(paths.GetLauncherInfoFilePath());
  std::int32_t maxConcurrency = 1;
  {
    // One lock covers the whole block, so the values copied in it belong to the same state of the
    // preferences; it is released before the thread count is worked out.
    auto prefs = qx::utils::LauncherInfoSingle::GetLocked();
    context.fetch = ReadFetchSettings(*prefs);
    context.transport = context.fetch.transport;
    const auto& urls = prefs->GetPatchInfoUrls();
    context.serviceUrls.assign(urls.begin(), urls.end());
    const qx::Content& content = prefs->GetChainsConfig();
    context.chain = content.GetChainParts();
    context.startPart = content.GetCurrentPart();
    context.systemPart = content.GetSystemPart();
    context.statsPart = content.GetStatsPart();
    const qx::Content::StringList kept = content.GetKeptParts();
    context.keptParts.assign(kept.begin(), kept.end());
    // Parts outside the chain have no language of their own.
    for (const String& part : context.chain) {
      if (content.GetPart(part).has_lang) context.partSuffixes[part] = String::Format(L"_%s", prefs->GetLang());
    }
    context.lang = prefs->GetLang();
    maxConcurrency = prefs->GetMaxConcurrency();
  }
  context.provider = ReadPreference;
  context.chains = ReadChains;
  // hardware_concurrency() may return 0 when the count is unknown, and that value is passed on as
  // it is.
  context.unpackThreads =
      qx::archive::ComputeExtractThreads(static_cast<std::int32_t>(std::thread::hardware_concurrency()), maxConcurrency);
  return context;
}
