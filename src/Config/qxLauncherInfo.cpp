/*
 * Holds the launcher's preferences in memory and carries out the operations on them, from setting
 * defaults to loading, saving and building the support link. A load reads the text under the file
 * lock and hands it to a LauncherInfoReader, which overlays what it finds on the current values. A
 * save refreshes the selected target, has LauncherInfoWriter build a tree and passes that to the
 * virtual Write. Defaults therefore have to be set before a load, since a value the file lacks
 * keeps what it had.
 */
#include "Config/qxLauncherInfo.h"

#include <algorithm>

#include "Base/AutoUpdateType.h"
#include "Base/qxAlert.h"
#include "Base/qxLog.h"
#include "Base/qxTextHelpers.h"
#include "Config/qxLanguageSettler.h"
#include "Config/qxLauncherInfoFile.h"
#include "Config/qxLauncherInfoReader.h"
#include "Config/qxLauncherInfoSingle.h"
#include "Config/qxLauncherInfoWriter.h"
#include "Config/qxLocalizedResources.h"

namespace qx::utils {
namespace {

// Stands for a version that is not recorded, and for an install mode that does not count as known.
constexpr const wchar_t* kUnknown = L"unknown";

// One table serves both directions, so a word and its flag cannot drift apart between reading and
// naming.
struct PatchModeWord {
  std::uint32_t flag;
  const wchar_t* word;
};

constexpr PatchModeWord kPatchModeWords[] = {
    {OPTION_DEFAULT, L"default"},
    {OPTION_FORCE_BINDIFFS, L"force_bindiffs"},
    {OPTION_FORCE_UPDATERS, L"force_updaters"},
    {OPTION_APPLY_UPDATES, L"apply_updates"},
};

bool IsWebAddress(const String& url) {
  String lower = url;
  lower.MakeLower();
  return lower.rfind(L"http://", 0) == 0 || lower.rfind(L"https://", 0) == 0;
}

}  // namespace

// The fallback lets a caller tell an unknown word from "default", whose flag 0 is a valid result;
// the reader passes 0xFFFFFFFF for that.
std::uint32_t PatchModeFromText(const String& word, std::uint32_t fallback) {
  if (word.empty()) return OPTION_DEFAULT;
  for (const PatchModeWord& entry : kPatchModeWords) {
    if (word == entry.word) return entry.flag;
  }
  return fallback;
}

// Flags are not split here: 0x3000, two flags together, matches no row and gives the empty text.
String PatchModeName(std::uint32_t flag) {
  for (const PatchModeWord& entry : kPatchModeWords) {
    if (flag == entry.flag) return entry.word;
  }
  return String();
}

// The words "a" and "b" give ";a;b". The leading separator lets the result follow another word
// directly, and ';' is one of the separators the reader splits at.
String LauncherInfo::Options::TargetsToText() const {
  String text;
  for (const String& word : pvt_targets) text += L";" + word;
  return text;
}

LauncherInfo::LauncherInfo() = default;

// The rows come first because the chain selection below takes selected_target from them.
void LauncherInfo::SetDefaults() {
  using namespace columns;
#define QX_SETTING_DEFAULT(type, key, def, ...) ApplyDefault(pvt_settings.key, def);
  QX_PREFERENCES_FILE(QX_SETTING_DEFAULT, QX_PREFERENCES_SKIP, QX_PREFERENCES_SKIP)
#undef QX_SETTING_DEFAULT
  pvt_protocolVersion = 4;
  // These stay in force until a file supplies a well-formed list that is not empty, which replaces
  // them whole.
  pvt_autoUpdateDelays = {3600, 7200, 14400, 43200};
  pvt_content.SelectInitialChain(Content::StringSet(), pvt_settings.selected_target);
  pvt_launchConfig.SetSupportedTypes(LaunchConfig::NameSet());
  for (const String& part : pvt_content.GetAllParts()) SetValue(part, kUnknown);
}

AUTO_UPDATE_TYPE LauncherInfo::GetAutoUpdateType() const {
  return static_cast<AUTO_UPDATE_TYPE>(ClampAutoUpdateType(static_cast<std::uint32_t>(pvt_settings.auto_update)));
}

String LauncherInfo::GetValue(const String& part) const {
  const auto it = pvt_versions.find(part);
  return it == pvt_versions.end() ? String(kUnknown) : it->second;
}

void LauncherInfo::SetValue(const String& part, const String& version) { pvt_versions[part] = version; }

bool LauncherInfo::HasKnownValue() const {
  return !pvt_settings.install_mode.empty() && pvt_settings.install_mode != kUnknown;
}

std::shared_ptr<LauncherInfo> LauncherInfo::Snapshot() const {
  // Copies the LauncherInfo part only, also when this is the single instance.
  return std::make_shared<LauncherInfo>(static_cast<const LauncherInfo&>(*this));
}

// The qualified assignment replaces only the LauncherInfo part, so members of a derived object
// keep their values. A null snapshot changes nothing.
void LauncherInfo::CopyFrom(std::shared_ptr<LauncherInfo> snapshot) {
  if (snapshot) LauncherInfo::operator=(*snapshot);
  snapshot.reset();
}

std::optional<String> LauncherInfo::GetCustomerSupportLink(std::int32_t kind) const {
  if (kind < 1 || kind > 3) return std::nullopt;
  String url;
  String lang;
  {
    // Both texts are copied under the lock, so the log call, the text lookup and the formatting
    // run without it.
    auto lock = LauncherInfoSingle::GetLocked();
    url = pvt_settings.customer_support_service_url;
    lang = pvt_settings.lang;
  }
  if (url.empty()) return std::nullopt;
  // The address comes from a file the user can edit and ends up inside a script
  // call in the page: only web addresses, and escaped for both.
  if (!IsWebAddress(url)) {
    Log(LOG_WARNING, String::Format(L"Customer support link is not an http(s) address and is not shown: %s", url));
    return std::nullopt;
  }
  const String text = LocalizedResources::Instance().GetText(L"CUSTOMER_SUPPORT_LINK_TEXT", lang, L"en");
  // The order matters: a browser decodes the HTML attribute first and parses the script after
  // that, so the script escaping has to be the inner layer.
  const String target = EscapeHtml(EscapeScriptString(url));
  return String::Format(L"<a class=\"%s\" href=\"javascript: void(0);\" onclick=\"cmd_onNavigate('%s')\">%s</a>",
                        L"customer_support_link", target, text);
}

bool LauncherInfo::IsListedLang(const wchar_t* code) const {
  if (!code || !*code) return false;
  return std::find(pvt_supportedLangs.begin(), pvt_supportedLangs.end(), String(code)) != pvt_supportedLangs.end();
}

void LauncherInfo::FilterLangs(const String& path) { LanguageSettler(*this).Settle(path); }

// The launch counter is stored before the file is touched, so it stays stored when writing fails.
// An exception from that first step is outside the try block and reaches the caller unchanged.
void LauncherInfo::Save(const String& path) {
  StoreLaunchCount(pvt_launchCount);
  try {
    // The target of this object's own chain: the process's preferences may not be these.
    pvt_settings.selected_target = Content::GetTargetOfChain(*this);
    Write(path, LauncherInfoWriter(*this).BuildTree());
  } catch (...) {
    Log(LOG_ERROR, String::Format(L"Save config file: path=\"%s\"", path));
    throw UsrException(L"Save config file", path, 0, nullptr);
  }
}

void LauncherInfo::Write(const String& path, const boost::property_tree::wptree& tree) {
  LauncherInfoWriter::WriteFile(path, tree);
}

// Each call gets a reader of its own, because the reader gathers the keys taken and the elements
// refused of one document.
std::int32_t LauncherInfo::LoadFromData(const String& path, const String& data) {
  return LauncherInfoReader(*this, path).Read(data);
}

std::int32_t LauncherInfo::ReadFile(const String& path, String& text, std::int32_t* found, String* error) {
  return LauncherInfoFile::Read(path, text, found, error);
}

std::int32_t LauncherInfo::Load(const String& path) {
  String text;
  if (ReadFile(path, text, nullptr, nullptr) == 0) return 0;
  return LoadFromData(path, text);
}

bool LauncherInfo::LockedRename(const wchar_t* source, const wchar_t* destination,
                                const SYS_FILE_CALLBACK& callback) {
  return LauncherInfoFile::LockedRename(source, destination, callback);
}

}  // namespace qx::utils
