/*
 * Builds the preferences tree from a LauncherInfo and writes a tree to disk. BuildTree wraps the
 * result of BuildSettingsTree in the root and then puts the refused entries back;
 * BuildSettingsTree walks the setting rows, sending plain settings through one template and the
 * other elements to functions of their own. Building only reads the preferences object, and
 * WriteFile needs nothing but the path and a tree, so the two can be done apart.
 */
#include "Config/qxLauncherInfoWriter.h"

#include <boost/property_tree/xml_parser.hpp>
#include <sstream>
#include <type_traits>
#include <vector>

#include "Config/qxInfoFileLock.h"

namespace qx::utils {
namespace {

using boost::property_tree::wptree;

constexpr const wchar_t* kComment = L"!!!DON'T EDIT, MOVE OR DELETE THIS FILE!!!";

// Appends a child under its own name: the add of the tree, without splitting the
// name at full stops.
void Add(wptree& parent, const String& key, const std::wstring& value) { parent.push_back({key, wptree(value)}); }

// Lets numbers share the text overload; 64 bits hold every signed and unsigned 32-bit setting
// without change.
void Add(wptree& parent, const String& key, std::int64_t number) { Add(parent, key, std::to_wstring(number)); }

template <typename List>
std::wstring Join(const List& items, const wchar_t* separator) {
  std::wstring text;
  for (const auto& item : items) {
    // The separator goes in only once there is text, so 450 and 900 joined by a semicolon give
    // 450;900 with none at either end.
    if (!text.empty()) text += separator;
    text += item;
  }
  return text;
}

// Starts from the word default and adds a semicolon and a name for each flag set. The text of the
// targets is appended as it comes, with no separator added here.
String PatchModeToText(const LauncherInfo::Options& options) {
  String text = L"default";
  if (options.GetFlags().Get() != 0) {
    for (const std::uint32_t flag : {OPTION_FORCE_BINDIFFS, OPTION_FORCE_UPDATERS, OPTION_APPLY_UPDATES}) {
      if (options.HasFlags(flag)) text += L";" + PatchModeName(flag);
    }
  }
  if (options.HasTargets()) text += options.TargetsToText();
  return text;
}

// Every CR LF and every lone LF becomes CR LF; a lone CR stays.
std::wstring WithCrLf(const std::wstring& written) {
  // Text that already has CR LF line ends comes out unchanged, because the skipped CR is put back
  // with its LF.
  std::wstring text;
  for (std::size_t i = 0; i < written.size(); ++i) {
    const bool pair = written[i] == L'\r' && i + 1 < written.size() && written[i + 1] == L'\n';
    if (pair) continue;  // its LF follows and becomes CR LF
    if (written[i] == L'\n') text.push_back(L'\r');
    text.push_back(written[i]);
  }
  return text;
}

}  // namespace

wptree LauncherInfoWriter::BuildTree() const {
  wptree root;
  Add(root, L"<xmlcomment>", kComment);
  // push_back returns an iterator to the new child, so info refers to the element inside root and
  // PutBack changes the tree that is returned.
  wptree& info = root.push_back({L"info", BuildSettingsTree()})->second;
  pvt_info.GetRefusedEntries().PutBack(info);
  return root;
}

wptree LauncherInfoWriter::BuildSettingsTree() const {
  using namespace columns;
  wptree info;
  // Here the full stop is meant to split the path: version becomes a child of <xmlattr>, which
  // write_xml writes as an attribute of info.
  info.add(L"<xmlattr>.version", L"3.1");
  const LauncherSettings& values = pvt_info.pvt_settings;
// The empty wide literal joined to #key makes the element name a wide string. The row's read place
// falls into the unused arguments, so elements follow the order of the rows and not their At
// numbers; steps expand to nothing.
#define QX_WRITE_SETTING(type, key, def, accepts, written, ...) pvt_WriteSetting(info, L"" #key, values.key, written);
#define QX_WRITE_ELEMENT(name, read) pvt_Write##name(info);
  QX_PREFERENCES_FILE(QX_WRITE_SETTING, QX_WRITE_ELEMENT, QX_PREFERENCES_SKIP)
#undef QX_WRITE_SETTING
#undef QX_WRITE_ELEMENT
  return info;
}

template <typename T>
void LauncherInfoWriter::pvt_WriteSetting(wptree& info, const wchar_t* key, const T& value,
                                          columns::WrittenWhen written) const {
  switch (written.kind) {
    case columns::WrittenWhen::ALWAYS: break;
    case columns::WrittenWhen::WHEN_TAKEN:
      if (!pvt_info.GetReadTimingKeys().count(key)) return;
      break;
    case columns::WrittenWhen::WHEN_SET:
      // T{} is the empty text, false or 0, depending on the row's type.
      if (value == T{}) return;
      break;
    case columns::WrittenWhen::WHEN:
      if (!written.check(pvt_info.pvt_settings)) return;
      break;
  }
  if constexpr (std::is_same_v<T, String>) {
    Add(info, key, value);
  } else {
    // Enumerations and bool are written as their numbers, so true becomes 1, the form
    // VariantToBool reads.
    Add(info, key, static_cast<std::int64_t>(value));
  }
}

void LauncherInfoWriter::pvt_WriteOptions(wptree& info) const {
  Add(info, L"options", PatchModeToText(pvt_info.GetOptions()));
}

void LauncherInfoWriter::pvt_WriteDelays(wptree& info) const {
  // Tests the same set of keys as the WhenTaken rows, though this list has no row condition of its
  // own.
  if (!pvt_info.GetReadTimingKeys().count(L"auto_update_delays")) return;
  std::vector<std::wstring> delays;
  for (const std::uint32_t delay : pvt_info.GetAutoUpdateDelays()) delays.push_back(std::to_wstring(delay));
  Add(info, L"auto_update_delays", Join(delays, L";"));
}

void LauncherInfoWriter::pvt_WriteVersions(wptree& info) const {
  for (const String& part : pvt_info.GetChainsConfig().GetKeptParts()) {
    // One element per kept part, named after it: a part called abc gives abc_ver.
    Add(info, String::Format(L"%s_ver", part), pvt_info.GetValue(part));
  }
}

void LauncherInfoWriter::pvt_WriteChains(wptree& info) const {
  Add(info, L"supported_chains", Join(pvt_info.GetChainsConfig().GetSupportedChainNames(), L","));
}

void LauncherInfoWriter::pvt_WriteLaunchTypes(wptree& info) const {
  Add(info, L"supported_launch_types", pvt_info.GetLaunchTypesConfig().GetSupportedTypesText());
}

void LauncherInfoWriter::pvt_WriteLangs(wptree& info) const {
  Add(info, L"supported_langs", Join(pvt_info.GetSupportedLangs(), L","));
}

void LauncherInfoWriter::pvt_WriteServiceAddresses(wptree& info) const {
  // The element is added before the loop, so an empty list still leaves an empty patch_info_urls
  // in the file.
  wptree& urls = info.push_back({L"patch_info_urls", wptree()})->second;
  for (const String& url : pvt_info.GetPatchInfoUrls()) Add(urls, L"item", url);
}

void LauncherInfoWriter::WriteFile(const String& path, const wptree& tree) {
  std::wostringstream stream;
  boost::property_tree::write_xml(stream, tree,
                                  boost::property_tree::xml_writer_make_settings<std::wstring>(L'\t', 1, L"UTF-8"));
  // The bytes must be UTF-8 because the XML declaration written above names that encoding. All
  // conversion is done before the lock is taken, which keeps the time it is held short.
  const std::string bytes = String(WithCrLf(stream.str())).ToUtf8();
  // A named local, so it lives until the function returns and covers the whole write, also when
  // WriteFileSafe throws.
  const InfoFileLock fileLock;
  WriteFileSafe(path, bytes.data(), static_cast<unsigned long>(bytes.size()));
}

}  // namespace qx::utils
