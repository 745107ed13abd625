/*
 * Collects a list of texts from the nodes an XPath selects, converting each through
 * ConvertXmlNode. Values gather in a local list first, so a failed read leaves the caller's list
 * untouched.
 */
#include "Config/qxXmlNodeReaders.h"

namespace qx::utils {

bool ReadXmlNodeList(const pugi::xml_node& document, const String& location, const String& path,
                     std::list<String>* destination, std::size_t most, NodeValidator<String> validator,
                     RefusedNodes* refused) {
  pugi::xpath_node_set nodes;
  try {
    nodes = document.select_nodes(location.ToUtf8().c_str());
  } catch (const pugi::xpath_exception&) {
    return false;
  }
  // XPath results come in no promised order; sorting makes "the first" mean first in the file.
  nodes.sort();
  if (nodes.size() > most) {
    LogAndSay(LOG_WARNING, String::Format(L"Node %s in %s has %d items: the first %d are used; the other %d are not "
                                          L"used, and kept in the file as they are",
                                          location, path, nodes.size(), most, nodes.size() - most));
  }
  std::list<String> values;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    // The limit counts nodes, not accepted values: with a limit of 3, a dropped second node is not
    // replaced by the fourth.
    if (i >= most) {
      if (refused != nullptr) refused->push_back(nodes[i].node());
      continue;
    }
    std::optional<String> value = ConvertXmlNode<String>(nodes[i].node(), path, validator, refused);
    if (value) values.push_back(std::move(*value));
  }
  if (values.empty()) return false;
  *destination = std::move(values);
  return true;
}

}  // namespace qx::utils
