/*
 * Builds the game description from the XML tree by resolving names between its sections. Read
 * first fills lookup tables of parts, app types and targets, because targets refer to app types
 * and chains refer to targets and parts; each chain then copies what it needs from those records.
 * The tables serve only the reading, while the result gathers in pvt_protocol and is moved out at
 * the end. A reference that cannot be resolved is logged and replaced by an empty record, so one
 * reading can report several mistakes.
 */
#include "Config/qxChainsXmlReader.h"

#include "Base/qxLog.h"

namespace qx {
namespace {

using boost::property_tree::wptree;

// Property trees keep XML attributes under a child named <xmlattr>. This form of get throws when
// the path is absent, which makes the attribute required.
String Attribute(const wptree& node, const wchar_t* name) {
  return String(node.get<std::wstring>(std::wstring(L"<xmlattr>.") + name));
}

// An absent attribute and an empty one both come back as an empty string, and callers treat them
// alike.
String OptionalAttribute(const wptree& node, const wchar_t* name) {
  return String(node.get<std::wstring>(std::wstring(L"<xmlattr>.") + name, std::wstring()));
}

// "1"/"true" and "0"/"false" (blanks around allowed); anything else keeps the default.
bool Flag(const wptree& node, const wchar_t* name, bool fallback) {
  return node.get<bool>(std::wstring(L"<xmlattr>.") + name, fallback);
}

void InvalidChainConfiguration(const String& text) {
  Log(LOG_ERROR, String::Format(L"Invalid chain configuration: %s", text));
}

// Looks a reference up; a missing name gets an empty record, so that a later
// reference to it is not reported again. found tells whether it was there.
template <typename Table>
typename Table::mapped_type& Resolve(Table& table, const String& name, bool& found) {
  // The count has to be taken before operator[], which inserts the missing name. The reference
  // returned stays valid through later insertions, as std::map does not move its elements.
  found = table.count(name) != 0;
  return table[name];
}

}  // namespace

Content::CHAINS_PROTOCOL ChainsXmlReader::Read() {
  pvt_ReadParts();
  pvt_ReadAppTypes();
  pvt_ReadTargets();
  for (const auto& [tag, node] : pvt_document.get_child(L"protocol.chains")) {
    // The tag test also skips the nodes that the parser adds for attributes and comments.
    if (tag == L"chain") pvt_ReadChain(node);
  }
  pvt_CheckDefaults();
  return std::move(pvt_protocol);
}

void ChainsXmlReader::pvt_ReadParts() {
  for (const auto& [tag, node] : pvt_document.get_child(L"protocol.parts")) {
    if (tag != L"part") continue;
    Content::DECL_INFO decl;
    decl.name = Attribute(node, L"name");
    decl.system = Flag(node, L"system", false);
    decl.integrity = Flag(node, L"integrity", false);
    decl.has_lang = Flag(node, L"has_lang", false);
    decl.stats = Flag(node, L"stats", false);
    // For a name declared twice the later flags replace the earlier ones, while declaredParts
    // lists the name twice.
    pvt_parts[decl.name] = decl;
    pvt_protocol.declaredParts.push_back(decl.name);
    if (decl.has_lang) pvt_protocol.langParts.insert(decl.name);
  }
}

void ChainsXmlReader::pvt_ReadAppTypes() {
  for (const auto& [tag, node] : pvt_document.get_child(L"protocol.app_types")) {
    if (tag != L"app_type") continue;
    Content::TARGET_INFO appType;
    appType.name = Attribute(node, L"name");
    pvt_appTypes[appType.name] = appType;
    // The first app type marked as initial wins; later marks are ignored without a message.
    if (Flag(node, L"initial", false) && pvt_protocol.initialAppType.empty()) {
      pvt_protocol.initialAppType = appType.name;
    }
  }
}

void ChainsXmlReader::pvt_ReadTargets() {
  bool found = false;
  for (const auto& [tag, node] : pvt_document.get_child(L"protocol.targets")) {
    if (tag != L"target") continue;
    const String name = Attribute(node, L"name");
    const Content::TARGET_INFO& appType = Resolve(pvt_appTypes, name, found);
    if (!found) {
      InvalidChainConfiguration(
          String::Format(L"Target %s declaration invalid: related app_type not declared.", name));
    }
    Content::TARGET_INFO target;
    // AssignTo overwrites the whole record, so the target's own flags must be set after it.
    appType.AssignTo(target);
    target.win64 = Flag(node, L"win64", false);
    target.logo = Flag(node, L"logo", false);
    pvt_targets[target.name] = target;
  }
}

void ChainsXmlReader::pvt_ReadChain(const wptree& node) {
  Content::CHAIN_INFO chain;
  chain.name = Attribute(node, L"name");
  const String targetName = Attribute(node, L"target");
  bool found = false;
  const Content::TARGET_INFO& target = Resolve(pvt_targets, targetName, found);
  if (!found) {
    InvalidChainConfiguration(String::Format(L"Chain %s declaration invalid. Related target not found.", chain.name));
  }
  // The initial app type stands for the state before any part has moved the game on, so it cannot
  // be a chain's goal. The chain is reported but still stored. The check needs pvt_ReadAppTypes to
  // have run.
  if (targetName == pvt_protocol.initialAppType) {
    InvalidChainConfiguration(
        String::Format(L"Chain %s declaration invalid. Cannot use %s as a target.", chain.name, targetName));
  }
  target.ApplyTo(chain);
  if (Flag(node, L"default", false) && pvt_protocol.defaultChain.empty()) pvt_protocol.defaultChain = chain.name;
  // The assignment empties the map that an earlier chain of the same name may have left, so parts
  // of the two do not mix.
  Content::PartMap& parts = pvt_protocol.chainParts[chain.name] = Content::PartMap();
  pvt_protocol.chainOrder.push_back(chain.name);
  for (const auto& [tag, partNode] : node) {
    if (tag != L"part") continue;
    Content::CHAIN_PART_INFO part = pvt_ReadChainPart(chain.name, partNode);
    // The name must be copied before the next line moves the record away. A part listed twice
    // stands twice in chain.parts, but the map keeps only its last record.
    chain.parts.push_back(part.name);
    parts[part.name] = std::move(part);
  }
  pvt_protocol.chains[chain.name] = chain;
}

Content::CHAIN_PART_INFO ChainsXmlReader::pvt_ReadChainPart(const String& chain, const wptree& node) {
  Content::CHAIN_PART_INFO part;
  const String name = Attribute(node, L"name");
  bool found = false;
  const Content::DECL_INFO& decl = Resolve(pvt_parts, name, found);
  if (!found) {
    InvalidChainConfiguration(
        String::Format(L"Chain %s declaration invalid. Related part %s not found.", chain, name));
  }
  // The declaration supplies the defaults, and the flags read below may override them for this
  // chain only. With integrity declared true, a chain part with integrity="0" gets false, and one
  // without the attribute keeps true. has_lang has no override here.
  decl.ApplyTo(part);
  pvt_ReadPartAppTypes(chain, node, part);
  part.system = Flag(node, L"system", part.system);
  part.integrity = Flag(node, L"integrity", part.integrity);
  part.stats = Flag(node, L"stats", part.stats);
  return part;
}

void ChainsXmlReader::pvt_ReadPartAppTypes(const String& chain, const wptree& node, Content::CHAIN_PART_INFO& part) {
  bool found = false;
  const String appType = OptionalAttribute(node, L"app_type");
  if (!appType.empty()) {
    const Content::TARGET_INFO& entry = Resolve(pvt_appTypes, appType, found);
    if (!found) {
      InvalidChainConfiguration(
          String::Format(L"Chain %s declaration is invalid. Related app_type %s not found.", chain, appType));
    }
    entry.AssignAppTypeTo(part);
    // app_type also serves as the install-mode value until install_mode_app_type, read afterwards,
    // replaces it. With only app_type="a" both fields become "a"; adding install_mode_app_type="b"
    // leaves "a" and "b". Swapping the two blocks would lose the "b".
    entry.AssignInstallModeAppTypeTo(part);
  }
  const String installModeAppType = OptionalAttribute(node, L"install_mode_app_type");
  if (!installModeAppType.empty()) {
    const Content::TARGET_INFO& entry = Resolve(pvt_appTypes, installModeAppType, found);
    if (!found) {
      InvalidChainConfiguration(String::Format(
          L"Chain %s declaration is invalid. Related install_mode_app_type %s not found.", chain, installModeAppType));
    }
    entry.AssignInstallModeAppTypeTo(part);
  }
}

// Runs last, since the default chain is known only after the chains are read. It only logs: the
// description is returned with the empty values.
void ChainsXmlReader::pvt_CheckDefaults() const {
  if (pvt_protocol.defaultChain.empty()) InvalidChainConfiguration(L"Default chain not specified.");
  if (pvt_protocol.initialAppType.empty()) InvalidChainConfiguration(L"Initial app_type not specified.");
}

}  // namespace qx
