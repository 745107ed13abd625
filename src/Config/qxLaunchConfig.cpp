/*
 * Reads the launch types from XML and turns them into client switches, a preferences text and a
 * JSON list for the page. Load fills the declared types through ParseLaunchXml, and
 * SetSupportedTypes then chooses among them. Parsing clears the supported set, so
 * SetSupportedTypes has to be called after each load; until then the switches and the page list
 * hold no types. The page texts are found by ids built from the type name and the product code.
 */
#include "Config/qxLaunchConfig.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <sstream>

#include "Base/qxLog.h"
#include "Config/qxCurrentLanguage.h"
#include "Config/qxLocalizedResources.h"
#include "Config/qxXmlTree.h"
#include "Platform/Text.h"

namespace qx {
namespace {

using boost::property_tree::wptree;

constexpr const wchar_t* kProductCode = L"altv";
constexpr const wchar_t* kTextFallbackLanguage = L"en";

}  // namespace

void LaunchConfig::Load(const String& path) {
  if (!path.empty()) {
    Log(LOG_INFO, String::Format(L"Using custom launch.xml configuration path: %s", path));
    const bool read = utils::TryReadCustomFile(path, [&] {
      wptree tree;
      utils::ReadXmlFile(path, tree);
      ParseLaunchXml(tree);
    });
    // A custom file that could not be used falls through to the built-in one. Types it may already
    // have added do not linger, because ParseLaunchXml begins with Reset.
    if (read) return;
  }
  wptree tree;
  LoadResourceXml(String::Format(L"%s/data/common/launch.xml", kProductCode), tree);
  ParseLaunchXml(tree);
}

void LaunchConfig::LoadResourceXml(const String& name, wptree& tree) { utils::ReadXmlResource(name, tree); }

void LaunchConfig::ParseLaunchXml(const wptree& tree) {
  Reset();
  bool anyDefault = false;
  // get_child throws when protocol.types is absent, and so does the read of a missing name
  // attribute below. The other attributes have defaults, which also replace a flag that does not
  // parse as a bool.
  for (const auto& [tag, node] : tree.get_child(L"protocol.types")) {
    if (tag != L"type") continue;
    LAUNCH_TYPE type;
    type.name = String(node.get<std::wstring>(L"<xmlattr>.name"));
    type.command = String(node.get<std::wstring>(L"<xmlattr>.command", std::wstring()));
    type.isDefault = node.get<bool>(L"<xmlattr>.default", false);
    type.selectable = node.get<bool>(L"<xmlattr>.selectable", true);
    anyDefault = anyDefault || type.isDefault;
    // emplace ignores a name that is already present, while order records it again, so a repeated
    // name is listed twice with the data of its first record.
    pvt_declared.types.emplace(type.name, type);
    pvt_declared.order.push_back(type.name);
  }
  // A missing default is only logged; the parsed types stay in use.
  if (!anyDefault) Log(LOG_ERROR, L"Invalid launch configuration: default type not specified.");
}

void LaunchConfig::Reset() {
  pvt_declared = LAUNCH_TYPES();
  pvt_supported.clear();
}

// An undeclared name yields a blank record: no command, not selectable and not default. Callers
// can therefore test its fields without checking for existence.
LaunchConfig::LAUNCH_TYPE LaunchConfig::GetType(const String& name) const {
  const auto it = pvt_declared.types.find(name);
  return it == pvt_declared.types.end() ? LAUNCH_TYPE() : it->second;
}

void LaunchConfig::SetSupportedTypes(const NameSet& requested) {
  pvt_supported.clear();
  for (const String& name : pvt_declared.order) {
    // Default types are supported even when not requested.
    if (requested.count(name) || GetType(name).isDefault) pvt_supported.insert(name);
  }
  String unknown;
  // The loop above took in each requested name that is declared, so a requested name still absent
  // from the supported set is undeclared.
  for (const String& name : requested) {
    if (pvt_supported.count(name)) continue;
    if (!unknown.empty()) unknown += L", ";
    unknown += name;
  }
  if (!unknown.empty()) {
    Log(LOG_WARNING, String::Format(L"Value(s) '%s' in tag /info/supported_launch_types unknown", unknown));
  }
}

String LaunchConfig::GetSupportedTypesText() const {
  String text;
  for (const String& name : pvt_declared.order) {
    if (pvt_supported.count(name)) text += name + L";";
  }
  // With a, b and c declared and a and c supported, the loop builds "a;c;" and the trim leaves
  // "a;c".
  return text.TrimRight(L";");
}

String LaunchConfig::BuildCommandLine(const NameSet& chosen) const {
  String switches;
  // Walks a std::set, so the switches come in name order, not in declaration order. A chosen name
  // that is not supported is ignored.
  for (const String& name : pvt_supported) {
    const LAUNCH_TYPE type = GetType(name);
    if ((chosen.count(name) || type.isDefault) && !type.command.empty()) {
      switches += String::Format(L"-%s ", type.command);
    }
  }
  return switches.TrimRight(L" \t\n\r");
}

String LaunchConfig::GetPageList() const {
  const utils::LocalizedResources& texts = utils::LocalizedResources::Instance();
  const auto text = [&texts](const String& id) {
    return std::wstring(texts.GetText(id, utils::GetCurrentLanguage(), kTextFallbackLanguage));
  };
  wptree root;
  wptree& types = root.put_child(L"launch_types", wptree());
  for (const String& name : pvt_declared.order) {
    // Types that cannot be selected stay off the page, yet a default one among them still adds its
    // switch in BuildCommandLine.
    if (!GetType(name).selectable || !pvt_supported.count(name)) continue;
    wptree type;
    type.put(L"description_heading", text(GetHeadingKey(name)));
    type.put(L"description_paragraph", text(GetParagraphKey(name)));
    // The name is a key of its own, never a path: an empty name or one with dots
    // stays one entry.
    types.push_back(wptree::value_type(std::wstring(name), type));
  }
  std::wostringstream json;
  // The false argument turns off pretty printing. A property tree has no empty object: with no
  // types listed, launch_types is written as an empty string.
  boost::property_tree::write_json(json, root, false);
  return String(json.str());
}

String LaunchConfig::FindDescriptionKey(const wchar_t* base, const std::vector<String>& parts) {
  std::vector<String> suffixes;
  for (const String& part : parts) {
    std::wstring word;
    for (wchar_t c : part) {
      // Underscores are dropped so that in the finished id they only separate parts: {safe_mode,
      // altv} gives SAFEMODE and SAFEMODE_ALTV. ContentTexts::FindTextKey keeps them, so the two
      // searches can build different ids from the same parts.
      if (c != L'_') word.push_back(c);
    }
    platform::ToUpperInPlace(word);
    suffixes.push_back(suffixes.empty() ? String(word) : suffixes.back() + L"_" + word);
  }
  const utils::LocalizedResources& texts = utils::LocalizedResources::Instance();
  for (auto it = suffixes.rbegin(); it != suffixes.rend(); ++it) {
    const String id = String::Format(L"%s_%s", base, *it);
    if (texts.ContainsText(id, utils::GetCurrentLanguage(), kTextFallbackLanguage)) return id;
  }
  return String();
}

String LaunchConfig::GetHeadingKey(const String& type) {
  // For type "safe" this tries LAUNCH_TYPE_DESCRIPTION_HEADING_SAFE_ALTV, then
  // LAUNCH_TYPE_DESCRIPTION_HEADING_SAFE.
  return FindDescriptionKey(L"LAUNCH_TYPE_DESCRIPTION_HEADING", {type, kProductCode});
}

String LaunchConfig::GetParagraphKey(const String& type) {
  return FindDescriptionKey(L"LAUNCH_TYPE_DESCRIPTION_PARAGRAPH", {type, kProductCode});
}

}  // namespace qx
