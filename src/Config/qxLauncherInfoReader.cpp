/*
 * Overlays the preferences with the values of one XML text. The text is parsed first, then a fixed
 * plan of steps runs in the order of the places given to the rows of the preferences file, and at
 * last the elements that were refused are stored for the writer. Steps assign straight into the
 * LauncherInfo and some use what earlier ones took, so the places carry real dependencies. An
 * element that is missing or not accepted leaves the present value alone.
 */
#include "Config/qxLauncherInfoReader.h"

#include <algorithm>
#include <array>
#include <set>
#include <utility>

#include "Base/qxAlert.h"
#include "Base/qxLog.h"
#include "Base/qxSplitText.h"
#include "Config/qxIntegrityOptions.h"
#include "Config/qxLauncherInfoWriter.h"
#include "Config/qxXmlDepth.h"
#include "Config/qxXmlNodeReaders.h"

namespace qx::utils {
namespace {

// The separators of every list in the file.
const String kSeparators = L" \\/|.:,;";

constexpr const wchar_t* kInnerError = L"Inner error!";
constexpr const wchar_t* kAddressesKey = L"patch_info_urls";

}  // namespace

// An exception from any step ends the reading with 0, but values taken before it stay assigned.
// The refused elements come last because they are compared with the settings as this text left
// them.
std::int32_t LauncherInfoReader::Read(const String& data) {
  try {
    pvt_Parse(data);
    for (const Place& place : pvt_Plan()) place.read(*this);
    pvt_KeepRefused();
    return 1;
  } catch (...) {
    return 0;
  }
}

// Each row becomes a place and a function that reads it. The finished table is a static constant,
// so the returned span stays valid after the call.
std::span<const LauncherInfoReader::Place> LauncherInfoReader::pvt_Plan() {
  using namespace columns;
#define QX_READ_SETTING(type, key, def, accepts, written, read, getter, setter)                                  \
  Place{(read).place, [](LauncherInfoReader& reader) {                                                          \
          reader.pvt_ReadSetting<type>(L"" #key, &reader.pvt_info.pvt_settings.key, accepts, written, read); \
        }},
#define QX_READ_ELEMENT(name, read) Place{(read).place, [](LauncherInfoReader& reader) { reader.pvt_Read##name(); }},
#define QX_READ_STEP(read, name) Place{(read).place, [](LauncherInfoReader& reader) { reader.pvt_##name(); }},
  static constexpr auto kPlan = [] {
    std::array places{QX_PREFERENCES_FILE(QX_READ_SETTING, QX_READ_ELEMENT, QX_READ_STEP)};
    // The rows may stand in any order in the list: places 30, 10 and 20 are run as 10, 20, 30. The
    // sorting is done while compiling.
    std::sort(places.begin(), places.end(), [](const Place& a, const Place& b) { return a.place < b.place; });
    return places;
  }();
#undef QX_READ_SETTING
#undef QX_READ_ELEMENT
#undef QX_READ_STEP
  // After sorting, equal places are neighbours, so comparing adjacent rows finds every clash and
  // stops the build.
  static_assert(std::adjacent_find(kPlan.begin(), kPlan.end(),
                                   [](const Place& a, const Place& b) { return a.place == b.place; }) == kPlan.end(),
                "two rows of the preferences file are read at one place");
  return kPlan;
}

template <typename T, typename Accepts>
void LauncherInfoReader::pvt_ReadSetting(const wchar_t* key, T* destination, const Accepts& accepts,
                                         columns::WrittenWhen written, columns::ReadPlace read) {
  NodeValidator<T> validator;
  // Without a check the validator stays empty, so the conversion to T is the only test of the
  // value made here.
  if constexpr (Accepts::kChecks) validator = [accepts](const T& value) { return accepts(value); };
  const auto take = [&](const wchar_t* name) {
    return ReadXmlNodeValue<T>(pvt_document, String::Format(L"/info/%s", name), pvt_path, destination, validator,
                               &pvt_refused);
  };
  // The older name is tried only when the current one gave no value, so the current one wins if a
  // file has both.
  if (!take(key) && (read.older == nullptr || !take(read.older))) return;
  // Recorded under the current key even when the older name supplied the value, so later steps
  // have one name to ask for.
  pvt_taken.insert(key);
  if (written.kind == columns::WrittenWhen::WHEN_TAKEN) pvt_info.pvt_readTimingKeys.insert(key);
}

void LauncherInfoReader::pvt_Parse(const String& data) {
  // The depth is tested first, and a text that fails it never reaches the parser. The parser wants
  // a size in bytes, hence the factor: 10 characters of 2 bytes are 20. An empty text has no root
  // element and counts as invalid, so loading an empty file gives 0 although reading it gave 1.
  const bool parsed = IsXmlDepthAcceptable(data) &&
                      pvt_document.load_buffer(data.data(), data.size() * sizeof(wchar_t), pugi::parse_default,
                                               pugi::encoding_wchar);
  if (!parsed) {
    Log(LOG_WARNING, String::Format(L"Configuration file is not a valid xml document: %s", pvt_path));
    QX_THROW_USR(kInnerError);
  }
}

void LauncherInfoReader::pvt_LogTheSpeedLimit() { LogSpeedLimit(pvt_info.pvt_settings.downloading_speed_limit); }

void LauncherInfoReader::pvt_CheckPeriodFromInstallPeriod() {
  // Files from before the check period had one period for both.
  LauncherSettings& settings = pvt_info.pvt_settings;
  // This set outlives the reader, so a check period taken from a file loaded earlier also prevents
  // the copy. The step has to run after both periods have been read.
  if (!pvt_info.pvt_readTimingKeys.count(L"auto_update_check_period")) {
    settings.auto_update_check_period = settings.auto_update_install_period;
  }
}

void LauncherInfoReader::pvt_LogTheAutoUpdateSettings() {
  const LauncherSettings& settings = pvt_info.pvt_settings;
  LogAutoUpdateSettings(settings.display_auto_update, settings.auto_update, settings.auto_update_check_period,
                        settings.auto_update_install_period);
}

// One malformed number rejects the whole list and the former delays stay. The text "3600;7200"
// replaces them with two.
void LauncherInfoReader::pvt_ReadDelays() {
  bool failed = false;
  const auto delays = SplitText<LauncherInfo::DelayList>(pvt_Text(L"/info/auto_update_delays"), kSeparators, &failed);
  if (failed) {
    Log(LOG_WARNING, String::Format(L"Node /info/auto_update_delays has not a correct type in %s", pvt_path));
  } else if (!delays.empty()) {
    pvt_info.pvt_autoUpdateDelays = delays;
    pvt_info.pvt_readTimingKeys.insert(L"auto_update_delays");
  }
}

void LauncherInfoReader::pvt_ReadChains() {
  const String text = pvt_TextEither(L"/info/supported_chains", L"/info/supported_clients");
  LauncherInfo::StringSet chains = SplitText<LauncherInfo::StringSet>(text, kSeparators);
  // Old names are converted before the set is used, so the selection below sees only the converted
  // ones.
  Content::ConvertLegacyChainSet(chains);
  // The target has to be read before this step, as it takes part in the selection.
  const String& target = pvt_info.pvt_settings.selected_target;
  if (chains.empty() && target.empty()) return;
  // The file named a target but no chains, so the target is chosen from all supported ones.
  if (chains.empty()) {
    for (const String& name : pvt_info.pvt_content.GetSupportedChainNames()) chains.insert(name);
  }
  pvt_info.pvt_content.SelectInitialChain(chains, target);
}

// For a part named "abc" the element is /info/abc_ver. A missing or empty one keeps the version
// already recorded.
void LauncherInfoReader::pvt_ReadVersions() {
  for (const String& part : pvt_info.pvt_content.GetAllParts()) {
    const String version = pvt_Text(String::Format(L"/info/%s_ver", part).c_str());
    if (!version.empty()) pvt_info.SetValue(part, version);
  }
}

// Acts only when this text gave no install_mode_enabled and the install mode is known; an explicit
// value in the file, true or false, is left as it is.
void LauncherInfoReader::pvt_InstallModeFromItsName() {
  if (pvt_Took(L"install_mode_enabled") || !pvt_info.HasKnownValue()) return;
  Log(LOG_INFO, String::Format(L"Node /info/install_mode_enabled was not found in %s, but install_mode exists. "
                               L"Suppose install_mode_enabled is true.",
                               pvt_path));
  pvt_info.SetInstallModeEnabled(true);
}

void LauncherInfoReader::pvt_ReadServiceAddresses() {
  ReadXmlNodeList(pvt_document, L"/info/patch_info_urls/item", pvt_path, &pvt_info.pvt_patchInfoUrls,
                  kMostServiceAddresses, {}, &pvt_refused);
}

void LauncherInfoReader::pvt_ReadLangs() {
  const String text = pvt_TextEither(L"/info/supported_langs", L"/info/supported_content_langs");
  // A list and not a set, because the order counts: the first language is the preferred one when
  // the current language is not listed. The hyphen is no separator, so "pt-BR" stays one code.
  LauncherInfo::StringList langs = SplitText<LauncherInfo::StringList>(text, kSeparators);
  RemoveDuplicates(langs);
  if (!langs.empty()) pvt_info.pvt_supportedLangs = langs;
}

// Integrity words go to the targets and all others are looked up as patch modes:
// "force_bindiffs;apply_updates" gives 0x1000 | 0x4000 = 0x5000. A bad word is logged and skipped
// without spoiling the rest.
void LauncherInfoReader::pvt_ReadOptions() {
  const String text = pvt_Text(L"/info/options");
  if (text.empty()) return;
  std::uint32_t flags = OPTION_DEFAULT;
  LauncherInfo::StringSet targets;
  // Each word is a copy, because the alias mapping below rewrites it in place.
  for (String word : SplitText<LauncherInfo::StringList>(text, kSeparators)) {
    if (IsIntegrityOption(word) || IsIntegrityStartedOption(word)) {
      String error;
      if (ValidateIntegrityOption(word, error, false) || ValidateIntegrityStartedOption(word, error, false)) {
        MapIntegrityOptionAlias(word);
        targets.insert(word);
      } else {
        Log(LOG_WARNING, String::Format(L"Value %s in tag /info/options of %s is invalid integrity option: %s ", word,
                                        pvt_path, error));
      }
      continue;
    }
    // No row of the table has this value, while 0 would be mistaken for the valid word "default".
    const std::uint32_t flag = PatchModeFromText(word, 0xFFFFFFFFu);
    if (flag == 0xFFFFFFFFu) {
      Log(LOG_WARNING, String::Format(L"Value %s in tag /info/options of %s is unknown", word, pvt_path));
    } else {
      flags |= flag;
    }
  }
  // Flags and targets are replaced together, not merged with the former ones, so an option missing
  // from a text that is not empty is switched off.
  pvt_info.pvt_options.GetFlags().Assign(flags);
  pvt_info.pvt_options.SetTargets(targets);
}

void LauncherInfoReader::pvt_ReadLaunchTypes() {
  const auto types = SplitText<LaunchConfig::NameSet>(pvt_Text(L"/info/supported_launch_types"), kSeparators);
  if (!types.empty()) pvt_info.pvt_launchConfig.SetSupportedTypes(types);
}

// Records each refused element with its text, the name of the element before it and what the
// writer would write for that key now.
void LauncherInfoReader::pvt_KeepRefused() {
  if (pvt_refused.empty()) return;
  const std::set<pugi::xml_node> refused(pvt_refused.begin(), pvt_refused.end());
  // Built from the settings after all steps have run, so it shows the values that took the place
  // of the refused ones.
  const boost::property_tree::wptree settings = LauncherInfoWriter(pvt_info).BuildSettingsTree();
  const auto text = [](const pugi::xml_node& node) {
    String value;
    GetXmlNodeText(node, value);
    return value;
  };
  String after;
  bool addressesSeen = false;
  for (const pugi::xml_node& element : pvt_document.child("info").children()) {
    // Comments and loose text are passed over, so they never count as the preceding element.
    if (element.type() != pugi::node_element) continue;
    const String key(element.name());
    // Updated for every element, refused or not: with a, b and c in the file and only c refused,
    // its entry names b. The first element gets an empty name.
    const String previous = std::exchange(after, key);
    RefusedEntries::Entry entry{key, {}, std::nullopt, previous};
    if (key == kAddressesKey) {
      // The addresses are one list, all of whose items the reader took together: the
      // list goes back whole, the addresses that were used with the others.
      if (std::exchange(addressesSeen, true)) continue;
      // The query gathers the items of all address lists in the document. XPath results have no
      // guaranteed order, so sorting restores that of the document.
      pugi::xpath_node_set items = pvt_document.select_nodes("/info/patch_info_urls/item");
      items.sort();
      const bool anyRefused = std::any_of(items.begin(), items.end(),
                                          [&](const pugi::xpath_node& item) { return refused.count(item.node()); });
      // When every address was taken, the writer can produce the list from the settings alone.
      if (!anyRefused) continue;
      for (const pugi::xpath_node& item : items) {
        entry.element.push_back({L"item", boost::property_tree::wptree(text(item.node()))});
      }
    } else if (refused.count(element) != 0) {
      entry.element = boost::property_tree::wptree(text(element));
    } else {
      continue;
    }
    const auto written = settings.find(key);
    // Stays without a value when the writer would write nothing under this key.
    if (written != settings.not_found()) entry.standIn = written->second;
    pvt_info.pvt_refusedEntries.Keep(std::move(entry));
  }
}

// A missing or refused element gives the empty text, which the callers treat as nothing to read; a
// refused one is also noted for pvt_KeepRefused.
String LauncherInfoReader::pvt_Text(const wchar_t* location) {
  String text;
  ReadXmlNodeValue<String>(pvt_document, location, pvt_path, &text, {}, &pvt_refused);
  return text;
}

String LauncherInfoReader::pvt_TextEither(const wchar_t* location, const wchar_t* older) {
  String text;
  // The older element is looked at only when the newer one gave no value.
  if (!ReadXmlNodeValue<String>(pvt_document, location, pvt_path, &text, {}, &pvt_refused)) {
    ReadXmlNodeValue<String>(pvt_document, older, pvt_path, &text, {}, &pvt_refused);
  }
  return text;
}

}  // namespace qx::utils
