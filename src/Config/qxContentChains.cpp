// Reading chains.xml into the game description.
#include <boost/property_tree/ptree.hpp>

#include "Base/qxLog.h"
#include "Config/qxContent.h"
#include "Config/qxXmlTree.h"

namespace qx {
namespace {

using boost::property_tree::wptree;

constexpr const wchar_t* kProductCode = L"altv";

// A required attribute: get without a default throws when the path is absent, so one missing name
// or target ends the whole parse before anything is stored.
String Attribute(const wptree& node, const wchar_t* name) {
  return String(node.get<std::wstring>(std::wstring(L"<xmlattr>.") + name));
}

// An absent attribute and one written as an empty text both come back empty, so callers test
// empty() and treat the two alike.
String OptionalAttribute(const wptree& node, const wchar_t* name) {
  return String(node.get<std::wstring>(std::wstring(L"<xmlattr>.") + name, std::wstring()));
}

// "1"/"true" and "0"/"false" (blanks around allowed); anything else keeps the default.
bool Flag(const wptree& node, const wchar_t* name, bool fallback) {
  return node.get<bool>(std::wstring(L"<xmlattr>.") + name, fallback);
}

// Only logs. The parse goes on after it with the blank record that Resolve supplied, so a wrong
// reference does not stop the rest of the document from being read.
void InvalidChainConfiguration(const String& text) {
  Log(LOG_ERROR, String::Format(L"Invalid chain configuration: %s", text));
}

// Looks a reference up; a missing name gets an empty record, so that a later
// reference to it is not reported again. found tells whether it was there.
template <typename Table>
typename Table::mapped_type& Resolve(Table& table, const String& name, bool& found) {
  // The count has to be taken before operator[], which inserts the missing record and would make
  // every name look declared. References into a std::map survive later insertions, so callers may
  // keep the result while they resolve further names.
  found = table.count(name) != 0;
  return table[name];
}

}  // namespace

// A custom file is tried first. When the path is empty or TryReadCustomFile returns false, the
// empty path passed to ParseChainsXml selects the built-in resource instead.
void Content::LoadChainsConfig(const String& path) {
  if (!path.empty()) {
    Log(LOG_INFO, String::Format(L"Using custom chains configuration path: %s", path));
    if (utils::TryReadCustomFile(path, [&] { ParseChainsXml(path); })) return;
  }
  ParseChainsXml(String());
}

void Content::LoadChainsResource(const String& name, wptree& tree) { utils::ReadXmlResource(name, tree); }

void Content::ParseChainsXml(const String& path) {
  wptree tree;
  if (path.empty()) {
    LoadChainsResource(String::Format(L"%s/data/common/chains.xml", kProductCode), tree);
  } else {
    utils::ReadXmlFile(path, tree);
  }

  // Built aside and stored only when the whole document was read, so a bad
  // document never leaves a half-read description behind.
  CHAINS_PROTOCOL protocol;
  // Lookup tables for this parse alone. The sections are read in the order parts, app types,
  // targets, chains, because targets resolve app types, and chains resolve all three tables.
  std::map<String, DECL_INFO> partTable;
  std::map<String, TARGET_INFO> appTypeTable;
  std::map<String, TARGET_INFO> targetTable;
  bool found = false;

  // get_child throws when a section is absent, so all four sections must exist, though they may be
  // empty. The tag test skips other children, such as the attribute node that Boost adds.
  for (const auto& [tag, node] : tree.get_child(L"protocol.parts")) {
    if (tag != L"part") continue;
    DECL_INFO decl;
    decl.name = Attribute(node, L"name");
    decl.system = Flag(node, L"system", false);
    decl.integrity = Flag(node, L"integrity", false);
    decl.has_lang = Flag(node, L"has_lang", false);
    decl.stats = Flag(node, L"stats", false);
    partTable[decl.name] = decl;
    // partTable is sorted by name, so this list is what keeps the order of the document.
    protocol.declaredParts.push_back(decl.name);
    if (decl.has_lang) protocol.langParts.insert(decl.name);
  }

  for (const auto& [tag, node] : tree.get_child(L"protocol.app_types")) {
    if (tag != L"app_type") continue;
    TARGET_INFO appType;
    appType.name = Attribute(node, L"name");
    appTypeTable[appType.name] = appType;
    // The first app type marked initial wins. With A and B both marked, A fills the empty field
    // and B is then ignored without a message.
    if (Flag(node, L"initial", false) && protocol.initialAppType.empty()) protocol.initialAppType = appType.name;
  }

  for (const auto& [tag, node] : tree.get_child(L"protocol.targets")) {
    if (tag != L"target") continue;
    const String name = Attribute(node, L"name");
    // A target has no reference attribute of its own: its name must equal that of a declared app
    // type. Nothing else here sets target.name, so the key used for targetTable comes from what
    // AssignTo fills in.
    const TARGET_INFO& appType = Resolve(appTypeTable, name, found);
    if (!found) {
      InvalidChainConfiguration(
          String::Format(L"Target %s declaration invalid: related app_type not declared.", name));
    }
    TARGET_INFO target;
    appType.AssignTo(target);
    target.win64 = Flag(node, L"win64", false);
    target.logo = Flag(node, L"logo", false);
    targetTable[target.name] = target;
  }

  for (const auto& [tag, node] : tree.get_child(L"protocol.chains")) {
    if (tag != L"chain") continue;
    CHAIN_INFO chain;
    chain.name = Attribute(node, L"name");
    const String targetName = Attribute(node, L"target");
    const TARGET_INFO& target = Resolve(targetTable, targetName, found);
    if (!found) {
      InvalidChainConfiguration(
          String::Format(L"Chain %s declaration invalid. Related target not found.", chain.name));
    }
    // The initial app type may not serve as a chain's target. The comparison works because the app
    // types were read earlier and initialAppType is settled by now.
    if (targetName == protocol.initialAppType) {
      InvalidChainConfiguration(
          String::Format(L"Chain %s declaration invalid. Cannot use %s as a target.", chain.name, targetName));
    }
    target.ApplyTo(chain);
    if (Flag(node, L"default", false) && protocol.defaultChain.empty()) protocol.defaultChain = chain.name;
    // Assigning a fresh map makes a repeated chain name start with no parts instead of merging
    // with the earlier ones. The reference stays valid while the loop below fills it.
    PartMap& parts = protocol.chainParts[chain.name] = PartMap();
    protocol.chainOrder.push_back(chain.name);

    for (const auto& [partTag, partNode] : node) {
      if (partTag != L"part") continue;
      CHAIN_PART_INFO part;
      const String partName = Attribute(partNode, L"name");
      const DECL_INFO& decl = Resolve(partTable, partName, found);
      if (!found) {
        InvalidChainConfiguration(String::Format(L"Chain %s declaration invalid. Related part %s not found.",
                                                 chain.name, partName));
      }
      // Values are layered: the part's declaration comes first, then the attributes of this
      // chain's own entry, so this call must precede the overrides below.
      decl.ApplyTo(part);
      const String appType = OptionalAttribute(partNode, L"app_type");
      if (!appType.empty()) {
        const TARGET_INFO& entry = Resolve(appTypeTable, appType, found);
        if (!found) {
          InvalidChainConfiguration(String::Format(
              L"Chain %s declaration is invalid. Related app_type %s not found.", chain.name, appType));
        }
        // app_type sets both app types of the part. A separate install_mode_app_type, read next,
        // then replaces only the second, so swapping the two blocks would lose it.
        entry.AssignAppTypeTo(part);
        entry.AssignInstallModeAppTypeTo(part);
      }
      const String installModeAppType = OptionalAttribute(partNode, L"install_mode_app_type");
      if (!installModeAppType.empty()) {
        const TARGET_INFO& entry = Resolve(appTypeTable, installModeAppType, found);
        if (!found) {
          InvalidChainConfiguration(
              String::Format(L"Chain %s declaration is invalid. Related install_mode_app_type %s not found.",
                             chain.name, installModeAppType));
        }
        entry.AssignInstallModeAppTypeTo(part);
      }
      // The current value serves as the fallback. If part.system is already true, a missing
      // attribute leaves it true, while system="0" turns it off for this chain only.
      part.system = Flag(partNode, L"system", part.system);
      part.integrity = Flag(partNode, L"integrity", part.integrity);
      part.stats = Flag(partNode, L"stats", part.stats);
      chain.parts.push_back(part.name);
      parts[part.name] = part;
    }
    // The chain is stored by copy, so this has to follow the loop that fills chain.parts.
    protocol.chains[chain.name] = chain;
  }

  // Neither check stops the load: the description is stored below even when one of them has logged
  // an error.
  if (protocol.defaultChain.empty()) InvalidChainConfiguration(L"Default chain not specified.");
  if (protocol.initialAppType.empty()) InvalidChainConfiguration(L"Initial app_type not specified.");
  pvt_protocol = std::move(protocol);
}

}  // namespace qx
